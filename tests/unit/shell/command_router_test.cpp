// The host end of the command channel: the channel key, the top-frame rule and the permission
// check with the sender's real origin decide before any handler runs; every call is answered once.
#include "command_router.hpp"

#include "channel_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// One reply as the test saw it: the ok flag and the reply text parsed as JSON.
struct Answer {
  bool ok;
  Json value;
};

class RouterTest : public ::testing::Test {
 protected:
  // The app handler records every name it is offered and takes only zp_fetch; returning false
  // leaves the request with the router, which then answers that the command is not found.
  RouterTest()
      : router_(KEY, grants_, [this](CommandRequest& request) {
          app_calls_.push_back(request.name);
          if (request.name != "zp_fetch") return false;
          request.reply.resolve(R"({"from":"app"})");
          return true;
        }) {
    // The facility handler stores the grant count and activation flag it was given, so a test can
    // tell both whether it ran and what it carried.
    router_.add_command("window.inner_size", [this](CommandRequest request) {
      facility_grants_ = request.grants.size();
      user_activation_ = request.user_activation;
      request.reply.resolve(R"({"width":1440,"height":900})");
    });
  }

  // Routes one message and returns its answer; fails the test unless there is exactly one.
  Answer route(Json message, std::string_view window = "main") {
    int answers = 0;
    Answer answer{};
    // The reply counts its calls, so both a refusal that never answers and a double answer fail
    // the check below.
    router_.route(message, window, CommandReply([&](bool ok, std::string json) {
                    ++answers;
                    answer = {ok, Json::parse(json)};
                  }));
    EXPECT_EQ(answers, 1);
    return answer;
  }

  // The defaults make a well-formed call from the shell's origin in the top frame with the real
  // key and no activation; each refusal case changes one of them.
  static Json message(std::string cmd, std::string origin = "quilvo://localhost", bool top = true,
                      std::string key = KEY, bool activation = false) {
    return Json{{"key", key},       {"cmd", cmd}, {"args", Json::object()}, {"origin", origin},
                {"top", top},       {"activation", activation}};
  }

  // Takes the message by value, so the caller's copy keeps the member.
  static Json without(Json message, const char* member) {
    message.erase(member);
    return message;
  }

  // Being static, the key is made once and shared by every test of this fixture; a second
  // make_channel_key call gives a different key of the same length.
  static inline const std::string KEY = make_channel_key();
  PermissionGrants grants_;
  CommandRouter router_;
  std::vector<std::string> app_calls_;
  std::optional<std::size_t> facility_grants_;
  std::optional<bool> user_activation_;
};

struct RefusalCase {
  const char* name;
  Json message;
  const char* window;
  const char* error;
};

TEST_F(RouterTest, RefusesBeforeAnyHandlerRuns) {
  // Finds a command the default grants allow but the router has no handler for; the assertion
  // below requires at least one to exist.
  const std::string granted_without_handler = [&] {
    for (const auto& key : grants_.allowed_command_keys()) {
      if (!router_.has_command(key)) return key;
    }
    return std::string();
  }();
  ASSERT_FALSE(granted_without_handler.empty());

  // Each case trips one check. A wrong key is caught even on a granted command, a missing or
  // mistyped member is malformed, and ACL refusals compare the origin and window label exactly, so
  // the "Main" label and the look-alike origin both fail.
  const RefusalCase cases[] = {
      {"wrong key", message("window.inner_size", "quilvo://localhost", true, "x"), "main",
       "Invalid key for the command channel"},
      {"key of the right length but another value", message("zp_fetch", "quilvo://localhost", true, make_channel_key()),
       "main", "Invalid key for the command channel"},
      {"missing key", Json{{"cmd", "zp_fetch"}, {"origin", "quilvo://localhost"}, {"top", true}}, "main",
       "Malformed command message"},
      {"not an object", Json::array({1, 2}), "main", "Malformed command message"},
      {"no activation stamp", without(message("window.inner_size"), "activation"), "main", "Malformed command message"},
      {"an activation stamp that is not a flag", [] { Json m = message("window.inner_size"); m["activation"] = 1; return m; }(),
       "main", "Malformed command message"},
      {"a frame below the top frame, right key", message("window.inner_size", "quilvo://localhost", false), "main",
       "Commands are accepted from the top frame only"},
      {"remote page, application command", message("zp_fetch", "https://example.com"), "main",
       "Command zp_fetch not allowed by ACL"},
      {"remote page, granted facility command", message("window.inner_size", "https://example.com"), "main",
       "Command window.inner_size not allowed by ACL"},
      {"opaque origin of a data: page", message("zp_fetch", "null"), "main", "Command zp_fetch not allowed by ACL"},
      {"look-alike of the shell's origin", message("zp_fetch", "quilvo://localhost.example.com"), "main",
       "Command zp_fetch not allowed by ACL"},
      {"facility command not granted", message("window.close"), "main", "Command window.close not allowed by ACL"},
      {"another window label", message("window.inner_size"), "Main", "Command window.inner_size not allowed by ACL"},
      {"unknown application command", message("ZP_FETCH"), "main", "Command ZP_FETCH not found"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = route(c.message, c.window);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.error));
  }
  // The facility handler stays unset, because every facility case is stopped earlier.
  EXPECT_FALSE(facility_grants_.has_value()) << "no facility handler ran";
  // ZP_FETCH passes key, frame and origin checks, so it alone reaches the app handler, which
  // declines it; every other case is refused before any handler.
  EXPECT_EQ(app_calls_, std::vector<std::string>{"ZP_FETCH"}) << "only the shell's own page reaches the app handler";

  // A granted command without a handler gets its own error text, distinct from the ACL and
  // not-found refusals.
  Answer answer = route(message(granted_without_handler));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("Command " + granted_without_handler + " is allowed but this shell has no handler for it"));
}

