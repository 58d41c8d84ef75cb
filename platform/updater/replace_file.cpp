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

}  // namespace

Result<ReplacementFile> ReplacementFile::create(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".update-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(os_error("creating a file beside " + path));
  return ReplacementFile(path, std::move(pattern), fd);
}

ReplacementFile::ReplacementFile(std::string path, std::string temp, int fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

Status ReplacementFile::write(std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("writing the update"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status ReplacementFile::commit() {
  if (::fchmod(fd_, 0755) != 0) return fail(os_error("making the update executable"));
  if (::fsync(fd_) != 0) return fail(os_error("flushing the update"));
  // Closing reports write-back errors.
  if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error("closing the update"));
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(os_error("replacing " + path_));
  committed_ = true;
  return {};
}

}  // namespace zolt::platform::updater
