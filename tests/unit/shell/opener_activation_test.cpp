// The system opener's commands start a program only on a call that came with the user's click or
// key press, as the window's own input shows it, one program per press; any other call is refused
// before anything is looked at or launched.
#include "opener.hpp"

#include "shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

struct Outcome {
  bool answered = false;
  bool ok = false;
  Json value;
};

class OpenerActivationTest : public ::testing::Test {
 protected:
  OpenerActivationTest()
      : opener_([this](std::string uri, std::function<void(Result<>)> done) {
          launched_.push_back(uri);
          done({});
        }) {}

  // user_activation: the page's word; a press the window saw is there until a command takes it.
  Outcome call(const std::string& key, Json args, bool user_activation) {
    Outcome outcome;
    CommandReply reply([&](bool ok, std::string json) { outcome = {true, ok, Json::parse(json)}; });
    CommandRequest request{key, std::move(args), PageOrigin{true, {}}, "main", std::move(reply), {}, user_activation,
                           [this] { return std::exchange(pressed_, false); }};
    for (FacilityCommand& command : opener_.commands()) {
      if (command.key == key) command.run(std::move(request), AppHandle(nullptr));
    }
    return outcome;
  }

  OpenerFacility opener_;
  std::vector<std::string> launched_;
  bool pressed_ = false;  // a person's press, not yet used up
};

const std::string REFUSAL = " needs the user's click or key press just before it";

TEST_F(OpenerActivationTest, EveryCommandWithoutTheUsersActionIsRefusedAndLaunchesNothing) {
  struct Case {
    const char* key;
    Json args;
  };
  const Case cases[] = {
      {"opener.open_url", {{"url", "https://example.com/"}}},
      {"opener.open_path", {{"path", "/etc"}}},
      {"opener.reveal_item_in_dir", {{"path", "/etc/passwd"}}},
  };
  ASSERT_EQ(opener_.commands().size(), std::size(cases)) << "every command of the opener is in the table";
  // Without a press the window saw, the page's word that a person acted (which a script the
  // shell runs in the page gets too) is not enough; with one, the page's denial still refuses.
  for (const Case& c : cases) {
    for (bool page_says_activated : {false, true}) {
      for (bool pressed : {false, true}) {
        if (page_says_activated && pressed) continue;
        SCOPED_TRACE(std::string(c.key) + (page_says_activated ? ", page activated" : ", page not activated") +
                     (pressed ? ", pressed" : ""));
        pressed_ = pressed;
        Outcome outcome = call(c.key, c.args, page_says_activated);
        EXPECT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(std::string("Command ") + c.key + REFUSAL));
      }
    }
  }
  EXPECT_TRUE(launched_.empty());
}

TEST_F(OpenerActivationTest, ACommandWithTheUsersActionGoesOnAndUsesItUp) {
  pressed_ = true;
  Outcome outcome = call("opener.open_path", {{"path", "/etc"}}, true);
  EXPECT_TRUE(outcome.ok) << outcome.value;
  EXPECT_FALSE(pressed_) << "the press is used up";
  Outcome second = call("opener.open_url", {{"url", "https://example.com/"}}, true);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, Json("Command opener.open_url" + REFUSAL)) << "one press, one program";
  EXPECT_EQ(launched_, std::vector<std::string>{"file:///etc"});
}

TEST_F(OpenerActivationTest, ACallThePageDeniesLeavesThePressForTheNextCommand) {
  pressed_ = true;
  EXPECT_FALSE(call("opener.open_path", {{"path", "/etc"}}, false).ok);
  EXPECT_TRUE(call("opener.open_path", {{"path", "/tmp"}}, true).ok);
  EXPECT_EQ(launched_, std::vector<std::string>{"file:///tmp"});
}

}  // namespace
