#include "platform/updater/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zolt::platform::updater {

namespace {

std::string os_error(const std::string& what) {
  const int code = errno;
  return what + ": " + std::strerror(code);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing reports write-back errors, so it is checked once at the end.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempPath {
 public:
  explicit TempPath(std::string path) : path_(std::move(path)) {}
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("writing the update"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status replace_executable(const std::string& path, std::span<const std::uint8_t> contents) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".update-XXXXXX";
  Fd fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) return fail(os_error("creating a file beside " + path));
  TempPath temp(pattern);

  if (auto written = write_all(fd.get(), contents); !written) return written;
  if (::fchmod(fd.get(), 0755) != 0) return fail(os_error("making the update executable"));
  if (::fsync(fd.get()) != 0) return fail(os_error("flushing the update"));
  if (!fd.close()) return fail(os_error("closing the update"));
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return fail(os_error("replacing " + path));
  temp.keep();
  return {};
}

}  // namespace zolt::platform::updater
