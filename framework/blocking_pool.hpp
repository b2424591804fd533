// The blocking pool of the task runtime: each job gets an idle thread or a new one, so a job that
// waits for ever (an exchange with a silent server) never holds up the jobs after it. A thread
// that has been idle for the keep-alive time ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

class BlockingPool {
 public:
  // A job: a move-only callable (it may hold a coroutine's completion handler).
  class Job {
   public:
    template <class F>
    explicit Job(F f) : callable_(std::make_unique<Holder<F>>(std::move(f))) {}
    void operator()() { callable_->run(); }

   private:
    struct Callable {
      virtual ~Callable() = default;
      virtual void run() = 0;
    };
    template <class F>
    struct Holder final : Callable {
      explicit Holder(F f) : f(std::move(f)) {}
      void run() override { f(); }
      F f;
    };
    std::unique_ptr<Callable> callable_;
  };

  // At most max_threads at once (jobs beyond them wait for a free one); idle threads end after
  // keep_alive.
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  // Joins.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the job on an idle thread, or on a new one while there are fewer than max_threads.
  // A thread that cannot be started is a fatal fault.
  void submit(Job job);

  // Runs every queued job, then waits until every thread has ended. Jobs submitted meanwhile
  // still run.
  void join();

  // Threads alive now, busy or idle; and the idle ones among them.
  std::size_t threads() const;
  std::size_t idle_threads() const;

 private:
  struct State;
  static void serve(const std::shared_ptr<State>& state);

  // Shared with the threads: one whose job never returns outlives the pool when the process
  // ends without waiting for it.
  std::shared_ptr<State> state_;
};
