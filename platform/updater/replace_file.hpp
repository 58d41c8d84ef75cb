#pragma once
// New contents for a path, put in place in one step: written to a temporary file beside it as
// they arrive, then renamed over it.
#include "platform/platform.hpp"

namespace zolt::platform::updater {

struct ReplacementSlot;

// Until commit the path is untouched; dropped without a commit, the temporary file is removed.
class ReplacementFile {
 public:
  // The temporary file beside path.
  static Result<ReplacementFile> create(const std::string& path);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  Status write(std::span<const std::uint8_t> bytes);
  // Makes the new file executable, flushes it and renames it over the path.
  Status commit();

 private:
  ReplacementFile(std::string path, ReplacementSlot* slot, int fd);

  std::string path_;
  std::string temp_;
  ReplacementSlot* slot_ = nullptr;
  int fd_ = -1;
  bool committed_ = false;
};

// Removes the temporary files of every replacement not committed yet, for an end of the process
// that leaves their owners no time to: safe to call from a signal handler. A replacement whose
// file it removed fails to commit.
void remove_unfinished_replacements() noexcept;

// Removes the temporary files that an earlier process left beside path and that no process is
// writing any more.
void remove_stale_replacements(const std::string& path);

}  // namespace zolt::platform::updater
