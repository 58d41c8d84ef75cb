#pragma once
// Steps a test runs at the moment the code under test makes a system call, to open a race
// window on purpose. The tests are linked with --wrap for these calls, so every call the
// system's own code makes comes through here first.
#include <functional>

namespace zolt::testing {

// Runs step once, with the descriptor, just before the next flock call goes to the system.
void before_next_flock(std::function<void(int fd)> step);
// Runs step once, with the descriptor, just after the next successful fstat call.
void after_next_fstat(std::function<void(int fd)> step);
// Runs step once, with the descriptor, just after the next successful fsync call.
void after_next_fsync(std::function<void(int fd)> step);
// Runs step once, with both names, just before the next rename call goes to the system.
void before_next_rename(std::function<void(const char* from, const char* to)> step);
// Runs step once, with the descriptor and the limit in milliseconds, just before the next poll
// call that waits for one descriptor to take output goes to the system.
void before_next_poll_for_output(std::function<void(int fd, int limit_ms)> step);

}  // namespace zolt::testing
