// PNG decoding: a decoded image is at most 1024 × 1024, exactly its size in RGBA pixels, and
// decoding is repeatable.
#include "fuzz_check.hpp"
#include "platform/png.hpp"

using namespace zolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> png(data, size);
  const auto image = platform::decode_png(png);
  if (!image) {
    fuzz::check(image.error().starts_with("invalid PNG: "), "a refusal is the decoder's");
    return 0;
  }
  fuzz::check(image->width > 0 && image->height > 0, "an image has pixels");
  fuzz::check(image->width <= 1024 && image->height <= 1024, "nothing larger than 1024 × 1024 is decoded");
  fuzz::check(image->rgba.size() == std::size_t(image->width) * std::size_t(image->height) * 4,
              "the pixels are 4 bytes each, row after row");
  const auto again = platform::decode_png(png);
  fuzz::check(again && again->rgba == image->rgba, "decoding is repeatable");
  return 0;
}
