// The host end of the page-to-host channel, without GTK: checks each stamped message (channel key,
// top frame, then the permission grants with the sender's real origin) and hands the command to a
// facility or to the application's command handler. Every message is answered exactly once.
#pragma once

#include "command_request.hpp"
#include "permission_grants.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

// One page command as the isolated bridge forwarded it.
struct ChannelMessage {
  std::string key;
  std::string command;
  nlohmann::json args;
  std::string origin;      // location.origin of the sending frame
  bool top_frame = false;  // whether the sending frame is the top frame
  bool user_activation = false;  // the page says a person's click or key press came just before the call
};

Result<ChannelMessage> parse_channel_message(const nlohmann::json& message);

// The shell's own pages are those served under its content origin; everything else is remote.
PageOrigin page_origin_of(std::string_view stamped_origin);

class CommandRouter {
 public:
  // A facility command; answers through request.reply.
  using FacilityHandler = std::function<void(CommandRequest request)>;
  // The application's handler: true when it took the request (and moved it away).
  using AppHandler = std::function<bool(CommandRequest& request)>;
  // Uses up a person's action of the last moment in the window of that label (see RealInput).
  using PersonActions = std::function<bool(std::string_view window_label)>;

  CommandRouter(std::string channel_key, const PermissionGrants& grants, AppHandler app_handler,
                PersonActions person_actions = {});

  void add_command(std::string key, FacilityHandler handler);
  bool has_command(std::string_view key) const { return facility_commands_.contains(key); }

  // Checks and routes one message from the web view of window_label.
  void route(const nlohmann::json& message, std::string_view window_label, CommandReply reply) const;

 private:
  std::string channel_key_;
  const PermissionGrants& grants_;
  AppHandler app_handler_;
  PersonActions person_actions_;
  std::map<std::string, FacilityHandler, std::less<>> facility_commands_;
};
