#pragma once
// A TCP stream socket on IPv4, closed when it goes out of scope. Error texts are the
// operating system's own ("Connection refused", "Resource temporarily unavailable").
#include "platform/platform.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zolt::platform {

struct SocketAddress {
  std::uint32_t ipv4 = 0;  // host byte order
  std::uint16_t port = 0;
};

// "a.b.c.d:port"
Result<SocketAddress> parse_socket_address(std::string_view text);

class TcpSocket {
 public:
  static Result<TcpSocket> create();

  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  Status set_nonblocking(bool on);
  // True when the connection is under way and has to be waited for.
  Result<bool> start_connect(const SocketAddress& address);
  // False when the limit passed with the socket neither writable nor failed.
  Result<bool> wait_writable(std::chrono::milliseconds limit);
  // The error the connection attempt ended with, if any.
  Status pending_error();
  Status set_receive_timeout(std::chrono::milliseconds timeout);
  Status set_send_timeout(std::chrono::milliseconds timeout);
  // Bytes accepted; interrupted calls are retried, a closed peer never raises SIGPIPE.
  Result<std::size_t> send(std::span<const char> bytes);
  // Bytes received; 0 at the end of the stream. Interrupted calls are retried.
  Result<std::size_t> receive(std::span<char> buffer);

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zolt::platform
