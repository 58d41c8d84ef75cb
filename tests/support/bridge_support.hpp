#pragma once
// Helpers for the command tests: temporary folders, environment overrides, answer capture and
// a fake shell whose blocking pool runs each task on a thread of its own.
#include "bridge/dispatcher.hpp"
#include "support/fake_app.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zolt::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zolt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::filesystem::path write_script(const std::string& name, std::string_view text) const {
    const auto file = write(name, text);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A config.json of exactly size bytes holding members (JSON object members, comma-separated).
inline std::string config_of_size(const std::string& members, std::size_t size) {
  std::string text = "{" + members + ",\"pad\":\"";
  text.append(size - text.size() - 2, ' ');
  return text + "\"}";
}

// A config.json holding members whose arrays and objects nest depth levels deep, its own object
// counted.
inline std::string config_of_depth(const std::string& members, std::size_t depth) {
  return "{" + members + ",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Sets (or with nullopt removes) a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs read on a thread of its own. A read that still waits after a generous while fails the test;
// a writer that comes and goes then releases it from the FIFO.
template <class F>
auto without_blocking_on(const std::filesystem::path& fifo, F read) {
  auto outcome = std::async(std::launch::async, read);
  if (outcome.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "the read blocked on " << fifo;
    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  }
  return outcome.get();
}

// Collects the answers of one or more invocations, from any thread.
class Answers {
 public:
  platform::Responder responder() {
    return platform::Responder([this](Result<Json> answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      changed_.notify_all();
    });
  }
  // Waits until count answers have arrived (or a generous limit has passed).
  std::vector<Result<Json>> wait(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
    return answers_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result<Json>> answers_;
};

inline platform::Invocation invocation(std::string command, std::variant<Json, platform::RawBytes> payload,
                                       Answers& answers) {
  return platform::Invocation{std::move(command), std::move(payload), answers.responder()};
}

// The one answer to a command that answers within the call.
inline Result<Json> invoke_now(platform::App& app, const std::string& command,
                               std::variant<Json, platform::RawBytes> payload = Json::object()) {
  Answers answers;
  auto call = invocation(command, std::move(payload), answers);
  if (!bridge::handle_invoke(app, call)) return fail("not handled");
  auto got = answers.wait(1, std::chrono::seconds(0));
  if (got.size() != 1) return fail("answered " + std::to_string(got.size()) + " times");
  return got.front();
}

class ThreadedApp : public FakeApp {
 public:
  ~ThreadedApp() override {
    std::lock_guard lock(threads_mutex_);
    for (auto& t : threads_) t.join();
  }
  void spawn_blocking_task(std::function<void(std::uint64_t)> task) override {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back(std::move(task), ++ids_);
  }

 private:
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::uint64_t ids_ = 0;
};

}  // namespace zolt::testing
