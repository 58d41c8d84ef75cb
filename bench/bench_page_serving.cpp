// Serving cost of each stored page per request, next to a plain one-shot brotli decode of the
// same bytes in the same run. Prints figures only.
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "config/page_serving.hpp"
#include "platform/allocator.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The best of several rounds, in microseconds per call: the floor the machine allows.
template <class F>
double best_microseconds(F call, int rounds = 15, int calls = 40) {
  double best = 1e18;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / calls);
  }
  return best;
}

}  // namespace

int main() {
  zolt::platform::set_up_allocator();
  const auto& pages = zolt::config::EmbeddedPages::built_in();
  std::printf("%-12s %10s %10s %14s %14s %8s\n", "page", "stored B", "served B", "serve us/req", "decode us", "ratio");
  for (const auto& [path, stored] : pages.list_embedded_assets()) {
    const auto served = pages.load_embedded_asset(path);
    if (!served) return 1;
    std::vector<std::uint8_t> out(served->size());
    volatile std::size_t sink = 0;
    const double decode = best_microseconds([&] {
      std::size_t size = out.size();
      BrotliDecoderDecompress(stored.size(), stored.data(), &size, out.data());
      sink = sink + size;
    });
    const double serve = best_microseconds([&] {
      auto page = zolt::config::serve_page(pages, zolt::config::kContentSecurityPolicy, path);
      sink = sink + page->bytes.size();
    });
    std::printf("%-12.*s %10zu %10zu %14.1f %14.1f %7.2fx\n", static_cast<int>(path.size()), path.data(),
                stored.size(), served->size(), serve, decode, serve / decode);
  }
  std::printf("goal: serving within 1.10x of the bare decode\n");
  return 0;
}
