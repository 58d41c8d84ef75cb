/*
 * Decodes a PNG held in memory into an Image of 8-bit RGBA rows, using libpng's simplified API.
 * Images larger than 1024 pixels on either side are refused before any pixel memory is allocated.
 */
#include "platform/png.hpp"

#include <png.h>

namespace zolt::platform {

namespace {

// Icons are far smaller; a header alone must not decide how much memory a decode takes.
constexpr png_uint_32 kMaxSide = 1024;

// Frees libpng's state on every return path of decode_png.
struct ImageReader {
  png_image image{};
  ImageReader() { image.version = PNG_IMAGE_VERSION; }
  ~ImageReader() { png_image_free(&image); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
};

std::string reader_error(const png_image& image) { return std::string("invalid PNG: ") + image.message; }

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> png) {
  ImageReader reader;
  if (!png_image_begin_read_from_memory(&reader.image, png.data(), png.size())) return fail(reader_error(reader.image));
  // At this point only the header has been read, so a header claiming a huge image is refused
  // before the pixel buffer is sized.
  if (reader.image.width > kMaxSide || reader.image.height > kMaxSide)
    return fail("invalid PNG: the image is larger than 1024 × 1024 pixels (" + std::to_string(reader.image.width) + " × " +
                std::to_string(reader.image.height) + ")");
  // The format is set before PNG_IMAGE_SIZE, so the size counts 4 bytes a pixel. The largest
  // accepted image, 1024 × 1024, needs 4 MiB.
  reader.image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = static_cast<int>(reader.image.width);
  out.height = static_cast<int>(reader.image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(reader.image));
  // A row stride of 0 packs the rows top to bottom, as Image::rgba expects. The null background
  // keeps the alpha channel.
  if (!png_image_finish_read(&reader.image, nullptr, out.rgba.data(), 0, nullptr)) return fail(reader_error(reader.image));
  return out;
}

}  // namespace zolt::platform
