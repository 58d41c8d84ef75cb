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

struct HttpsAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

Result<HttpsAnswer> https_get(const HttpsRequest& request);

}  // namespace zolt::platform::updater
