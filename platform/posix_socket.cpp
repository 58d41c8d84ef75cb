// TCP sockets on POSIX.
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zolt::platform {

namespace {

// Turns an errno value into a failed result whose error text is the system's message for it.
std::unexpected<std::string> os_error(int code) { return fail(std::strerror(code)); }

Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits the milliseconds into whole seconds and leftover microseconds, so 1500 ms becomes 1 s
  // and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return os_error(errno);
  return {};
}

}  // namespace

Result<SocketAddress> parse_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address syntax");
  const std::string host(text.substr(0, colon));
  in_addr addr{};
  // The host is copied into a std::string because inet_pton needs a terminated C string; only
  // dotted IPv4 text is accepted, not names.
  if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return fail("invalid socket address syntax");
  const auto port_text = text.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty())
    return fail("invalid socket address syntax");
  // inet_pton leaves the address in network order; SocketAddress keeps host order, and
  // start_connect turns it back with htonl.
  return SocketAddress{ntohl(addr.s_addr), port};
}

Result<TcpSocket> TcpSocket::create() {
  // Close-on-exec keeps the socket out of any process started later.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return TcpSocket(fd);
}

// The moved-from socket is left at -1, so its destructor closes nothing and the descriptor is
// closed exactly once.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // A descriptor this socket already held is closed before it takes over the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Status TcpSocket::set_nonblocking(bool on) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return os_error(errno);
  if (::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) return os_error(errno);
  return {};
}

Result<bool> TcpSocket::start_connect(const SocketAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  sa.sin_addr.s_addr = htonl(address.ipv4);
  // False means connected at once, with nothing to wait for, as on a blocking socket.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return false;
  // An interrupted non-blocking connect goes on in the background like one in progress.
  if (errno == EINPROGRESS || errno == EINTR) return true;
  return os_error(errno);
}

Result<bool> TcpSocket::wait_writable(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounding the time left up keeps a fraction of a millisecond from turning into a zero timeout
    // before the deadline; after an interrupted poll only the remaining time is waited.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    // A deadline already passed gives a timeout of 0, which polls once without waiting.
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    // A failed attempt also counts here, through POLLERR or POLLHUP; pending_error tells success
    // from failure.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return os_error(errno);
  }
}

Status TcpSocket::pending_error() {
  int error = 0;
  socklen_t len = sizeof error;
  // SO_ERROR holds the outcome of the non-blocking connect; reading it clears it.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return os_error(errno);
  if (error != 0) return os_error(error);
  return {};
}

Status TcpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_, SO_RCVTIMEO, timeout);
}

Status TcpSocket::set_send_timeout(std::chrono::milliseconds timeout) { return set_timeout(fd_, SO_SNDTIMEO, timeout); }

Result<std::size_t> TcpSocket::send(std::span<const char> bytes) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal; the count returned
    // may be less than the whole span.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Result<std::size_t> TcpSocket::receive(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

}  // namespace zolt::platform
