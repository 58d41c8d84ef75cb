#include "platform/thread_pool.hpp"

#include <thread>

namespace zolt::platform {

// Pools live for the whole process (they are never destroyed while threads run).
void GrowingPool::submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  lock.unlock();
  std::thread([this] { work(); }).detach();
}

void GrowingPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      ++idle_;
      const bool woke = wake_.wait_for(lock, idle_limit_, [this] { return !queue_.empty(); });
      --idle_;
      if (!woke) return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace zolt::platform
