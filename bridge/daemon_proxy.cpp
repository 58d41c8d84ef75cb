/*
 * Relays one HTTP/1.0 request from the page to the local daemon and returns the status code and
 * body. daemon_request reads method, path and an optional body from the command arguments, runs
 * daemon_exchange on the blocking pool, and settles a shared responder from the outcome.
 * daemon_exchange checks the method and path, connects with a bounded wait, sets the send and
 * receive timeouts, writes the composed request and reads until the daemon closes.
 * parse_daemon_response then takes the status from the second piece of the head and repairs head
 * and body to valid UTF-8 separately.
 */
#include "bridge/daemon_proxy.hpp"

#include "bridge/command_args.hpp"
#include "platform/receive_buffer.hpp"
#include "platform/utf8.hpp"

namespace zolt::bridge {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Any method other than GET or POST fails here, before a connection is attempted.
bool is_allowed_method(std::string_view method) { return method == "GET" || method == "POST"; }

bool is_acceptable_path(std::string_view path) {
  // A path such as "/a b" is refused because white space would break the request line; any Unicode
  // white space counts, not only ASCII.
  if (path.empty() || path.front() != '/') return false;
  for (const char32_t cp : platform::code_points(path))
    if (platform::is_unicode_white_space(cp)) return false;
  return true;
}

Result<platform::TcpSocket> connect_to_daemon(const DaemonLink& link) {
  auto address = platform::parse_socket_address(link.address);
  // Every failure in the connect stage carries the "daemon unreachable: " prefix from
  // unreachable_error.
  if (!address) return fail(unreachable_error(address.error()));
  auto socket = platform::TcpSocket::create();
  if (!socket) return fail(unreachable_error(socket.error()));
  // The connect starts nonblocking so its wait can be bounded by connect_limit. Blocking mode is
  // restored before that wait, so later sends and receives block under their own timeouts.
  if (auto s = socket->set_nonblocking(true); !s) return fail(unreachable_error(s.error()));
  auto in_progress = socket->start_connect(*address);
  if (!in_progress) return fail(unreachable_error(in_progress.error()));
  if (auto s = socket->set_nonblocking(false); !s) return fail(unreachable_error(s.error()));
  // True means the connect is still in progress; false means it completed at once and needs no
  // wait.
  if (*in_progress) {
    auto ready = socket->wait_writable(link.connect_limit);
    if (!ready) return fail(unreachable_error(ready.error()));
    if (!*ready) return fail(unreachable_error("connection timed out"));
    // Writability alone does not prove success; the socket's pending error decides whether the
    // connect actually succeeded.
    if (auto s = socket->pending_error(); !s) return fail(unreachable_error(s.error()));
  }
  return socket;
}

Status send_all(platform::TcpSocket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = socket.send(bytes);
    if (!sent) return fail(io_error_text(sent.error()));
    // A send that writes zero bytes counts as failure, so the loop cannot spin forever.
    if (*sent == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(*sent);
  }
  return {};
}

Result<std::string> receive_all(platform::TcpSocket& socket) {
  platform::ReceiveBuffer received;
  for (;;) {
    // Each pass offers at least 64 KiB of room. A receive of 0 bytes means the daemon closed the
    // connection, which under Connection: close marks the end of the response.
    auto n = socket.receive(received.room(64 * 1024));
    if (!n) return fail(io_error_text(n.error()));
    if (*n == 0) return received.take();
    received.commit(*n);
  }
}

// An optional "+", then decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_status_code(std::string_view text) {
  // For example, "+200" gives 200, while "" and "2a" fail, and "65536" fails as soon as the value
  // passes 65535; the check runs per digit, so the 32-bit value cannot overflow.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The code point at text[i] of valid UTF-8 text; i moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four. This relies on valid UTF-8, since only then does the substring hold one whole
  // sequence.
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const char32_t cp = platform::code_points(text.substr(i, len)).front();
  i += len;
  return cp;
}

// The second piece of the head split at runs of white space.
std::optional<std::string_view> second_piece(std::string_view head) {
  std::size_t i = 0;
  // start and end move only after a code point of the wanted kind has been read, so both land on
  // code point boundaries; for example, "HTTP/1.0 200 OK" yields "200".
  for (int piece = 1; i < head.size(); ++piece) {
    std::size_t start = i;
    while (i < head.size() && platform::is_unicode_white_space(next_code_point(head, i))) start = i;
    // Only white space is left, so there is no further piece.
    if (start == head.size()) break;
    std::size_t end = start;
    i = start;
    while (i < head.size() && !platform::is_unicode_white_space(next_code_point(head, i))) end = i;
    if (piece == 2) return head.substr(start, end - start);
    i = end;
  }
  return std::nullopt;
}

