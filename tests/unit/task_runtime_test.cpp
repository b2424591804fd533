// The task runtime runs blocking work off the worker pool and resumes the task where it was.
#include "task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <tuple>

namespace {

using Threads = std::tuple<std::thread::id, std::thread::id, std::thread::id, int>;

// Coroutines take what they use as parameters: a capturing lambda would be gone before it resumes.
boost::asio::awaitable<void> note_threads(TaskRuntime& runtime, std::promise<Threads>& seen) {
  auto before = std::this_thread::get_id();
  std::thread::id blocking_thread;
  auto value = co_await runtime.run_blocking([&blocking_thread] {
    blocking_thread = std::this_thread::get_id();
    return 42;
  });
  seen.set_value({before, blocking_thread, std::this_thread::get_id(), value.value()});
}

TEST(TaskRuntime, BlockingWorkRunsOnAnotherThreadAndTheTaskResumesOnAWorker) {
  TaskRuntime runtime(1, 1);
  std::promise<Threads> seen;
  runtime.spawn(note_threads(runtime, seen));
  auto [before, blocking_thread, after, value] = seen.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_NE(blocking_thread, before);
  EXPECT_EQ(after, before) << "a pool of one worker resumes the task on that worker";
  runtime.join();
}

boost::asio::awaitable<void> add_one(TaskRuntime& runtime, std::atomic<int>& sum, int i) {
  auto v = co_await runtime.run_blocking([i] { return i; });
  sum += v.value();
}

TEST(TaskRuntime, MoreJobsThanBlockingThreadsAllComplete) {
  TaskRuntime runtime(2, 4);
  std::atomic<int> sum{0};
  for (int i = 1; i <= 32; ++i) runtime.spawn(add_one(runtime, sum, i));
  runtime.join();
  EXPECT_EQ(sum.load(), 32 * 33 / 2);
}

// Holds the one blocking thread until the test lets it go.
boost::asio::awaitable<void> hold_blocking_thread(TaskRuntime& runtime, std::promise<void>& started,
                                                  std::shared_future<void> gate, std::promise<Result<int>>& outcome) {
  auto job = [&started, gate] {
    started.set_value();
    gate.wait();
    return 1;
  };
  auto result = co_await runtime.run_blocking(std::move(job));
  outcome.set_value(std::move(result));
}

boost::asio::awaitable<void> run_after_it(TaskRuntime& runtime, std::promise<Result<int>>& outcome) {
  auto result = co_await runtime.run_blocking([] { return 2; });
  outcome.set_value(std::move(result));
}

TEST(TaskRuntime, AtShutdownAJobNotYetStartedIsCancelledAndARunningOneFinishes) {
  TaskRuntime runtime(1, 1);
  std::promise<void> started, open;
  std::promise<Result<int>> running, queued;
  runtime.spawn(hold_blocking_thread(runtime, started, open.get_future().share(), running));
  started.get_future().wait();
  runtime.spawn(run_after_it(runtime, queued));

  runtime.shutdown();
  open.set_value();
  Result<int> first = running.get_future().get();
  Result<int> second = queued.get_future().get();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), 1);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "task 2 was cancelled");
  runtime.join();
}

}  // namespace
