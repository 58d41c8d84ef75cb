#pragma once
// The tray icon: 32 x 32 RGBA PNG, drawn by tools/draw-tray-icon.py.
#include <cstdint>
#include <span>

namespace zolt::config {

std::span<const std::uint8_t> tray_icon_png();

}  // namespace zolt::config
