/*
 * Puts the one-shot hooks declared in syscall_probe.hpp on top of linker wrapping: each __wrap_
 * function replaces the named call and reaches the system through its __real_ counterpart. A
 * setter stores a step under steps_mutex. A wrapper takes the step out, leaving its slot empty,
 * before running it, so a step fires on a single call and calls the step makes itself pass
 * straight through. Before-steps run ahead of the real call; after-steps run only when the real
 * call returned 0.
 */
#include "support/syscall_probe.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <mutex>
#include <utility>

extern "C" int __real_flock(int fd, int operation);
extern "C" int __real_fstat(int fd, struct stat* st);
extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_poll(pollfd* fds, nfds_t count, int timeout);

namespace zolt::testing {
namespace {

// One mutex guards all five slots; only one pending step per call is held.
std::mutex steps_mutex;
std::function<void(int)> flock_step, fstat_step, fsync_step;
std::function<void(const char*, const char*)> rename_step;
std::function<void(int, int)> poll_step;

// Taken out before it runs, so the calls the step makes itself go straight through.
template <typename Step>
Step take(Step& step) {
  std::lock_guard lock(steps_mutex);
  // The lock is held only for the exchange, so the step runs unlocked and may itself set a new
  // step.
  return std::exchange(step, nullptr);
}

template <typename Step>
void set(Step& slot, Step step) {
  std::lock_guard lock(steps_mutex);
  // Setting a slot again replaces a step that has not fired yet.
  slot = std::move(step);
}

}  // namespace

void before_next_flock(std::function<void(int fd)> step) { set(flock_step, std::move(step)); }

void after_next_fstat(std::function<void(int fd)> step) { set(fstat_step, std::move(step)); }

void after_next_fsync(std::function<void(int fd)> step) { set(fsync_step, std::move(step)); }

void before_next_rename(std::function<void(const char* from, const char* to)> step) {
  set(rename_step, std::move(step));
}

void before_next_poll_for_output(std::function<void(int fd, int limit_ms)> step) { set(poll_step, std::move(step)); }

}  // namespace zolt::testing

extern "C" int __wrap_flock(int fd, int operation) {
  if (auto step = zolt::testing::take(zolt::testing::flock_step)) step(fd);
  return __real_flock(fd, operation);
}

extern "C" int __wrap_fstat(int fd, struct stat* st) {
  // The step runs after the real call, so it can change the file once the caller's stat has been
  // taken.
  const int result = __real_fstat(fd, st);
  if (result == 0)
    if (auto step = zolt::testing::take(zolt::testing::fstat_step)) step(fd);
  return result;
}

extern "C" int __wrap_fsync(int fd) {
  const int result = __real_fsync(fd);
  if (result == 0)
    if (auto step = zolt::testing::take(zolt::testing::fsync_step)) step(fd);
  return result;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (auto step = zolt::testing::take(zolt::testing::rename_step)) step(from, to);
  return __real_rename(from, to);
}

// Other threads poll for input meanwhile (the tests' servers); they leave the step alone.
extern "C" int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
  // Only a poll on a single descriptor that waits for output matches. Calls that do not match pass
  // through and leave the step pending.
  if (count == 1 && (fds[0].events & POLLOUT))
    if (auto step = zolt::testing::take(zolt::testing::poll_step)) step(fds[0].fd, timeout);
  return __real_poll(fds, count, timeout);
}
