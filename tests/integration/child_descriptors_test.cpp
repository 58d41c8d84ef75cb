// What the programs this one starts inherit while a package download is being written: a browser
// or service manager holding the download file would keep its lock and its disk space.
#include "bridge/daemon_task.hpp"
#include "bridge/quick_commands.hpp"
#include "platform/updater/replace_file.hpp"
#include "support/bridge_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <map>

namespace zolt {
namespace {

namespace fs = std::filesystem;

// The descriptors of the shell that ran script, as its listing recorded them, less the one the
// shell reads the script from.
std::map<int, std::string> recorded_descriptors(const fs::path& script, const fs::path& listing) {
  std::map<int, std::string> fds;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto name_start = line.rfind(' ', arrow - 1) + 1;
    const std::string target = line.substr(arrow + 4);
    if (target != script.string()) fds[std::stoi(line.substr(name_start, arrow - name_start))] = target;
  }
  return fds;
}

// The descriptor numbers, each with its target.
std::string numbers(const std::map<int, std::string>& fds) {
  std::string out;
  for (const auto& [fd, target] : fds) out += std::to_string(fd) + (fd > 2 ? " -> " + target : "") + "; ";
  return out;
}

class ChildDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    program = work.write("zolt-tray", "old program");
    auto file = platform::updater::ReplacementFile::create(program.string());
    ASSERT_TRUE(file) << file.error();
    download.emplace(std::move(*file));
    // As a library may open one: without close-on-exec.
    library_fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(library_fd, 0);
  }
  void TearDown() override { ::close(library_fd); }

  // A stand-in on PATH that lists its descriptors into {name}.fds.{second argument or "open"}.
  fs::path stand_in(const std::string& name) {
    // In a subshell: the shell itself would otherwise keep its standard output aside for the redirection.
    return bin.write_script(name, "#!/bin/sh\n(/bin/ls -l /proc/$$/fd) > \"$0.tmp.$$\"\n"
                                  "/bin/mv \"$0.tmp.$$\" \"$0.fds.${2:-open}\"\n");
  }
  std::map<int, std::string> wait_for_listing(const fs::path& script, const std::string& step) {
    const fs::path listing = script.string() + ".fds." + step;
    for (int i = 0; i < 1000 && !fs::exists(listing); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(listing)) << "the stand-in did not run: " << script;
    return recorded_descriptors(script, listing);
  }

  testing::TempDir work, bin;
  testing::ScopedEnv path{"PATH", bin.path().string()};
  fs::path program;
  std::optional<platform::updater::ReplacementFile> download;
  int library_fd = -1;
};

TEST_F(ChildDescriptors, TheBrowserOpenerAndTheServiceManagerGetOnlyTheirStandardStreams) {
  const auto opener = stand_in("xdg-open");
  const auto manager = stand_in("systemctl");
  ASSERT_TRUE(bridge::open_external("https://example.com/x"));
  EXPECT_EQ(numbers(wait_for_listing(opener, "open")), "0; 1; 2; ");

  const auto started = bridge::run_daemon_task();
  ASSERT_TRUE(started) << started.error();
  const auto query = wait_for_listing(manager, "cat");
  EXPECT_EQ(numbers(query), "0; 1; 2; ");
  EXPECT_EQ(query.at(0), "/dev/null");
  EXPECT_EQ(numbers(wait_for_listing(manager, "start")), "0; 1; 2; ");
}

// Also a child started by a path that keeps every descriptor it may keep, as some libraries'.
TEST_F(ChildDescriptors, TheDownloadFileIsClosedOnExec) {
  const fs::path listing = work.path() / "listing";
  ASSERT_EQ(std::system(("/bin/ls -l /proc/$$/fd > " + listing.string()).c_str()), 0);
  const auto fds = recorded_descriptors({}, listing);
  EXPECT_TRUE(fds.contains(library_fd)) << "the listing shows what the child inherited";
  for (const auto& [fd, target] : fds)
    EXPECT_EQ(target.find(".zolt-tray.update-"), std::string::npos) << "descriptor " << fd << " -> " << target;
}

}  // namespace
}  // namespace zolt
