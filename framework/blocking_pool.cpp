// Threads started on demand, each taking queued jobs until it has been idle for the keep-alive.
#include "blocking_pool.hpp"

#include "fatal.hpp"

#include <system_error>
#include <thread>

struct BlockingPool::State {
  State(std::size_t max_threads, std::chrono::milliseconds keep_alive)
      : max_threads(max_threads), keep_alive(keep_alive) {}

  const std::size_t max_threads;
  const std::chrono::milliseconds keep_alive;
  mutable std::mutex mutex;
  std::condition_variable work;   // a job was queued, or joining began
  std::condition_variable ended;  // a thread ended
  std::deque<Job> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;      // threads waiting for a job
  std::size_t starting = 0;  // threads started that have not yet looked for a job
  bool joining = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : state_(std::make_shared<State>(max_threads, keep_alive)) {}

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::submit(Job job) {
  std::unique_lock lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  // Every queued job needs a thread of its own that is about to look for one.
  if (state_->jobs.size() <= state_->idle + state_->starting || state_->threads >= state_->max_threads) {
    state_->work.notify_one();
    return;
  }
  ++state_->threads;
  ++state_->starting;
  try {
    std::thread([state = state_] { serve(state); }).detach();
  } catch (const std::system_error& failure) {
    fatal("OS can't spawn worker thread: " + failure.code().message());
  }
}

void BlockingPool::serve(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  --state->starting;
  for (;;) {
    if (state->jobs.empty()) {
      if (state->joining) break;
      ++state->idle;
      const bool woken = state->work.wait_for(lock, state->keep_alive,
                                              [&] { return !state->jobs.empty() || state->joining; });
      --state->idle;
      if (!woken) break;  // idle for the keep-alive: this thread is not needed
      continue;
    }
    {
      Job job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
    }  // whatever the job held is gone before the lock is taken again
    lock.lock();
  }
  --state->threads;
  state->ended.notify_all();
}

void BlockingPool::join() {
  std::unique_lock lock(state_->mutex);
  state_->joining = true;
  state_->work.notify_all();
  state_->ended.wait(lock, [&] { return state_->threads == 0; });
  state_->joining = false;
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t BlockingPool::idle_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}
