#pragma once
// A TCP server on 127.0.0.1 for the proxy tests: each accepted connection runs the test's
// handler on a thread of its own, so a handler may stall, trickle or hang up as it likes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zolt::testing {

// Owns its descriptor and closes it on destruction. stopping_ refers to the server's flag, so the
// server must outlive the connection.
class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The request head and as many body bytes as its Content-Length announces.
  std::string read_request() {
    std::string got;
    std::size_t need = std::string::npos;
    char buf[4096];
    // Reads until the head is complete and the announced body has arrived. If the peer closes or
    // recv fails first, it returns whatever arrived.
    while (need == std::string::npos || got.size() < need) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (const auto end = got.find("\r\n\r\n"); need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        // Only the exact spelling "Content-Length: " is recognised, and only inside the head;
        // otherwise the body length is 0.
        if (const auto at = got.find("Content-Length: "); at != std::string::npos && at < end)
          length = std::stoul(got.substr(at + 16));
        // E.g. head ending at index 40 with Content-Length 5: need = 40 + 4 + 5 = 49 bytes in
        // total.
        need = end + 4 + length;
      }
    }
    return got;
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a write to a closed peer return an error rather than raise SIGPIPE.
      // Partial writes loop, and on any error the rest is dropped without a report.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Holds the connection open, reading nothing, until the server stops.
  void stall() {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void close() {
    // Setting fd_ to -1 makes a second close, such as the destructor's after an explicit close, do
    // nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;

  // With no handler nothing is accepted: connections wait in the backlog.
  explicit LoopbackServer(Handler handler, int backlog = 128, int receive_buffer = 0, std::uint16_t port = 0)
      : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Applied before bind and listen; 0 leaves the system's size.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    // Any failure in bind, listen or getsockname closes the socket and throws.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot listen on loopback port " + std::to_string(port));
    }
    port_ = ntohs(sa.sin_port);
    if (handler_) acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    // Order matters: the flag stops the acceptor and stalling handlers. The acceptor is joined
    // before the lock is taken, so no new connection thread is added while they are joined.
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout bounds how long the destructor waits for the acceptor to see stopping_.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // Counted before the handler thread starts, so accepted() can run ahead of what handlers
      // have done.
      ++accepted_;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, conn] {
        Connection c(conn, stopping_);
        handler_(c);
      });
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// File descriptors this process has open.
inline std::size_t open_fd_count() {
  std::size_t n = 0;
  // Counts entries in the Linux per-process descriptor directory.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace zolt::testing
