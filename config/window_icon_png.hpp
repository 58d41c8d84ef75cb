#pragma once
// The program's icon at 256 x 256, RGBA PNG, drawn by tools/draw-app-icon.py.
#include <cstdint>
#include <span>

namespace zolt::config {

std::span<const std::uint8_t> window_icon_png();

}  // namespace zolt::config
