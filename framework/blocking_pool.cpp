// Threads started on demand, each taking queued jobs until it has been idle for the keep-alive.
#include "blocking_pool.hpp"

#include "fatal.hpp"

#include <map>
#include <system_error>
#include <thread>
#include <vector>

struct BlockingPool::State {
  State(std::size_t max_threads, std::chrono::milliseconds keep_alive)
      : max_threads(max_threads), keep_alive(keep_alive) {}

  const std::size_t max_threads;
  const std::chrono::milliseconds keep_alive;
  mutable std::mutex mutex;
  std::condition_variable work;   // a job was queued, or joining began
  std::condition_variable ended;  // a thread ended
  std::deque<Job> jobs;
  std::map<std::thread::id, std::thread> running;
  // Threads that have left their loop; joined by the next submit or join, so that their own
  // clean-up (thread-local state of the libraries they used) is over before the pool is.
  std::vector<std::thread> finished;
  std::size_t idle = 0;      // threads waiting for a job
  std::size_t starting = 0;  // threads started that have not yet looked for a job
  bool joining = false;

  void join_finished() {
    for (auto& thread : finished) thread.join();
    finished.clear();
  }
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : state_(std::make_shared<State>(max_threads, keep_alive)) {}

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::submit(Job job) {
  std::unique_lock lock(state_->mutex);
  state_->join_finished();
  state_->jobs.push_back(std::move(job));
  // Every queued job needs a thread of its own that is about to look for one.
  if (state_->jobs.size() <= state_->idle + state_->starting || state_->running.size() >= state_->max_threads) {
    state_->work.notify_one();
    return;
  }
  try {
    // The new thread waits for this lock, so it is in the table before it looks for work.
    std::thread thread([state = state_] { serve(state); });
    state_->running.emplace(thread.get_id(), std::move(thread));
    ++state_->starting;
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
  auto self = state->running.find(std::this_thread::get_id());
  state->finished.push_back(std::move(self->second));
  state->running.erase(self);
  state->ended.notify_all();
}

void BlockingPool::join() {
  std::unique_lock lock(state_->mutex);
  state_->joining = true;
  state_->work.notify_all();
  state_->ended.wait(lock, [&] { return state_->running.empty(); });
  state_->join_finished();
  state_->joining = false;
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.size();
}

std::size_t BlockingPool::idle_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}
