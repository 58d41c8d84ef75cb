#include "platform/thread_pool.hpp"

#include <malloc.h>

#include <thread>

namespace zolt::platform {

namespace {

// What the threads freed stays with the allocator for reuse: a burst of calls would otherwise leave
// the process that much bigger.
void return_freed_memory() { malloc_trim(0); }

}  // namespace

GrowingPool::GrowingPool(std::chrono::milliseconds idle_limit) : shared_(std::make_shared<Shared>()) {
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
  ++shared_->threads;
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

std::size_t GrowingPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void GrowingPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  bool idle_ended = false;
  while (!shared->stopping) {
    if (shared->queue.empty()) {
      ++shared->idle;
      const bool woke = shared->wake.wait_for(lock, shared->idle_limit,
                                              [&] { return shared->stopping || !shared->queue.empty(); });
      --shared->idle;
      idle_ended = !woke;
      if (!woke || shared->stopping) break;
    }
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --shared->threads;
  // The last of a burst's idle threads to end: the others' heaps are free by now.
  const bool last_idle = idle_ended && shared->idle == 0;
  lock.unlock();
  if (last_idle) return_freed_memory();
}

}  // namespace zolt::platform
