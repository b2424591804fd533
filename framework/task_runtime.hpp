// The asynchronous task runtime: a worker pool for tasks (C++20 coroutines on Boost.Asio) and a
// blocking pool for work that blocks a thread, such as a network exchange.
//
// Tasks never run on the GTK main thread; whoever needs the main thread again hands a result back
// through g_main_context_invoke.
#pragma once

#include "blocking_pool.hpp"
#include "result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class TaskRuntime {
 public:
  // The process-wide runtime, created on first use; its threads start then too.
  static TaskRuntime& global();

  // Blocking threads start on demand, up to max_blocking_threads at once, and end after
  // blocking_keep_alive without a job.
  TaskRuntime(std::size_t workers, std::size_t max_blocking_threads,
              std::chrono::milliseconds blocking_keep_alive = std::chrono::seconds(10));
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  boost::asio::any_io_executor workers() { return workers_.get_executor(); }
  // Blocking threads alive now, busy or idle.
  std::size_t blocking_threads() const { return blocking_.threads(); }

  // Starts a task on the worker pool and lets it run on its own; its outcome travels through
  // whatever the task itself answers.
  void spawn(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(workers_, std::move(task), boost::asio::detached);
  }

  // Runs a plain function as a task on the worker pool.
  template <class F>
  void post(F&& f) {
    boost::asio::post(workers_, std::forward<F>(f));
  }

  // Runs f on a blocking-pool thread; the awaiting task is suspended meanwhile and resumes on
  // the executor it came from, so a worker thread is never held by blocking work. Each job is a
  // task of its own with a number; a job that has not started when the runtime shuts down does
  // not run and comes back as the error "task <number> was cancelled". What f throws is thrown
  // in the awaiting task.
  //
  // Pass a named job (`auto job = [...]{...}; co_await run_blocking(std::move(job));`): GCC 12
  // destroys a temporary with a non-trivial destructor inside a co_await expression twice.
  template <class F>
  boost::asio::awaitable<Result<std::invoke_result_t<F>>> run_blocking(F f) {
    using Outcome = Result<std::invoke_result_t<F>>;
    const std::uint64_t task = next_task_.fetch_add(1, std::memory_order_relaxed) + 1;
    // Both live in this frame, which the completion handler keeps alive until it resumes it.
    std::optional<Outcome> result;
    std::exception_ptr failure;
    auto start = [this, task, &f, &result, &failure](auto handler) {
      blocking_.submit(BlockingPool::Job(
          [this, task, &f, &result, &failure, handler = std::move(handler)]() mutable {
            try {
              if (stopping_.load(std::memory_order_acquire)) result.emplace(make_error(cancelled_text(task)));
              else result.emplace(f());
            } catch (...) {
              failure = std::current_exception();
            }
            auto home = boost::asio::get_associated_executor(handler);
            boost::asio::post(home, std::move(handler));
          }));
    };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        start, boost::asio::use_awaitable);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }

  // The process is about to end: blocking jobs that have not started are cancelled from now on,
  // and nothing waits for the ones still running (an exchange may wait for its answer forever).
  void shutdown() { stopping_.store(true, std::memory_order_release); }

  // Waits for every queued task and stops the threads (used by tests).
  void join();

 private:
  static std::string cancelled_text(std::uint64_t task);

  boost::asio::thread_pool workers_;
  BlockingPool blocking_;
  std::atomic<std::uint64_t> next_task_{0};
  std::atomic<bool> stopping_{false};
};
