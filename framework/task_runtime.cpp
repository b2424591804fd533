// Worker and blocking pools of the task runtime.
#include "task_runtime.hpp"

#include <algorithm>
#include <limits>
#include <thread>

TaskRuntime& TaskRuntime::global() {
  // No limit: a job waits for an idle thread or a new one, never for another job, so exchanges
  // that stall leave every later call free to run.
  static TaskRuntime runtime(std::max(2u, std::thread::hardware_concurrency()),
                             std::numeric_limits<std::size_t>::max());
  return runtime;
}

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking_threads,
                         std::chrono::milliseconds blocking_keep_alive)
    : workers_(workers), blocking_(max_blocking_threads, blocking_keep_alive) {}

TaskRuntime::~TaskRuntime() { join(); }

std::string TaskRuntime::cancelled_text(std::uint64_t task) {
  return "task " + std::to_string(task) + " was cancelled";
}

void TaskRuntime::join() {
  workers_.join();
  blocking_.join();
}
