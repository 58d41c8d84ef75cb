/*
 * Tests decode_png's size limit with real PNGs written by libpng's simplified API and with a tiny
 * file whose header claims a huge size. claiming patches the width, height and header CRC, so
 * decoding gets past the checksum and must refuse on the claimed size alone.
 */
#include "platform/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace zolt::platform {
namespace {

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image), 0x80);
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only reports the needed size; the second writes into a
  // buffer of that size.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // Bitwise CRC-32 with the reflected polynomial. 0u - (crc & 1) is all ones when the low bit is
    // set, so the polynomial is XORed in only then.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes big-endian, as PNG stores its integers.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A small file whose header claims another size (the header chunk's CRC made to match).
std::vector<std::uint8_t> claiming(std::uint32_t width, std::uint32_t height) {
  auto png = png_of(1, 1);
  put_u32(png, 16, width);
  put_u32(png, 20, height);
  // After the 8-byte signature and the 4-byte length, the header type starts at 12, the width at
  // 16 and the height at 20. The CRC over the type plus 13 data bytes (17 bytes) sits at 29.
  put_u32(png, 29, crc32(std::span(png).subspan(12, 17)));
  return png;
}

TEST(DecodePng, ImagesUpTo1024SquareDecode) {
  for (auto [w, h] : {std::pair{1u, 1u}, {1024u, 1024u}, {1024u, 3u}}) {
    auto image = decode_png(png_of(w, h));
    ASSERT_TRUE(image) << w << "x" << h << ": " << image.error();
    EXPECT_EQ(image->width, static_cast<int>(w));
    EXPECT_EQ(image->height, static_cast<int>(h));
    EXPECT_EQ(image->rgba.size(), std::size_t{w} * h * 4);
  }
}

// Refused from the header, before a buffer of the claimed size exists.
TEST(DecodePng, LargerImagesAreRefused) {
  // At 4 bytes a pixel, 32767 squared would need over 4 GB, yet the file stays under 100 bytes.
  const std::vector<std::uint8_t> huge = claiming(32767, 32767);
  EXPECT_LT(huge.size(), 100u);
  for (const auto& [name, png] : {std::pair{"1025 wide", png_of(1025, 1)}, {"1025 high", png_of(1, 1025)},
                                  {"32767 square, 68 bytes", huge}}) {
    auto image = decode_png(png);
    ASSERT_FALSE(image) << name;
    // rfind at position 0 checks that the error starts with this text.
    EXPECT_EQ(image.error().rfind("invalid PNG: the image is larger than 1024 × 1024 pixels", 0), 0u)
        << name << " -> " << image.error();
  }
}

}  // namespace
}  // namespace zolt::platform
