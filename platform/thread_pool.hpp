#pragma once
// A pool that starts a thread whenever no idle one is waiting, so no task ever queues behind
// another; idle threads end after a while.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zolt::platform {

class GrowingPool {
 public:
  explicit GrowingPool(std::chrono::seconds idle_limit = std::chrono::seconds(10)) : idle_limit_(idle_limit) {}
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  std::chrono::seconds idle_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

}  // namespace zolt::platform