TEST_F(RouterTest, PassesGrantedCommandsOfTheShellsOwnPageToTheirHandlers) {
  Answer facility = route(message("window.inner_size"));
  EXPECT_TRUE(facility.ok);
  EXPECT_EQ(facility.value, (Json{{"width", 1440}, {"height", 900}}));
  // The one grant that matched window.inner_size arrives in request.grants, so its size is 1.
  EXPECT_EQ(facility_grants_, 1u) << "the grant that let the call through travels with it";

  Answer app = route(message("zp_fetch"));
  EXPECT_TRUE(app.ok);
  EXPECT_EQ(app.value, (Json{{"from", "app"}}));
}

TEST_F(RouterTest, TheStampedActivationTravelsWithTheCommand) {
  // Both values of the stamped activation must reach request.user_activation unchanged.
  for (bool activation : {false, true}) {
    SCOPED_TRACE(activation);
    EXPECT_TRUE(route(message("window.inner_size", "quilvo://localhost", true, KEY, activation)).ok);
    EXPECT_EQ(user_activation_, activation);
  }
}

// A handler that needs a person's action asks for it in the window the call came from; one that
// does not leaves it to the next command.
TEST(CommandRouter, APersonsActionIsAskedOfTheSendingWindowOnlyByAHandlerThatNeedsIt) {
  const std::string key = make_channel_key();
  PermissionGrants grants;
  std::vector<std::string> asked;
  // Built without an app handler; the last callback is asked for a person's action with the
  // sending window's label, and its true is handed back to the handler.
  CommandRouter router(key, grants, nullptr, [&](std::string_view label) {
    asked.emplace_back(label);
    return true;
  });
  std::vector<bool> told;
  router.add_command("window.inner_size", [&](CommandRequest request) {
    // take_person_action may be empty, so the handler checks it before calling.
    if (request.take_person_action) told.push_back(request.take_person_action());
    request.reply.resolve("null");
  });
  Json message{{"key", key}, {"cmd", "window.inner_size"}, {"args", Json::object()}, {"origin", "quilvo://localhost"},
               {"top", true}, {"activation", false}};
  router.route(message, "main", CommandReply([](bool, std::string) {}));
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_EQ(asked, std::vector<std::string>{"main"});

  // add_command with the same key replaces the first handler; if both ran, asked would grow to
  // two.
  router.add_command("window.inner_size", [](CommandRequest request) { request.reply.resolve("null"); });
  router.route(message, "main", CommandReply([](bool, std::string) {}));
  EXPECT_EQ(asked.size(), 1u) << "a handler that does not ask uses nothing up";
}

// Only the exact string counts as the shell's own; a port, another scheme or host, "null" and
// empty are all remote, and remote_url keeps the input verbatim.
TEST(PageOrigin, OnlyTheExactShellOriginIsTheShellsOwn) {
  EXPECT_TRUE(page_origin_of("quilvo://localhost").shell_own);
  for (const char* origin : {"quilvo://localhost:8080", "http://quilvo.localhost", "null", "", "https://localhost"}) {
    SCOPED_TRACE(origin);
    PageOrigin remote = page_origin_of(origin);
    EXPECT_FALSE(remote.shell_own);
    EXPECT_EQ(remote.remote_url, origin);
  }
}

}  // namespace
