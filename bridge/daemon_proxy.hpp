#pragma once
// The page command daemon_request: one HTTP/1.0 exchange with the daemon per call.
#include "platform/platform.hpp"
#include "platform/socket.hpp"

#include <chrono>

namespace zolt::bridge {

// The arguments of daemon_request.
struct DaemonRequest {
  std::string method;
  std::string path;
  std::optional<std::string> body;
};

// The answer of daemon_request.
struct DaemonResponse {
  std::uint16_t status = 0;
  std::string body;
};

// The answer as the page receives it; the body is moved, not copied.
Json to_json(DaemonResponse response);

// Where the daemon listens and how long each wait may take; tests shorten them.
struct DaemonLink {
  std::string address = "127.0.0.1:6684";
  std::chrono::milliseconds connect_limit{2000};
  std::chrono::milliseconds send_timeout{5000};
  std::chrono::milliseconds receive_timeout{330000};
};

// Decodes the arguments and answers once the exchange on the blocking pool has ended.
void daemon_request(platform::App& app, platform::Invocation invocation);

// The status code and body of a whole response, as read until the daemon closed the connection;
// the body is what remains of raw.
Result<DaemonResponse> parse_daemon_response(std::string raw);

// Blocking.
Result<DaemonResponse> daemon_exchange(const DaemonRequest& request, const DaemonLink& link = {});

std::string unreachable_error(const std::string& error);
std::string io_error_text(const std::string& error);
Status set_daemon_read_timeout(platform::TcpSocket& socket, const DaemonLink& link);
Status set_daemon_write_timeout(platform::TcpSocket& socket, const DaemonLink& link);

}  // namespace zolt::bridge
