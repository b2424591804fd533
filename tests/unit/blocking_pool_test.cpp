// The blocking pool starts threads on demand, reuses an idle one, and lets idle ones go.
#include "blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Passed as the limit, so the pool never runs out of threads it may start.
constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

// Polls until the condition holds, for at most half a minute.
bool eventually(const std::function<bool()>& condition) {
  // Threads change state on their own after a job ends, so the counts are polled rather than read
  // once.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void run_and_wait(BlockingPool& pool) {
  std::promise<void> done;
  pool.submit(BlockingPool::Job([&done] { done.set_value(); }));
  // Returns once the job has run; the thread that ran it may not have gone idle yet.
  done.get_future().wait();
}

TEST(BlockingPool, AJobTakesAnIdleThreadRatherThanANewOne) {
  BlockingPool pool(UNLIMITED, 60s);
  for (int i = 0; i < 3; ++i) {
    run_and_wait(pool);
    // Waiting for the idle count first makes sure the next job can find that thread.
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
    EXPECT_EQ(pool.threads(), 1u) << "job " << i;
  }
}

TEST(BlockingPool, JobsThatWaitEachGetAThreadOfTheirOwn) {
  BlockingPool pool(UNLIMITED, 60s);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // None of these 20 jobs can finish until the gate opens, so no thread comes free.
  for (int i = 0; i < 20; ++i) pool.submit(BlockingPool::Job([gate] { gate.wait(); }));
  run_and_wait(pool);
  // With 20 threads blocked, run_and_wait's job must start a 21st.
  EXPECT_EQ(pool.threads(), 21u);
  open.set_value();
  // join waits for all jobs and ends every thread, leaving none.
  pool.join();
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAlive) {
  // A keep-alive of 200ms lets the idle threads end well within eventually's half minute.
  BlockingPool pool(UNLIMITED, 200ms);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  for (int i = 0; i < 3; ++i) pool.submit(BlockingPool::Job([gate] { gate.wait(); }));
  EXPECT_EQ(pool.threads(), 3u);
  open.set_value();
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  run_and_wait(pool);  // and a new one starts when a job comes again
}

TEST(BlockingPool, BeyondTheLimitJobsWaitForAFreeThread) {
  BlockingPool pool(2, 60s);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i)
    pool.submit(BlockingPool::Job([gate, &ran] {
      gate.wait();
      ++ran;
    }));
  // Five jobs are queued, but with a limit of 2 only two threads start; the other three wait.
  EXPECT_EQ(pool.threads(), 2u);
  open.set_value();
  pool.join();
  // The three that waited also run, once the first two finish.
  EXPECT_EQ(ran.load(), 5);
}

}  // namespace
