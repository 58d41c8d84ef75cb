#pragma once
// Brotli streams made at test time, for page stores the tests control.
#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zolt::testing {

inline std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace zolt::testing
