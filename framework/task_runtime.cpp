// Worker and blocking pools of the task runtime.
#include "task_runtime.hpp"

#include "fatal.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {
// One blocking thread per exchange in flight; more than this many wait for a free thread.
constexpr std::size_t BLOCKING_THREADS = 64;
}  // namespace

TaskRuntime& TaskRuntime::global() {
  static TaskRuntime runtime(std::max(2u, std::thread::hardware_concurrency()), BLOCKING_THREADS);
  return runtime;
}

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers), blocking_threads_(blocking_threads) {}

TaskRuntime::~TaskRuntime() { join(); }

boost::asio::thread_pool& TaskRuntime::blocking_pool() {
  std::call_once(blocking_once_, [this] {
    try {
      blocking_ = std::make_unique<boost::asio::thread_pool>(blocking_threads_);
    } catch (const std::system_error& failure) {
      fatal("OS can't spawn worker thread: " + failure.code().message());
    }
  });
  return *blocking_;
}

std::string TaskRuntime::cancelled_text(std::uint64_t task) {
  return "task " + std::to_string(task) + " was cancelled";
}

void TaskRuntime::join() {
  workers_.join();
  if (blocking_) blocking_->join();
}
