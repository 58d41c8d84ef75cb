#pragma once
// The two states shared between the shell's handlers, the update task and the page commands.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace zolt_tray {

// The last join link not yet taken, behind a lock that stays poisoned once a holder threw.
class PendingJoin {
 public:
  // Runs fn on the kept link under the lock; false (fn not run) when the lock is poisoned.
  template <class F>
  bool with_lock(F&& fn) {
    std::lock_guard guard(mutex_);
    if (poisoned_) return false;
    try {
      fn(link_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<std::string> link_;
};

// Set when an installed update waits for the panel to be hidden.
struct UpdateReady {
  std::atomic<bool> value{false};
};

inline constexpr const char* kPendingJoinType = "zolt_tray::PendingJoin";
inline constexpr const char* kUpdateReadyType = "zolt_tray::UpdateReady";

}  // namespace zolt_tray
