/*
 * Finds the data folder and reads tray_shortcut from its config.json. Any failure to read it gives
 * kDefaultShortcut.
 */
#include "shell/config_file.hpp"

#include "platform/utf8.hpp"

namespace zolt::shell {

std::string data_dir() {
  // A set but empty ZOLT_DATA_DIR is ignored. After it, HOME wins over USERPROFILE, and with
  // neither set the base stays empty.
  if (auto dir = platform::read_env("ZOLT_DATA_DIR"); dir && !dir->empty()) return *dir;
  std::string base;
  if (auto home = platform::read_env("HOME"))
    base = *home;
  else if (auto profile = platform::read_env("USERPROFILE"))
    base = *profile;
  return platform::join_path(base, ".zoltmarigold");
}

std::string config_file_path() { return platform::join_path(data_dir(), "config.json"); }

std::string read_tray_shortcut() {
  auto text = platform::read_text_file(config_file_path(), kMaxConfigFileBytes);
  if (!text) return std::string(kDefaultShortcut);
  auto value = platform::parse_json(*text, kMaxConfigFileDepth);
  if (!value || !value->is_object()) return std::string(kDefaultShortcut);
  auto member = value->find("tray_shortcut");
  if (member == value->end() || !member->is_string()) return std::string(kDefaultShortcut);
  const auto& shortcut = member->get_ref<const std::string&>();
  if (platform::trim_unicode_white_space(shortcut).empty()) return std::string(kDefaultShortcut);
  // The setting is returned as written; the trim only decides whether it is blank.
  return shortcut;
}

}  // namespace zolt::shell
