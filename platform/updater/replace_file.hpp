#pragma once
// New contents for a path, put in place in one step: written to a temporary file beside it as
// they arrive, then renamed over it.
#include "platform/platform.hpp"

namespace zolt::platform::updater {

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
  ReplacementFile(std::string path, std::string temp, int fd);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace zolt::platform::updater
