/*
 * Keeps the built-in pages as brotli-compressed byte spans and decodes one in full on each request
 * for it. built_in wraps the build's generated table in views once, together with the single
 * script hash, and every page reports that same hash list for its content security policy. A
 * lookup is an exact, linear match on the stored path; an unknown path and a stream that fails to
 * decode both give nothing.
 */
#include "config/embedded_pages.hpp"

#include "config/embedded_pages_data.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace zolt::config {

namespace {
// Lets unique_ptr free the decoder state on every return path.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
constexpr std::size_t kBufferSize = 4096;
}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored, std::size_t served_size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Growing past the allocator's threshold would have every request map, touch and unmap fresh pages.
  out.reserve(served_size != 0 ? served_size : stored.size());
  std::array<std::uint8_t, kBufferSize> in_buf{};
  std::array<std::uint8_t, kBufferSize> out_buf{};
  std::size_t consumed = 0;
  while (true) {
    // Input is fed in chunks of at most 4096 bytes: 10000 stored bytes go in as 4096, 4096 and
    // 1808.
    const std::size_t chunk = std::min(kBufferSize, stored.size() - consumed);
    std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(consumed), chunk, in_buf.begin());
    consumed += chunk;
    std::size_t avail_in = chunk;
    const std::uint8_t* next_in = in_buf.data();
    BrotliDecoderResult r;
    do {
      std::size_t avail_out = out_buf.size();
      std::uint8_t* next_out = out_buf.data();
      r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), out_buf.begin(), out_buf.begin() + static_cast<std::ptrdiff_t>(out_buf.size() - avail_out));
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // A stream that finishes before all stored bytes are used has trailing data, and is refused.
      if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Otherwise the decoder wants more input; once none is left, the stream was cut short.
    if (consumed == stored.size()) return std::nullopt;  // the stream ended early
  }
}

EmbeddedPages::EmbeddedPages(std::vector<StoredPageView> pages, std::vector<std::string_view> global_hashes)
    : pages_(std::move(pages)), global_hashes_(std::move(global_hashes)) {}

const EmbeddedPages& EmbeddedPages::built_in() {
  // Built on the first call, which function-local static rules make thread-safe. The views point
  // into the generated arrays.
  static const EmbeddedPages pages = [] {
    std::vector<StoredPageView> table;
    for (std::size_t i = 0; i < generated::kStoredPageCount; ++i) {
      const auto& p = generated::kStoredPages[i];
      table.push_back({p.path, {p.bytes, p.size}, p.served_size});
    }
    return EmbeddedPages(std::move(table), {generated::kScriptHash});
  }();
  return pages;
}

std::optional<std::vector<std::uint8_t>> EmbeddedPages::load_embedded_asset(std::string_view path) const {
  auto it = std::ranges::find(pages_, path, &StoredPageView::path);
  if (it == pages_.end()) return std::nullopt;
  return decode_brotli(it->stored, it->served_size);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedPages::list_embedded_assets() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
  // These are the stored, compressed bytes, not decoded ones.
  for (const auto& p : pages_) all.emplace_back(p.path, p.stored);
  return all;
}

// No page has hashes of its own (the index page's own list is empty).
std::vector<std::string_view> EmbeddedPages::page_csp_hashes(std::string_view) const { return global_hashes_; }

}  // namespace zolt::config
