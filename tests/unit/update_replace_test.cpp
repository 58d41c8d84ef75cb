// The package file beside the program: written under a lock, swept only when it was left behind.
#include "platform/updater/replace_file.hpp"
#include "platform/fd.hpp"
#include "support/bridge_support.hpp"
#include "support/syscall_probe.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

namespace zolt::platform::updater {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::ranges::sort(names);
  return names;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StaleReplacements, OnlyFilesNamedAsLeftByACutDownloadAndUnlockedGo) {
  testing::TempDir dir;
  const fs::path program = dir.write("zolt-tray", "old program");
  const std::vector<std::string> gone = {".zolt-tray.update-a1B2c3", ".zolt-tray.update-ZZZZZZ"};
  const std::vector<std::string> kept = {
      ".zolt-tray.update-a1B2c",       ".zolt-tray.update-a1B2c3d", ".zolt-tray.update-a1B2c3d4e5f6",
      ".zolt-tray.update-a1B2c3.part", ".zolt-tray.update-a1B2c3~", ".zolt-tray.update-a1B2_3",
      ".zolt-tray.update-",            ".other.update-a1B2c3",      "zolt-tray.update-a1B2c3",
      ".zolt-tray.update-folder",      ".zolt-tray.update-link00",
  };
  for (const auto& name : gone) dir.write(name, "partial");
  for (const auto& name : kept) {
    if (name.ends_with("folder"))
      fs::create_directory(dir.path() / name);
    else if (name.ends_with("link00"))
      fs::create_symlink(dir.write("elsewhere", "not ours"), dir.path() / name);
    else
      dir.write(name, "partial");
  }
  // A download in progress, in this process or another.
  auto running = ReplacementFile::create(program.string());
  ASSERT_TRUE(running) << running.error();

  remove_stale_replacements(program.string());

  const auto left = entries(dir.path());
  for (const auto& name : gone) EXPECT_EQ(std::ranges::count(left, name), 0) << name;
  for (const auto& name : kept) EXPECT_EQ(std::ranges::count(left, name), 1) << name;
  EXPECT_EQ(left.size(), kept.size() + 3) << "the program, the file it links to and the running download stay";
}

// Another instance starting up sweeps the folder just as this one has created its file but not
// yet locked it: the sweep has removed the file already, or has it locked and is about to.
TEST(ReplacementFile, ASweepBetweenCreatingAndLockingTheFileCannotTakeIt) {
  for (const bool sweep_done : {true, false}) {
    testing::TempDir dir;
    const fs::path program = dir.write("zolt-tray", "old program");
    Fd swept;
    fs::path swept_name;
    testing::before_next_flock([&](int fd) {
      if (sweep_done) return remove_stale_replacements(program.string());
      swept_name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
      swept = Fd(::open(swept_name.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(swept.get(), LOCK_EX | LOCK_NB), 0);
    });
    auto file = ReplacementFile::create(program.string());
    if (!sweep_done) {
      fs::remove(swept_name);
      swept.reset();
    }
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write(bytes_of("new program")));
    const auto committed = file->commit();
    ASSERT_TRUE(committed) << committed.error() << (sweep_done ? ", swept before" : ", swept at") << " the lock";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zolt-tray"});
    std::ifstream in(program, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new program");
  }
}

// Another instance starting up sweeps the folder while this one puts its finished file in place:
// the whole sweep just before the rename, or a sweep that opened the file under its temporary
// name before the commit and locks it after, when it has the program's name.
TEST(ReplacementFile, ASweepDuringTheCommitLeavesTheFinishedFileInPlace) {
  for (const bool lock_after_commit : {false, true}) {
    const char* when = lock_after_commit ? "opened before the commit, locked after it" : "just before the rename";
    testing::TempDir dir;
    const fs::path program = dir.write("zolt-tray", "old program");
    auto file = ReplacementFile::create(program.string());
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write(bytes_of("new program")));
    Status committed;
    if (!lock_after_commit) {
      bool swept = false;
      testing::before_next_rename([&](const char*, const char*) {
        remove_stale_replacements(program.string());
        swept = true;
      });
      committed = file->commit();
      EXPECT_TRUE(swept);
    } else {
      std::promise<void> opened, done;
      std::thread sweep([&, until_done = done.get_future()] {
        testing::after_next_fstat([&](int) {
          opened.set_value();
          until_done.wait();
        });
        remove_stale_replacements(program.string());
      });
      opened.get_future().wait();
      committed = file->commit();
      done.set_value();
      sweep.join();
    }
    ASSERT_TRUE(committed) << committed.error() << ", swept " << when;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zolt-tray"}) << when;
    EXPECT_EQ(contents(program), "new program") << when;
  }
}

// A crash or a power cut right after the rename must not leave a truncated program under its
// name: the new file is flushed to the disk before it takes the name.
TEST(ReplacementFile, TheNewProgramReachesTheDiskBeforeItTakesItsName) {
  testing::TempDir dir;
  const fs::path program = dir.write("zolt-tray", "old program");
  auto file = ReplacementFile::create(program.string());
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write(bytes_of("new program")));
  const auto inode = [](int result, const struct stat& st) { return result == 0 ? std::to_string(st.st_ino) : "?"; };
  std::vector<std::string> calls;
  testing::after_next_fsync([&](int fd) {
    struct stat st {};
    calls.push_back("fsync " + inode(::fstat(fd, &st), st));
  });
  testing::before_next_rename([&](const char* from, const char*) {
    struct stat st {};
    calls.push_back("rename " + inode(::lstat(from, &st), st));
  });
  const Status committed = file->commit();
  testing::after_next_fsync(nullptr);
  testing::before_next_rename(nullptr);
  ASSERT_TRUE(committed) << committed.error();
  struct stat st {};
  const std::string now = inode(::lstat(program.c_str(), &st), st);
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + now, "rename " + now}));
  EXPECT_EQ(contents(program), "new program");
}

// Commits one after another while the start-up of another instance sweeps the folder over and
// over: every one of them lands.
TEST(ReplacementFile, EveryCommitLandsWhileSweepsRunOverAndOver) {
  constexpr int kCommits = 300;
  testing::TempDir dir;
  const fs::path program = dir.write("zolt-tray", "old program");
  int lost = 0;
  std::string first_error;
  {
    const std::jthread sweeper([&](std::stop_token stop) {
      while (!stop.stop_requested()) remove_stale_replacements(program.string());
    });
    for (int i = 0; i < kCommits; ++i) {
      auto file = ReplacementFile::create(program.string());
      ASSERT_TRUE(file) << file.error();
      ASSERT_TRUE(file->write(bytes_of("program " + std::to_string(i))));
      if (auto committed = file->commit(); !committed && lost++ == 0) first_error = committed.error();
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kCommits << ", the first: " << first_error;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zolt-tray"});
  EXPECT_EQ(contents(program), "program " + std::to_string(kCommits - 1));
}

}  // namespace
}  // namespace zolt::platform::updater
