#pragma once
// A pool that starts a thread whenever no idle one is waiting, so no task ever queues behind
// another; idle threads end after a while, and once the last idle one has ended the memory that
// the pool's threads freed goes back to the system.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zolt::platform {

class GrowingPool {
 public:
  explicit GrowingPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(10));
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;
  // Stops the pool; threads still inside a task keep what they wait on alive.
  ~GrowingPool();

  void submit(std::function<void()> task);
  // Idle threads end at once and queued tasks are dropped; a thread inside a task ends after it.
  // Tasks submitted afterwards never run.
  void stop();
  // The pool's threads that have not ended yet, busy or idle.
  std::size_t thread_count() const;

 private:
  struct Shared {
    std::chrono::milliseconds idle_limit;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Shared> shared);

  // Each thread holds its own reference, so the lock and the condition outlive every waiter.
  std::shared_ptr<Shared> shared_;
};

}  // namespace zolt::platform
