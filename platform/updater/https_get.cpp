/*
 * Runs one HTTPS GET through libcurl's easy interface and streams the body to a caller's sink.
 * https_get sets up a handle limited to HTTPS, with connect, stall, total-time and redirect
 * limits. curl then calls deliver for each chunk with a Transfer record, which counts bytes
 * against max_bytes and passes 2xx bodies to the sink. When deliver refuses a chunk it returns 0,
 * which makes curl abort, and the flag or error it left in Transfer becomes the result ahead of
 * curl's own code. On success the final response status is returned, whatever its class.
 */
#include "platform/updater/https_get.hpp"

#include <curl/curl.h>

#include <mutex>

namespace zolt::platform::updater {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than one byte a second for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State handed to deliver through CURLOPT_WRITEDATA; it lives on https_get's stack for the length
// of curl_easy_perform.
struct Transfer {
  CURL* curl;
  const BodySink* sink;
  std::size_t max_bytes;
  std::size_t received;
  bool too_large;
  std::optional<std::string> sink_error;
};

std::size_t deliver(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The limit counts every byte delivered, dropped ones too; with max_bytes 1000, a chunk that
  // would bring the total from 900 to 1100 ends the transfer.
  if (transfer->received + n > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->received += n;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  // The status is read for each chunk; bytes of an answer outside 2xx are counted but not passed
  // on.
  if (status < 200 || status > 299) return n;
  if (auto taken = (*transfer->sink)({reinterpret_cast<const std::uint8_t*>(data), n}); !taken) {
    transfer->sink_error = taken.error();
    return 0;
  }
  return n;
}

}  // namespace

Result<long> https_get(const HttpsRequest& request, const BodySink& sink) {
  static std::once_flag global_init;
  // curl_global_init runs once per process, however many threads call https_get.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not start");
  const std::string accept = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
  if (!headers) return fail("the HTTP client could not start");

  CURL* c = curl.get();
  Transfer transfer{c, &sink, request.max_bytes, 0, false, std::nullopt};
  // Starts empty so that error[0] shows whether curl wrote a message.
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Refuse to go on rather than fall back to a client that would follow plain HTTP.
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK)
    return fail("the HTTP client cannot be limited to HTTPS");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(request.deadline).count()));
  // Keeps curl from using signals for its timeouts, which matters when it runs outside the main
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  // The header list stays owned by headers until the function returns, so it outlives the perform
  // call that reads it.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!request.ca_file.empty() && curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str()) != CURLE_OK)
    return fail("the HTTP client cannot use the CA file " + request.ca_file);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, deliver);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(c);
  // These come before curl's code because a callback returning 0 only shows up as a generic write
  // error.
  if (transfer.too_large)
    return fail(request.url + ": the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  if (transfer.sink_error) return fail(*transfer.sink_error);
  if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace zolt::platform::updater
