// The task runtime runs blocking work off the worker pool and resumes the task where it was.
#include "task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace {

using Threads = std::tuple<std::thread::id, std::thread::id, std::thread::id, int>;

// Coroutines take what they use as parameters: a capturing lambda would be gone before it resumes.
boost::asio::awaitable<void> note_threads(TaskRuntime& runtime, std::promise<Threads>& seen) {
  // Records the worker the coroutine starts on, so it can be compared with the thread that runs
  // the job and the thread it resumes on.
  auto before = std::this_thread::get_id();
  std::thread::id blocking_thread;
  // The by-reference capture of blocking_thread is sound because the local lives in the coroutine
  // frame, which stays alive while the task is suspended in this co_await.
  auto value = co_await runtime.run_blocking([&blocking_thread] {
    blocking_thread = std::this_thread::get_id();
    return 42;
  });
  // The promise is set only after all three ids and the value are recorded, so the test's get()
  // never sees a partial tuple.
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
  // sum is atomic because, with two workers, resumed tasks can add to it at the same time.
  sum += v.value();
}

TEST(TaskRuntime, MoreJobsThanBlockingThreadsAllComplete) {
  TaskRuntime runtime(2, 4);
  std::atomic<int> sum{0};
  // 32 jobs, more than the 4 given as the second argument; the expected total is 1 + 2 + ... + 32
  // = 32 * 33 / 2 = 528.
  for (int i = 1; i <= 32; ++i) runtime.spawn(add_one(runtime, sum, i));
  // Nothing else waits for the tasks, so the check below depends on join returning only after
  // every spawned task has finished.
  runtime.join();
  EXPECT_EQ(sum.load(), 32 * 33 / 2);
}

// Holds the one blocking thread until the test lets it go.
boost::asio::awaitable<void> hold_blocking_thread(TaskRuntime& runtime, std::promise<void>& started,
                                                  std::shared_future<void> gate, std::promise<Result<int>>& outcome) {
  // started is captured by reference because the test's promise outlives the job; gate is captured
  // by value as a copy of the shared_future.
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
  // Waiting here means the only blocking thread is already inside gate.wait() before the second
  // job is spawned, so that job has not started when shutdown is called.
  started.get_future().wait();
  runtime.spawn(run_after_it(runtime, queued));

  // The gate opens only after shutdown, so the first job is still running at shutdown and then
  // finishes normally.
  runtime.shutdown();
  open.set_value();
  Result<int> first = running.get_future().get();
  Result<int> second = queued.get_future().get();
  // ASSERT rather than EXPECT, so value() is never read from a failed result.
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), 1);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "task 2 was cancelled");
  runtime.join();
}

constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

// Waits on the gate in a blocking job, as an exchange waits for a server that never answers.
boost::asio::awaitable<void> stall(TaskRuntime& runtime, std::shared_future<void> gate, std::atomic<int>& ended) {
  auto job = [gate] {
    gate.wait();
    return 0;
  };
  auto result = co_await runtime.run_blocking(std::move(job));
  // Counts only jobs whose Result is ok; it stays 0 while the gate is closed.
  ended += result.ok() ? 1 : 0;
}

boost::asio::awaitable<void> answer_once(TaskRuntime& runtime, std::promise<int>& answered) {
  auto result = co_await runtime.run_blocking([] { return 101; });
  answered.set_value(result.value());
}

TEST(TaskRuntime, AHundredJobsThatNeverReturnLeaveTheNextOneAnsweredAtOnce) {
  TaskRuntime runtime(2, UNLIMITED);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> ended{0};
  for (int i = 0; i < 100; ++i) runtime.spawn(stall(runtime, gate, ended));

  std::promise<int> answered;
  runtime.spawn(answer_once(runtime, answered));
  auto next = answered.get_future();
  // The 30-second bound turns a hang behind the stalled jobs into a test failure.
  ASSERT_EQ(next.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the 101st job waited for a stalled one";
  EXPECT_EQ(next.get(), 101);
  // Zero here shows the answer arrived while all 100 stalled jobs were still blocked.
  EXPECT_EQ(ended.load(), 0);
  EXPECT_GE(runtime.blocking_threads(), 100u);

  // Opening the gate releases all 100 jobs; after join, every one of them has been counted.
  open.set_value();
  runtime.join();
  EXPECT_EQ(ended.load(), 100);
}

boost::asio::awaitable<void> catch_failure(TaskRuntime& runtime, std::promise<std::string>& caught) {
  // The explicit int return type is needed because a body that only throws would otherwise deduce
  // void.
  auto job = []() -> int { throw std::runtime_error("job failed"); };
  try {
    auto result = co_await runtime.run_blocking(std::move(job));
    (void)result;
    // Skipped when the job throws, because the exception surfaces at the co_await above.
    caught.set_value("nothing");
  } catch (const std::runtime_error& failure) {
    caught.set_value(failure.what());
  }
}

TEST(TaskRuntime, WhatABlockingJobThrowsIsThrownInTheAwaitingTask) {
  TaskRuntime runtime(1, UNLIMITED);
  std::promise<std::string> caught;
  runtime.spawn(catch_failure(runtime, caught));
  EXPECT_EQ(caught.get_future().get(), "job failed");
  runtime.join();
}

}  // namespace
