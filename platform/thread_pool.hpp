#pragma once
// A pool that starts a thread whenever no idle one is waiting, so no task ever queues behind
// another; idle threads end after a while.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zolt::platform {

class GrowingPool {
 public:
  explicit GrowingPool(std::chrono::seconds idle_limit = std::chrono::seconds(10));
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;
  // Stops the pool; threads still inside a task keep what they wait on alive.
  ~GrowingPool();

  void submit(std::function<void()> task);
  // Idle threads end at once and queued tasks are dropped; a thread inside a task ends after it.
  // Tasks submitted afterwards never run.
  void stop();

 private:
  struct Shared {
    std::chrono::seconds idle_limit;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Shared> shared);

  // Each thread holds its own reference, so the lock and the condition outlive every waiter.
  std::shared_ptr<Shared> shared_;
};

}  // namespace zolt::platform
