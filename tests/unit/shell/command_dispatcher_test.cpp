// dispatch_command: only the exact name zp_fetch is taken, and its answer comes from a task.
#include "command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Each answer is recorded with the id of the thread that ran the reply, so the test can tell
// whether the answer came from another thread or from the caller's own.
struct Outcome {
  bool ok;
  std::string json;
  std::thread::id thread;
};

// The promise must outlive the reply; a second call of the reply would call set_value twice and
// throw std::future_error, so a double answer would show up as a test failure.
CommandRequest request_named(std::string name, std::promise<Outcome>* answered) {
  CommandRequest request;
  request.name = std::move(name);
  request.args = nlohmann::json::object();
  request.window_label = "main";
  request.reply = CommandReply([answered](bool ok, std::string json) {
    answered->set_value({ok, std::move(json), std::this_thread::get_id()});
  });
  return request;
}

TEST(CommandDispatcher, TakesZpFetchAndAnswersFromATaskOffTheCallingThread) {
  std::promise<Outcome> answered;
  auto request = request_named("zp_fetch", &answered);
  EXPECT_TRUE(dispatch_command(request));
  auto future = answered.get_future();
  // The ten-second bound keeps a task that never answers from stalling the whole suite.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Outcome outcome = future.get();
  EXPECT_NE(outcome.thread, std::this_thread::get_id());
  // Empty arguments cannot make a request: the task answers with one error text.
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(nlohmann::json::parse(outcome.json).is_string()) << outcome.json;
}

TEST(CommandDispatcher, LeavesEveryOtherNameAloneAndUnanswered) {
  // Each name differs from zp_fetch in one way: case, a leading or trailing space, one character
  // short or long, empty, or a trailing NUL kept only because of the length-9 constructor.
  const std::string names[] = {"ZP_FETCH", "zp_fetch ", " zp_fetch", "zp_fetc", "zp_fetchx", "",
                               std::string("zp_fetch\0", 9)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::promise<Outcome> answered;
    auto request = request_named(name, &answered);
    EXPECT_FALSE(dispatch_command(request));
    // The reply is checked unanswered so that the shell, not the dispatcher, still owes the one
    // answer.
    EXPECT_FALSE(request.reply.answered()) << "the shell answers it, not the dispatcher";
    EXPECT_EQ(request.name, name) << "the request stays with the shell";
  }
}

}  // namespace
