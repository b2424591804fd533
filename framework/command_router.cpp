// Checks and routing of page commands.
#include "command_router.hpp"

#include "asset_serving.hpp"
#include "channel_key.hpp"

#include <optional>
#include <utility>

// key, cmd and origin must each be a string, and top and activation booleans; otherwise the same
// 'Malformed command message' comes back. An absent or null args becomes an empty object, and any
// other value, array or scalar included, is kept as it is.
Result<ChannelMessage> parse_channel_message(const nlohmann::json& message) {
  auto text = [&](const char* name) -> const std::string* {
    auto it = message.find(name);
    return it != message.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  if (!message.is_object()) return make_error("Malformed command message");
  const std::string* key = text("key");
  const std::string* command = text("cmd");
  const std::string* origin = text("origin");
  auto flag = [&](const char* name) -> std::optional<bool> {
    auto it = message.find(name);
    if (it == message.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  std::optional<bool> top = flag("top");
  std::optional<bool> activation = flag("activation");
  if (!key || !command || !origin || !top || !activation) return make_error("Malformed command message");
  ChannelMessage parsed{*key, *command, nlohmann::json::object(), *origin, *top, *activation};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) parsed.args = *args;
  return parsed;
}

PageOrigin page_origin_of(std::string_view stamped_origin) {
  // Only an exact match counts as the shell's own page, which then carries no origin text;
  // anything else, the empty text included, is remote with its text kept.
  if (stamped_origin == SHELL_ORIGIN) return PageOrigin{true, {}};
  return PageOrigin{false, std::string(stamped_origin)};
}

CommandRouter::CommandRouter(std::string channel_key, const PermissionGrants& grants, AppHandler app_handler,
                             PersonActions person_actions)
    : channel_key_(std::move(channel_key)),
      grants_(grants),
      app_handler_(std::move(app_handler)),
      person_actions_(std::move(person_actions)) {}

void CommandRouter::add_command(std::string key, FacilityHandler handler) {
  facility_commands_.insert_or_assign(std::move(key), std::move(handler));
}

void CommandRouter::route(const nlohmann::json& message, std::string_view window_label,
                          CommandReply reply) const {
  auto parsed = parse_channel_message(message);
  if (!parsed) return reply.reject(parsed.error().message);
  ChannelMessage& call = parsed.value();
  // The key first: a sender without it learns nothing else about the host.
  if (!channel_keys_equal(call.key, channel_key_)) return reply.reject("Invalid key for the command channel");
  // Even with a valid key, a call from a nested frame is refused; the isolated bridge stamps top
  // from window === window.top.
  if (!call.top_frame) return reply.reject("Commands are accepted from the top frame only");

  PageOrigin origin = page_origin_of(call.origin);
  auto granted = grants_.check_command(CommandCall{call.command, window_label, window_label, origin});
  if (!granted) return reply.reject(granted.error().message);

  // Asked only by a command that needs it, so that other commands leave the action to it.
  std::function<bool()> take_person_action;
  if (person_actions_) {
    // The lambda owns copies of the callback and of the label, since window_label is a view that
    // need not outlive this call while a handler may answer later.
    take_person_action = [actions = person_actions_, label = std::string(window_label)] { return actions(label); };
  }
  CommandRequest request{call.command, std::move(call.args), std::move(origin), std::string(window_label),
                         std::move(reply), {}, call.user_activation, std::move(take_person_action)};
  // granted holds pointers, so the request keeps copies of the grants themselves.
  for (const CommandGrant* grant : granted.value()) request.grants.push_back(*grant);

  // A facility command that the grants allow but that has no added handler gets its own error; it
  // never falls through to the application handler.
  if (PermissionGrants::is_facility_command(request.name)) {
    auto handler = facility_commands_.find(request.name);
    if (handler == facility_commands_.end()) {
      return request.reply.reject("Command " + request.name + " is allowed but this shell has no handler for it");
    }
    return handler->second(std::move(request));
  }
  // An application handler that returns false must leave request.reply in place and unanswered,
  // because it is rejected here; with no application handler, every non-facility command is 'not
  // found'.
  if (app_handler_ && app_handler_(request)) return;
  request.reply.reject("Command " + request.name + " not found");
}
