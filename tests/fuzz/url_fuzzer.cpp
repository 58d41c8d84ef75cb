// The URL parser: a parsed URL's serialisation parses again to itself.
#include "fuzz_check.hpp"
#include "platform/url.hpp"
#include "platform/utf8.hpp"

#include <algorithm>

using namespace zolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = platform::parse_url(fuzz::as_text(data, size));
  // Only accepted URLs have properties to check.
  if (!url) return 0;
  // The scheme is non-empty and has no ASCII capitals, so the URL's scheme is always in lower
  // case.
  fuzz::check(!url->scheme.empty() && std::ranges::none_of(url->scheme, [](char c) { return c >= 'A' && c <= 'Z'; }),
              "the scheme is lower case");
  fuzz::check(url->href.starts_with(url->scheme + ":"), "the serialisation starts with the scheme");
  fuzz::check(platform::is_valid_utf8(url->href), "the serialisation is valid UTF-8");
  // Serialising is a fixed point: parsing href again must give the same href and scheme.
  const auto again = platform::parse_url(url->href);
  fuzz::check(again.has_value(), "the serialisation parses");
  fuzz::check(again->href == url->href && again->scheme == url->scheme, "the serialisation parses to itself");
  return 0;
}
