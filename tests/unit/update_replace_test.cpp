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
