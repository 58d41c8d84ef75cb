#pragma once
// PNG images read into 8-bit RGBA.
#include "platform/platform.hpp"

namespace zolt::platform {

Result<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace zolt::platform
