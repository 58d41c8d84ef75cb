// Child processes on POSIX: found by PATH, started without a shell, given only their standard
// streams, always reaped.
#include "platform/fd.hpp"
#include "platform/platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

// The parent's environment, passed to every child unchanged.
extern char** environ;

namespace zolt::platform {

namespace {

std::unexpected<std::string> os_error(int code) { return fail(std::strerror(code)); }

// Both ends are Fd objects, so whatever is not reset by hand is closed when the Pipe goes away.
struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  // Close-on-exec, so a child started meanwhile from another thread cannot hold our write end open.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Owns one posix_spawn action list: initialised on construction and destroyed with the object,
// never copied.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Libraries may open descriptors without close-on-exec: the child gets its standard streams only.
Result<pid_t> start(const std::string& program, const std::vector<std::string>& args, FileActions& actions) {
  // This action is added after the caller's open and dup2 actions, so the pipes already sit on
  // descriptors 1 and 2 when everything above them is closed.
  if (const int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1); error != 0)
    return os_error(error);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // argv[0] is the program name as given, and the list ends with a null pointer; the const_casts
  // only meet posix_spawnp's char* signature.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for the program and returns an error number instead of setting
  // errno.
  if (const int error = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ); error != 0)
    return os_error(error);
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  // waitpid is retried after signal interruptions until the child is reaped.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return os_error(errno);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal maps like a shell exit code: signal 9 gives 137.
  return 128 + WTERMSIG(status);
}

// Reads both pipes until each reports its end, throwing the bytes away.
void drain(Fd& out, Fd& err) {
  std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
  std::array<char, 4096> scratch;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Any poll error other than an interruption stops draining, leaving the rest unread.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      // Readiness includes hang-up, where read returns 0 and the entry is retired below.
      const ssize_t n = ::read(p.fd, scratch.data(), scratch.size());
      if (n < 0 && errno == EINTR) continue;
      // An end of stream or a read error sets the entry to -1, which poll then ignores and the
      // outer loop counts as finished.
      if (n <= 0) p.fd = -1;
    }
  }
}

}  // namespace

Result<int> run_process_capture(const std::string& program, const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
  auto pid = start(program, args, actions);
  // The parent's write ends must be closed, or the pipes never report their end and drain would
  // block for good.
  out->write.reset();
  err->write.reset();
  if (!pid) return fail(pid.error());
  // Draining before waiting keeps the child from blocking on a full pipe while the parent waits
  // for it to exit.
  drain(out->read, err->read);
  return wait_for(*pid);
}

Result<int> run_process_inherit(const std::string& program, const std::vector<std::string>& args) {
  FileActions actions;
  auto pid = start(program, args, actions);
  if (!pid) return fail(pid.error());
  return wait_for(*pid);
}

Status spawn_process(const std::string& program, const std::vector<std::string>& args) {
  FileActions actions;
  auto pid = start(program, args, actions);
  if (!pid) return fail(pid.error());
  // A detached thread reaps the child so it does not stay a zombie; the pid is copied into the
  // thread.
  std::thread([child = *pid] { (void)wait_for(child); }).detach();
  return {};
}

}  // namespace zolt::platform
