// The system opener's commands start a program only on a call that came with the user's click or
// key press; any other call is refused before anything is looked at or launched.
#include "opener.hpp"

#include "shell.hpp"

#include <gtest/gtest.h>

#include <string>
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

  Outcome call(const std::string& key, Json args, bool user_activation) {
    Outcome outcome;
    CommandReply reply([&](bool ok, std::string json) { outcome = {true, ok, Json::parse(json)}; });
    CommandRequest request{key, std::move(args), PageOrigin{true, {}}, "main", std::move(reply), {}, user_activation};
    for (FacilityCommand& command : opener_.commands()) {
      if (command.key == key) command.run(std::move(request), AppHandle(nullptr));
    }
    return outcome;
  }

  OpenerFacility opener_;
  std::vector<std::string> launched_;
};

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Outcome outcome = call(c.key, c.args, false);
    EXPECT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(std::string("Command ") + c.key + " needs the user's click or key press just before it"));
  }
  EXPECT_TRUE(launched_.empty());
}

TEST_F(OpenerActivationTest, ACommandWithTheUsersActionGoesOn) {
  Outcome outcome = call("opener.open_path", {{"path", "/etc"}}, true);
  EXPECT_TRUE(outcome.ok) << outcome.value;
  EXPECT_EQ(launched_, std::vector<std::string>{"file:///etc"});
}

}  // namespace
