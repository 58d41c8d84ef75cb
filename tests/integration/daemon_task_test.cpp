/*
 * Tests run_daemon_task and the start_daemon command against a systemctl script placed in a
 * temporary directory that is the whole PATH. The script logs its arguments and where its stdin
 * points, then runs the shell snippet each case gives for the "cat" query and the "start" step.
 * The tests check the answer chosen from the two exit codes, which steps ran, that stdin is
 * /dev/null, and that no descriptor or child process is left behind.
 */
#include "bridge/daemon_task.hpp"
#include "support/bridge_support.hpp"
#include "support/loopback_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

namespace zolt::bridge {
namespace {

// A stand-in service manager on PATH that logs each call; what it does per step is the test's.
class DaemonTask : public ::testing::Test {
 protected:
  // $1 is --user, so $2 names the step; every call appends one log line before its step runs.
  void install(const std::string& on_query, const std::string& on_start) {
    bin.write_script("systemctl", "#!/bin/sh\n"
                                  "echo \"$@ stdin=$(/bin/readlink /proc/self/fd/0)\" >> \"$0.log\"\n"
                                  "case \"$2\" in\n"
                                  "  cat) " + on_query + " ;;\n"
                                  "  start) " + on_start + " ;;\n"
                                  "esac\n");
  }
  std::vector<std::string> calls() {
    std::ifstream in(bin.path() / "systemctl.log");
    std::vector<std::string> lines;
    // The stdin part is cut off so calls compare on arguments alone.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(" stdin=")));
    return lines;
  }
  // The first logged line is always the query.
  std::string query_stdin() {
    std::ifstream in(bin.path() / "systemctl.log");
    std::string line;
    std::getline(in, line);
    return line.substr(line.find(" stdin=") + 7);
  }

  testing::TempDir bin;
  testing::ScopedEnv path{"PATH", bin.path().string()};
};

const std::string kQuery = "--user cat zoltmarigold-daemon.service";
const std::string kStart = "--user start zoltmarigold-daemon.service";

TEST_F(DaemonTask, AnswersFromTheTwoExitCodes) {
  struct Case {
    std::string on_query, on_start, answer;
    std::vector<std::string> calls;
  };
  // A failed query means not installed, and start never runs. A failed start gives the
  // could-not-start message. A script that deletes itself cannot be run for start, so its error
  // comes from exec. A query killed by a signal counts as not installed.
  const std::vector<Case> cases = {
      {"exit 1", "exit 0", std::string(kNotInstalled), {kQuery}},
      {"echo unit; echo oops >&2; exit 0", "exit 5", "Task Scheduler could not start the zolt daemon", {kQuery, kStart}},
      {"echo unit; exit 0", "exit 0", "success", {kQuery, kStart}},
      {"/bin/rm \"$0\"; exit 0", "exit 0", "Task Scheduler failed: No such file or directory", {kQuery}},
      {"kill -9 $$", "exit 0", std::string(kNotInstalled), {kQuery}},
      // More output than a pipe holds, on both streams: read while the child runs.
      {"/usr/bin/head -c 300000 /dev/zero; /usr/bin/head -c 300000 /dev/zero >&2; exit 0", "exit 0", "success",
       {kQuery, kStart}},
  };
  for (const auto& c : cases) {
    install(c.on_query, c.on_start);
    std::filesystem::remove(bin.path() / "systemctl.log");
    const auto before = testing::open_fd_count();
    const auto outcome = run_daemon_task();
    EXPECT_EQ(outcome ? "success" : outcome.error(), c.answer) << c.on_query;
    EXPECT_EQ(calls(), c.calls) << c.on_query;
    EXPECT_EQ(query_stdin(), "/dev/null");
    EXPECT_EQ(testing::open_fd_count(), before);
    // With WNOHANG, waitpid(-1) returns -1 only when no child remains, so a zombie or running
    // child fails the check.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
  }
}

TEST_F(DaemonTask, MissingProgramIsNotInstalled) {
  const auto outcome = run_daemon_task();
  EXPECT_EQ(outcome ? "success" : outcome.error(), kNotInstalled);
}

// The payload is ignored: raw bytes and a force flag both run the task; success answers null, and
// a failed start answers the same message as run_daemon_task.
TEST_F(DaemonTask, CommandAnswersOnceFromTheBlockingPool) {
  testing::Answers answers;
  {
    testing::ThreadedApp app;
    install("exit 0", "exit 0");
    auto ok = testing::invocation("start_daemon", platform::RawBytes{1, 2}, answers);
    ASSERT_TRUE(handle_invoke(app, ok));
  }
  {
    testing::ThreadedApp app;
    install("exit 0", "exit 1");
    auto refused = testing::invocation("start_daemon", Json{{"force", true}}, answers);
    ASSERT_TRUE(handle_invoke(app, refused));
  }
  const auto got = answers.wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Result<Json>(nullptr));
  EXPECT_EQ(got[1], Result<Json>(fail("Task Scheduler could not start the zolt daemon")));
}

}  // namespace
}  // namespace zolt::bridge
