/*
 * Tests the shell config helpers with the environment set case by case. data_dir takes
 * ZOLT_DATA_DIR, then HOME, then USERPROFILE, following the rules in the table. An empty or
 * non-UTF-8 ZOLT_DATA_DIR falls through to HOME, while an empty HOME yields a relative
 * ".zoltmarigold". config_file_path puts config.json inside that folder, and read_tray_shortcut
 * returns the stored value or kDefaultShortcut whenever the file is missing, unreadable,
 * malformed, too large or too deep, or the value is not a non-blank string.
 */
#include "shell/config_file.hpp"
#include "support/bridge_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace zolt::shell {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A path containing an invalid UTF-8 sequence, used to show which variables are skipped when they
// are not UTF-8.
const std::string kBadUtf8 = "/tmp/\xC3\x28";

// nullopt means the variable is unset; "nothing set" relies on this.
struct DirCase {
  const char* name;
  std::optional<std::string> data_dir, home, profile;
  std::string expected;
};

TEST(DataDir, FollowsTheEnvironmentInOrder) {
  // A trailing slash on HOME is not doubled, giving /home/u/.zoltmarigold. An empty HOME stops the
  // search without consulting USERPROFILE, while an invalid HOME moves on to it. When nothing is
  // usable, the result is the relative folder name alone.
  const DirCase cases[] = {
      {"data dir as set", "/z/data", "/home/u", "/p", "/z/data"},
      {"data dir kept untrimmed and relative", " rel/dir/ ", "/home/u", std::nullopt, " rel/dir/ "},
      {"one space is not empty", " ", "/home/u", std::nullopt, " "},
      {"empty data dir falls to home", "", "/home/u", std::nullopt, "/home/u/.zoltmarigold"},
      {"invalid UTF-8 data dir falls to home", kBadUtf8, "/home/u", std::nullopt, "/home/u/.zoltmarigold"},
      {"home with a trailing slash", std::nullopt, "/home/u/", "/p", "/home/u/.zoltmarigold"},
      {"empty home wins over profile", std::nullopt, "", "/p", ".zoltmarigold"},
      {"invalid UTF-8 home falls to profile", std::nullopt, kBadUtf8, "/p", "/p/.zoltmarigold"},
      {"no home: profile", std::nullopt, std::nullopt, "/p", "/p/.zoltmarigold"},
      {"empty profile", std::nullopt, std::nullopt, "", ".zoltmarigold"},
      {"nothing usable", std::nullopt, kBadUtf8, kBadUtf8, ".zoltmarigold"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, ".zoltmarigold"},
  };
  for (const auto& c : cases) {
    // All three variables are set together so that each case fully controls which of them exist.
    ScopedEnv data("ZOLT_DATA_DIR", c.data_dir), home("HOME", c.home), profile("USERPROFILE", c.profile);
    EXPECT_EQ(data_dir(), c.expected) << c.name;
  }
}

TEST(DataDir, ConfigFileIsJoinedWithoutADoubledSeparator) {
  // With or without the trailing slash, the joined path has exactly one separator before
  // config.json.
  for (const char* dir : {"/z/data/", "/z/data"}) {
    ScopedEnv data("ZOLT_DATA_DIR", dir);
    EXPECT_EQ(config_file_path(), "/z/data/config.json");
  }
}

struct FileCase {
  const char* name;
  // bytes holds the exact file content to write.
  std::optional<std::string> bytes;  // none: no file
  std::string expected;
};

