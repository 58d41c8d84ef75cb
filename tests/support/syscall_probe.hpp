#pragma once
// Steps a test runs at the moment the code under test makes a system call, to open a race
// window on purpose. The unit tests are linked with --wrap for these calls, so every call the
// system's own code makes comes through here first.
#include <functional>

namespace zolt::testing {

// Runs step once, with the descriptor, just before the next flock call goes to the system.
void before_next_flock(std::function<void(int fd)> step);
// Runs step once, with the descriptor, just after the next successful fstat call.
void after_next_fstat(std::function<void(int fd)> step);

}  // namespace zolt::testing
