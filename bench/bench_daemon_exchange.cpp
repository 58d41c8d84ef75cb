// The daemon exchange, and the JSON text the page receives, against a direct socket loop doing the
// same request on the same server. The cases take turns round by round, so a load on the machine
// weighs on each alike; each figure is the median of its rounds. All of it under the program's own
// allocator setting, which decides what a big block costs.
#include "bridge/daemon_proxy.hpp"
#include "platform/allocator.hpp"
#include "platform/json_text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
  void set_body(std::string body) {
    std::lock_guard lock(mutex_);
    response_ = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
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

const char kRequest[] =
    "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
    "Content-Length: 0\r\n\r\n";

// The floor: connect, send, receive straight into one growing buffer until the end, close;
// nothing checked or decoded.
std::size_t direct_socket_loop(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
  std::string received;
  std::size_t size = 0;
  for (;;) {
    if (received.size() - size < 64 * 1024) {
      received.resize(size);
      const std::size_t grown = std::max(received.size() * 2, size + 64 * 1024);
      received.resize_and_overwrite(grown, [](char*, std::size_t n) { return n; });
    }
    const ssize_t n = ::recv(fd, received.data() + size, received.size() - size, 0);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  received.resize(size);
  return received.size();
}

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::function<void()> call;
  std::vector<double> microseconds;  // per call, one figure a round
};

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Each round runs every case for the same number of calls, in an order that turns round by round.
void run_interleaved(std::vector<Case>& cases, int rounds, int calls) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[(k + static_cast<std::size_t>(round)) % cases.size()];
      const auto start = Clock::now();
      for (int i = 0; i < calls; ++i) c.call();
      const std::chrono::duration<double, std::micro> took = Clock::now() - start;
      c.microseconds.push_back(took.count() / calls);
    }
  }
}

std::string json_like_body(std::size_t size) {
  const std::string unit =
      "{\"day\":\"2026-01-01\",\"note\":\"caf\xc3\xa9 \xe2\x80\x94 shipped \\\"it\\\"\",\"minutes\":125},\n";
  std::string body;
  while (body.size() + unit.size() <= size) body += unit;
  body.append(size - body.size(), ' ');
  return body;
}

}  // namespace

int main() {
  zolt::platform::set_up_allocator();
  FixedServer server;
  zolt::bridge::DaemonLink link;
  link.address = "127.0.0.1:" + std::to_string(server.port());
  const zolt::bridge::DaemonRequest request{"GET", "/status", std::nullopt};
  auto exchange = [&] {
    auto response = zolt::bridge::daemon_exchange(request, link);
    if (!response) {
      std::fprintf(stderr, "daemon_exchange: %s\n", response.error().c_str());
      std::exit(1);
    }
    return std::move(*response);
  };
  volatile std::size_t sink = 0;

  struct Body {
    const char* label;
    std::string text;
    int calls;
  };
  const std::vector<Body> bodies = {{"1 KiB", std::string(1 << 10, 'z'), 200},
                                    {"1 MiB", std::string(1 << 20, 'z'), 10},
                                    {"1 MiB JSON", json_like_body(1 << 20), 10}};
  auto cases_for = [&](const zolt::Json& answer) {
    return std::vector<Case>{
        {"floor", [&] { sink = sink + direct_socket_loop(server.port()); }, {}},
        {"exchange", [&] { sink = sink + exchange().body.size(); }, {}},
        {"JSON text", [&] { sink = sink + zolt::platform::to_json_text(answer).size(); }, {}},
        {"both", [&] { sink = sink + zolt::platform::to_json_text(zolt::bridge::to_json(exchange())).size(); }, {}},
    };
  };
  // Every size once first: the heap grows to what the biggest needs, and no case pays for growing
  // it.
  for (const auto& body : bodies) {
    server.set_body(body.text);
    const zolt::Json answer = zolt::bridge::to_json(exchange());
    auto cases = cases_for(answer);
    run_interleaved(cases, 3, 1);
  }
  std::printf("%-11s %11s %11s %11s %11s   %s\n", "body", "floor us", "exchange", "JSON text", "both",
              "ratios to the floor");
  for (const auto& body : bodies) {
    server.set_body(body.text);
    const zolt::Json answer = zolt::bridge::to_json(exchange());
    auto cases = cases_for(answer);
    run_interleaved(cases, 21, body.calls);
    const double floor = median(cases[0].microseconds), ours = median(cases[1].microseconds),
                 text = median(cases[2].microseconds), both = median(cases[3].microseconds);
    std::printf("%-11s %11.1f %11.1f %11.1f %11.1f   exchange %.2fx, JSON text %.2fx, both %.2fx\n", body.label, floor,
                ours, text, both, ours / floor, text / floor, both / floor);
  }
  std::printf("goal: exchange plus JSON text within 2x of the direct socket loop at 1 MiB\n");
  return 0;
}
