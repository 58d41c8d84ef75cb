// The daemon exchange against a bare socket loop doing the same request on the same server.
#include "bridge/daemon_proxy.hpp"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace {

// Answers one connection at a time with a fixed response, then closes it.
class FixedServer {
 public:
  FixedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len);
    ::listen(fd_, 128);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FixedServer() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  void set_body_size(std::size_t size) {
    std::lock_guard lock(mutex_);
    response_ = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + std::string(size, 'z');
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    char buf[4096];
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string got;
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      std::lock_guard lock(mutex_);
      std::string_view rest = response_;
      while (!rest.empty()) {
        const ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(c);
    }
  }
  int fd_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string response_;
  std::thread thread_;
};

FixedServer& server() {
  static FixedServer s;
  return s;
}

const char kRequest[] =
    "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
    "Content-Length: 0\r\n\r\n";

// The floor: connect, send, read to the end, close; nothing checked or decoded.
std::size_t bare_exchange(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
  std::string received;
  char chunk[64 * 1024];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return received.size();
}

void BM_BareSocketLoop(benchmark::State& state) {
  server().set_body_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bare_exchange(server().port()));
}

void BM_DaemonExchange(benchmark::State& state) {
  server().set_body_size(static_cast<std::size_t>(state.range(0)));
  zolt::bridge::DaemonLink link;
  link.address = "127.0.0.1:" + std::to_string(server().port());
  const zolt::bridge::DaemonRequest request{"GET", "/status", std::nullopt};
  for (auto _ : state) {
    auto response = zolt::bridge::daemon_exchange(request, link);
    if (!response) state.SkipWithError(response.error().c_str());
    benchmark::DoNotOptimize(response);
  }
}

BENCHMARK(BM_BareSocketLoop)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DaemonExchange)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the run.
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    for (const char* size : {"1024", "1048576"}) {
      const auto floor = times_.find(std::string("BM_BareSocketLoop/") + size);
      const auto ours = times_.find(std::string("BM_DaemonExchange/") + size);
      if (floor == times_.end() || ours == times_.end()) continue;
      std::printf("daemon_exchange / bare socket loop, %s-byte body: %.3fx (goal: within 1.1x)\n", size,
                  ours->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
