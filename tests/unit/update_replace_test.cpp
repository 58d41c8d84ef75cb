// The package file beside the program: written under a lock, swept only when it was left behind.
#include "platform/updater/replace_file.hpp"
#include "platform/fd.hpp"
#include "support/bridge_support.hpp"
#include "support/syscall_probe.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <filesystem>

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

}  // namespace
}  // namespace zolt::platform::updater
