#pragma once
// The stored pages as the build step writes them.
#include <cstddef>

namespace zolt::config::generated {

struct StoredPage {
  const char* path;
  const unsigned char* bytes;
  std::size_t size;
  std::size_t served_size;  // decoded
};

extern const StoredPage kStoredPages[];
extern const std::size_t kStoredPageCount;
extern const char kScriptHash[];

}  // namespace zolt::config::generated
