/*
 * Tests GrowingPool's thread lifetimes by counting the process's threads in the Linux folder
 * /proc/self/task. A burst gets one thread per task, and idle threads end after the idle time.
 * stop ends them at once and runs nothing submitted later. Destroying the pool does not wait for a
 * running task.
 */
#include "platform/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <latch>
#include <optional>
#include <thread>

namespace zolt::platform {
namespace {

using namespace std::chrono_literals;

std::size_t live_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Generous: only a pool that never lets its threads go misses it.
bool threads_drop_to(std::size_t count) {
  // Polls every 10 ms for up to 30 s instead of sleeping a fixed time.
  for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    if (live_threads() == count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Every task of a burst gets a thread of its own; once the burst is over its threads end after
// the idle time.
TEST(GrowingPool, ABurstsThreadsEndAfterTheIdleTime) {
  constexpr std::size_t kBurst = 40;
  const auto before = live_threads();
  GrowingPool pool(200ms);
  // The latch opens only when all 40 tasks run at once, so no task can finish and free its thread
  // for another.
  std::latch all_running(kBurst);
  std::promise<void> release;
  const auto go = release.get_future().share();
  for (std::size_t i = 0; i < kBurst; ++i)
    pool.submit([&, go] {
      all_running.count_down();
      go.wait();
    });
  all_running.wait();
  EXPECT_EQ(pool.thread_count(), kBurst);
  release.set_value();
  EXPECT_TRUE(threads_drop_to(before));
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(GrowingPool, StopEndsIdleThreadsAtOnceAndRunsNothingAfterwards) {
  const auto before = live_threads();
  // With an idle time of an hour, only stop can end these threads within the test.
  GrowingPool pool(1h);
  std::latch done(3);
  for (int i = 0; i < 3; ++i) pool.submit([&] { done.count_down(); });
  done.wait();
  EXPECT_GT(live_threads(), before);
  pool.stop();
  EXPECT_TRUE(threads_drop_to(before));
  std::atomic<bool> ran = false;
  pool.submit([&] { ran = true; });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran);
  EXPECT_EQ(live_threads(), before);
}

TEST(GrowingPool, DestroyedWhileATaskRunsTheTaskEndsAndItsThreadToo) {
  const auto before = live_threads();
  std::promise<void> release;
  std::promise<void> started;
  std::atomic<bool> finished = false;
  std::optional<GrowingPool> pool(std::in_place, 1h);
  pool->submit([&, go = release.get_future().share()] {
    started.set_value();
    go.wait();
    finished = true;
  });
  started.get_future().wait();
  // Reset comes before the release, so the pool's destructor must return while the task is still
  // blocked; if it waited for the task, the test would hang.
  pool.reset();
  release.set_value();
  EXPECT_TRUE(threads_drop_to(before));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zolt::platform
