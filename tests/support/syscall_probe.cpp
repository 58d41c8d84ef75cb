#include "support/syscall_probe.hpp"

#include <sys/stat.h>

#include <mutex>
#include <utility>

extern "C" int __real_flock(int fd, int operation);
extern "C" int __real_fstat(int fd, struct stat* st);

namespace zolt::testing {
namespace {

std::mutex steps_mutex;
std::function<void(int)> flock_step, fstat_step;

// Taken out before it runs, so the calls the step makes itself go straight through.
std::function<void(int)> take(std::function<void(int)>& step) {
  std::lock_guard lock(steps_mutex);
  return std::exchange(step, nullptr);
}

}  // namespace

void before_next_flock(std::function<void(int fd)> step) {
  std::lock_guard lock(steps_mutex);
  flock_step = std::move(step);
}

void after_next_fstat(std::function<void(int fd)> step) {
  std::lock_guard lock(steps_mutex);
  fstat_step = std::move(step);
}

}  // namespace zolt::testing

extern "C" int __wrap_flock(int fd, int operation) {
  if (auto step = zolt::testing::take(zolt::testing::flock_step)) step(fd);
  return __real_flock(fd, operation);
}

extern "C" int __wrap_fstat(int fd, struct stat* st) {
  const int result = __real_fstat(fd, st);
  if (result == 0)
    if (auto step = zolt::testing::take(zolt::testing::fstat_step)) step(fd);
  return result;
}
