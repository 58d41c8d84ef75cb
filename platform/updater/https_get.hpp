#pragma once
// One HTTPS GET with libcurl: HTTPS only (redirects too), bounded time, redirects and size.
#include "platform/platform.hpp"

#include <chrono>

namespace zolt::platform::updater {

struct HttpsRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::string ca_file;  // empty: the system's trust store
  std::size_t max_bytes = 0;
  std::chrono::seconds deadline{0};  // for the whole transfer, redirects included
};

// Takes the body of a 2xx answer as it arrives; an error ends the transfer with that error.
using BodySink = std::function<Status(std::span<const std::uint8_t>)>;

// Answers the status. Only a 2xx answer's body reaches the sink; any other is dropped.
Result<long> https_get(const HttpsRequest& request, const BodySink& sink);

}  // namespace zolt::platform::updater