TEST(ReadTrayShortcut, GivesTheSettingOrTheDefault) {
  const std::string d = "CmdOrCtrl+Shift+N";
  // Only JSON white space (space, tab, CR, LF) may surround the document, so a form feed, a
  // byte-order mark, trailing text or a second value gives the default. The value is not checked
  // as a shortcut ("Ctrl+" is returned as is) and is not trimmed. A value that is blank even in
  // Unicode terms gives the default, while a Unicode blank before a key is kept.
  const FileCase cases[] = {
      {"no file", std::nullopt, d},
      {"empty file", "", d},
      {"the setting", R"({"tray_shortcut":"Ctrl+Alt+K"})", "Ctrl+Alt+K"},
      {"spaces kept", R"({"tray_shortcut":" Ctrl+Alt+K "})", " Ctrl+Alt+K "},
      {"unparsable text returned as is", R"({"tray_shortcut":"Ctrl+"})", "Ctrl+"},
      {"other members beside it", R"({"daemon_token":"t","x":[1],"tray_shortcut":"F9","y":null})", "F9"},
      {"surrounding JSON white space", " \t\r\n{\"tray_shortcut\":\"F9\"}\n\r\t ", "F9"},
      {"byte-order mark", "\xEF\xBB\xBF{\"tray_shortcut\":\"F9\"}", d},
      {"trailing garbage", R"({"tray_shortcut":"F9"} x)", d},
      {"second value", R"({"tray_shortcut":"F9"}{})", d},
      {"form feed after the value", "{\"tray_shortcut\":\"F9\"}\f", d},
      {"invalid JSON", R"({"tray_shortcut":"F9",})", d},
      {"not UTF-8", "{\"tray_shortcut\":\"F9\xFF\"}", d},
      {"array", R"(["tray_shortcut","F9"])", d},
      {"null", "null", d},
      {"lone string", R"("F9")", d},
      {"nested member", R"({"settings":{"tray_shortcut":"F9"}})", d},
      {"wrong case", R"({"Tray_Shortcut":"F9"})", d},
      {"blank", R"({"tray_shortcut":"   "})", d},
      {"empty", R"({"tray_shortcut":""})", d},
      {"Unicode blanks only", "{\"tray_shortcut\":\"\\u3000\\u00a0\\t\\u2028\"}", d},
      {"Unicode blanks around a key", "{\"tray_shortcut\":\"\\u3000F9\"}", "\xE3\x80\x80" "F9"},
      {"number", R"({"tray_shortcut":5})", d},
      {"true", R"({"tray_shortcut":true})", d},
      {"null member", R"({"tray_shortcut":null})", d},
      {"object member", R"({"tray_shortcut":{"key":"F9"}})", d},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, so a file left by an earlier case cannot leak into the next.
    TempDir dir;
    ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
    if (c.bytes) dir.write("config.json", *c.bytes);
    EXPECT_EQ(read_tray_shortcut(), c.expected) << c.name;
  }
}

// Far bigger or deeper than any real config.json: refused rather than read and parsed whole.
TEST(ReadTrayShortcut, AFileTooLargeOrTooDeepGivesTheDefault) {
  const std::string d(kDefaultShortcut), member = R"("tray_shortcut":"F9")";
  // Both limits are inclusive. Brackets inside strings do not count toward the depth, and an
  // escaped quote keeps a string open. An escaped backslash, however, closes the string, so the
  // nesting after it counts and one level over gives the default.
  const FileCase cases[] = {
      {"as large as allowed", testing::config_of_size(member, kMaxConfigFileBytes), "F9"},
      {"one byte larger", testing::config_of_size(member, kMaxConfigFileBytes + 1), d},
      {"ten times larger", testing::config_of_size(member, 10 * kMaxConfigFileBytes), d},
      {"as deep as allowed", testing::config_of_depth(member, kMaxConfigFileDepth), "F9"},
      {"one level deeper", testing::config_of_depth(member, kMaxConfigFileDepth + 1), d},
      {"half a million levels", testing::config_of_depth(member, 500'000), d},
      {"brackets inside strings", "{" + member + R"(,"s":")" + std::string(1000, '[') + "\"}", "F9"},
      {"an escaped quote keeps the string open", "{" + member + R"(,"s":"\")" + std::string(1000, '{') + "\"}", "F9"},
      {"an escaped backslash does not", testing::config_of_depth(member + R"(,"s":"\\")", kMaxConfigFileDepth + 1), d},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
    // Every case here has bytes set, so dereferencing is fine.
    dir.write("config.json", *c.bytes);
    EXPECT_EQ(read_tray_shortcut(), c.expected) << c.name;
  }
}

TEST(ReadTrayShortcut, FolderInPlaceOfTheFileOrNoFolderGivesTheDefault) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "config.json");
  // A folder named config.json and a missing data folder both fall back to the default.
  for (const auto& folder : {dir.path(), dir.path() / "missing"}) {
    ScopedEnv data("ZOLT_DATA_DIR", folder.string());
    EXPECT_EQ(read_tray_shortcut(), kDefaultShortcut);
  }
}

TEST(ReadTrayShortcut, AFifoInPlaceOfTheFileGivesTheDefaultWithoutWaiting) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
  // Reading a FIFO could wait for a writer; instead the default comes back.
  EXPECT_EQ(testing::without_blocking_on(file, read_tray_shortcut), kDefaultShortcut);
}

TEST(ReadTrayShortcut, UnreadableFileGivesTheDefault) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  // With no permission bits set, opening for reading fails for a non-root user.
  std::filesystem::permissions(dir.write("config.json", R"({"tray_shortcut":"F9"})"), std::filesystem::perms::none);
  ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
  EXPECT_EQ(read_tray_shortcut(), kDefaultShortcut);
}

TEST(ReadTrayShortcut, HomeFolderIsUsedWithoutDataDir) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / ".zoltmarigold");
  dir.write(".zoltmarigold/config.json", R"({"tray_shortcut":"Alt+Q"})");
  // ZOLT_DATA_DIR is unset, so the .zoltmarigold folder under HOME is used.
  ScopedEnv data("ZOLT_DATA_DIR", std::nullopt), home("HOME", dir.path().string());
  EXPECT_EQ(read_tray_shortcut(), "Alt+Q");
}

}  // namespace
}  // namespace zolt::shell