// The request exactly as it goes on the wire.
std::string compose_daemon_request(const DaemonRequest& request) {
  const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
  std::string out;
  // The 160 bytes cover the fixed header lines, the method and the length digits, so appending
  // normally needs no reallocation.
  out.reserve(160 + request.path.size() + body.size());
  out.append(request.method).append(" ").append(request.path).append(" HTTP/1.0\r\n");
  out.append("Host: 127.0.0.1\r\n");
  out.append("Connection: close\r\n");
  out.append("Content-Type: application/json\r\n");
  // Content-Length is always sent, and it is 0 when the request has no body.
  out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n");
  out.append(body);
  return out;
}

// The bytes as text with invalid sequences replaced; valid text is kept as it is.
std::string repaired_text(std::string bytes) {
  // Valid input is moved through untouched, which avoids a copy of large bodies.
  return platform::is_valid_utf8(bytes) ? std::move(bytes) : platform::to_valid_utf8(bytes);
}

}  // namespace

// The status code and body of a whole response.
Result<DaemonResponse> parse_daemon_response(std::string raw) {
  // CR and LF never belong to an invalid sequence, so the head ends where it would in the repaired
  // text, and head and body are repaired apart: the body stays in the bytes received, head cut off.
  const auto head_end = raw.find(kHeadEnd);
  // With no blank line, substr(0, npos) takes the whole response as head, and the result further
  // down is the status with an empty body.
  const std::string head = repaired_text(raw.substr(0, head_end));
  const auto code_text = second_piece(head);
  // A head whose second piece is missing or is not a decimal number makes the whole response
  // malformed.
  const auto status = code_text ? parse_status_code(*code_text) : std::nullopt;
  if (!status) return fail("malformed response from daemon");
  if (head_end == std::string::npos) return DaemonResponse{*status, ""};
  // The head is erased in place, so the body is repaired in the buffer it arrived in rather than
  // in a copy.
  raw.erase(0, head_end + kHeadEnd.size());
  return DaemonResponse{*status, repaired_text(std::move(raw))};
}

Json to_json(DaemonResponse response) {
  Json out = Json::object();
  out["status"] = response.status;
  out["body"] = std::move(response.body);
  return out;
}

void daemon_request(platform::App& app, platform::Invocation invocation) {
  // Arguments are checked in the order method, path, body; the first failure rejects the call and
  // nothing is sent to the daemon.
  const CommandArgs args(invocation.command, invocation.payload);
  auto method = args.required_text("method");
  if (!method) return invocation.responder.reject(method.error());
  auto path = args.required_text("path");
  if (!path) return invocation.responder.reject(path.error());
  auto body = args.optional_text("body");
  if (!body) return invocation.responder.reject(body.error());

  // The responder moves into a shared pointer so the completion callback can hold it by copying
  // the pointer.
  auto responder = std::make_shared<platform::Responder>(std::move(invocation.responder));
  platform::spawn_blocking<DaemonResponse>(
      app,
      [request = DaemonRequest{std::move(*method), std::move(*path), std::move(*body)}] {
        return daemon_exchange(request);
      },
      [responder](Result<DaemonResponse> outcome) {
        if (!outcome) return responder->reject(std::move(outcome.error()));
        responder->resolve(to_json(std::move(*outcome)));
      });
}

Result<DaemonResponse> daemon_exchange(const DaemonRequest& request, const DaemonLink& link) {
  if (!is_allowed_method(request.method)) return fail("method " + request.method + " not allowed");
  if (!is_acceptable_path(request.path)) return fail("bad path");
  // After the connect, failures to set either timeout are discarded, and the exchange goes on with
  // whatever timeouts the socket already had.
  auto socket = connect_to_daemon(link);
  if (!socket) return fail(socket.error());
  (void)set_daemon_read_timeout(*socket, link);
  (void)set_daemon_write_timeout(*socket, link);
  if (auto sent = send_all(*socket, compose_daemon_request(request)); !sent) return fail(sent.error());
  auto raw = receive_all(*socket);
  if (!raw) return fail(raw.error());
  return parse_daemon_response(std::move(*raw));
}

// This text is the prefix the page sees on every connect-stage failure.
std::string unreachable_error(const std::string& error) { return "daemon unreachable: " + error; }

std::string io_error_text(const std::string& error) { return error; }

Status set_daemon_read_timeout(platform::TcpSocket& socket, const DaemonLink& link) {
  return socket.set_receive_timeout(link.receive_timeout);
}

Status set_daemon_write_timeout(platform::TcpSocket& socket, const DaemonLink& link) {
  return socket.set_send_timeout(link.send_timeout);
}

}  // namespace zolt::bridge
