#include "platform/thread_pool.hpp"

#include <thread>

namespace zolt::platform {

GrowingPool::GrowingPool(std::chrono::seconds idle_limit) : shared_(std::make_shared<Shared>()) {
  shared_->idle_limit = idle_limit;
}

GrowingPool::~GrowingPool() { stop(); }

void GrowingPool::submit(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->queue.push_back(std::move(task));
  if (shared_->idle >= shared_->queue.size()) {
    shared_->wake.notify_one();
    return;
  }
  lock.unlock();
  std::thread(work, shared_).detach();
}

void GrowingPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->queue);
  }
  shared_->wake.notify_all();
}

void GrowingPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  while (!shared->stopping) {
    if (shared->queue.empty()) {
      ++shared->idle;
      const bool woke = shared->wake.wait_for(lock, shared->idle_limit,
                                              [&] { return shared->stopping || !shared->queue.empty(); });
      --shared->idle;
      if (!woke || shared->stopping) break;
    }
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace zolt::platform
