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
  int value = co_await runtime.run_blocking([&blocking_thread] {
    blocking_thread = std::this_thread::get_id();
    return 42;
  });
  seen.set_value({before, blocking_thread, std::this_thread::get_id(), value});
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
  int v = co_await runtime.run_blocking([i] { return i; });
  sum += v;
}

TEST(TaskRuntime, MoreJobsThanBlockingThreadsAllComplete) {
  TaskRuntime runtime(2, 4);
  std::atomic<int> sum{0};
  for (int i = 1; i <= 32; ++i) runtime.spawn(add_one(runtime, sum, i));
  runtime.join();
  EXPECT_EQ(sum.load(), 32 * 33 / 2);
}

}  // namespace
