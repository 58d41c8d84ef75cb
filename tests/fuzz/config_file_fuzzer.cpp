// The reader of the daemon's config.json, through both of its readers: the shortcut is always
// usable text, the token reader fails exactly when the shortcut reader falls back for a file it
// cannot read, and what it finds reaches the page as JSON.
#include "bridge/quick_commands.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "shell/config_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zolt;

namespace {

// A data folder of this run's own, removed when the run ends.
struct DataFolder {
  std::filesystem::path path;
  DataFolder() {
    char pattern[] = "/tmp/zolt-fuzz-config-XXXXXX";
    fuzz::check(::mkdtemp(pattern) != nullptr, "a temporary folder can be made");
    path = pattern;
    ::setenv("ZOLT_DATA_DIR", pattern, 1);
  }
  ~DataFolder() { std::filesystem::remove_all(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DataFolder folder;
  std::ofstream(folder.path / "config.json", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const std::string shortcut = shell::read_tray_shortcut();
  fuzz::check(platform::is_valid_utf8(shortcut), "the shortcut is valid UTF-8");
  fuzz::check(!platform::trim_unicode_white_space(shortcut).empty(), "the shortcut is never blank");

  const auto token = bridge::read_daemon_token();
  if (!token) {
    fuzz::check(shortcut == shell::kDefaultShortcut, "an unreadable file gives the default shortcut");
    return 0;
  }
  fuzz::check(token->config_found, "a file that is there is found");
  if (token->token) fuzz::check(platform::is_valid_utf8(*token->token), "the token is valid UTF-8");
  fuzz::check(!bridge::to_json(*token).dump().empty(), "the answer serialises");
  return 0;
}
