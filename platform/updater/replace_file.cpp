#include "platform/updater/replace_file.hpp"

#include "platform/fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace zolt::platform::updater {

// The temporary file of one replacement, kept where a signal handler can find it: a fixed slot
// whose state is a lock-free atomic, and the name in a plain buffer.
struct ReplacementSlot {
  enum State : int { kFree, kCreating, kLive };
  std::atomic<int> state{kFree};
  char temp[PATH_MAX];
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free);

// One download at a time is the rule; the spare slots only keep a second one from failing.
std::array<ReplacementSlot, 4> slots;

std::string os_error(const std::string& what) {
  const int code = errno;
  return what + ": " + std::strerror(code);
}

ReplacementSlot* claim_slot() {
  for (auto& slot : slots) {
    int free = ReplacementSlot::kFree;
    if (slot.state.compare_exchange_strong(free, ReplacementSlot::kCreating)) return &slot;
  }
  return nullptr;
}

struct TempNames {
  std::string folder;
  std::string prefix;  // mkstemp's six characters follow it
};

TempNames temp_names(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {folder, "." + name + ".update-"};
}

bool is_temp_name(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix) || entry.size() != prefix.size() + 6) return false;
  for (const char c : entry.substr(prefix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Locks the new file open on fd until this process closes it or ends, so that the start-up of
// another instance leaves it alone, and tells whether name still names it: until the lock, such a
// start-up may take it for one left behind, and then holds it locked or has removed it. Where files
// cannot be locked at all, no start-up removes any.
bool lock_as_named(int fd, const char* name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  struct stat named {}, open {};
  return ::lstat(name, &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<ReplacementFile> ReplacementFile::create(const std::string& path) {
  const auto names = temp_names(path);
  const std::string pattern = names.folder + "/" + names.prefix + "XXXXXX";
  if (pattern.size() >= PATH_MAX) return fail("creating a file beside " + path + ": " + std::strerror(ENAMETOOLONG));
  ReplacementSlot* slot = claim_slot();
  if (!slot) return fail("creating a file beside " + path + ": too many updates at once");
  while (true) {
    std::memcpy(slot->temp, pattern.c_str(), pattern.size() + 1);
    Fd fd(::mkostemp(slot->temp, O_CLOEXEC));
    if (fd.get() < 0) {
      auto error = fail(os_error("creating a file beside " + path));
      slot->state.store(ReplacementSlot::kFree);
      return error;
    }
    if (lock_as_named(fd.get(), slot->temp)) {
      slot->state.store(ReplacementSlot::kLive);
      return ReplacementFile(path, slot, fd.release());
    }
    // That one is being removed by another instance's start-up: a new name.
  }
}

ReplacementFile::ReplacementFile(std::string path, ReplacementSlot* slot, int fd)
    : path_(std::move(path)), temp_(slot->temp), slot_(slot), fd_(fd) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      slot_(std::exchange(other.slot_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!slot_) return;
  if (!committed_) ::unlink(temp_.c_str());
  slot_->state.store(ReplacementSlot::kFree);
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
  // The lock stays on this second descriptor until the file has its final name: unlocked under
  // its temporary name, the start-up of another instance would take it for one left behind.
  const Fd locked(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  if (locked.get() < 0) return fail(os_error("keeping the update locked"));
  // Closing reports write-back errors.
  if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error("closing the update"));
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(os_error("replacing " + path_));
  committed_ = true;
  return {};
}

// Racing a commit does no harm: either the rename comes first and this finds no file, or the
// removal does and the rename fails.
void remove_unfinished_replacements() noexcept {
  for (auto& slot : slots)
    if (slot.state.load() == ReplacementSlot::kLive) ::unlink(slot.temp);
}

void remove_stale_replacements(const std::string& path) {
  if (path.empty()) return;
  const auto names = temp_names(path);
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(names.folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_temp_name(entry->d_name, names.prefix)) continue;
    const Fd file(::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A running download holds its file locked.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

}  // namespace zolt::platform::updater
