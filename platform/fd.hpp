/*
 * Move-only owner of a descriptor: -1 means empty, reset and destruction close a held descriptor,
 * and release hands it over without closing it.
 */
#pragma once
// Ownership of a POSIX file descriptor.
#include <unistd.h>

#include <utility>

namespace zolt::platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace zolt::platform
