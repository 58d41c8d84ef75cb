#!/usr/bin/env python3
"""Draws the program's icon: the dashboard sidebar's mark, in its gold, on a dark rounded tile.

The mark follows the sidebar's wordmark glyph (web/style.css, .wordmark-glyph), in its own
units: a pill 30 x 22 with a 1.5 outline, three bars inside and a short line to its right.
Writes config/icons/32x32.png, 128x128.png and 128x128@2x.png (256 px), and
config/window_icon_png.cpp (the 256 px bytes, for the default window icon).
Run from anywhere: python3 tools/draw-app-icon.py
"""
import math
import pathlib

from icon_png import cpp_source, rgba_png

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLES = 4  # per axis, for anti-aliased edges
GOLD = (0xD4, 0xA9, 0x4F)
TILE = (0x17, 0x12, 0x09)
TILE_EDGE = (0x3B, 0x2F, 0x1C)

# The mark in the glyph's units; x from 0 to 35, y from 0 to 22.
MARK_WIDTH, MARK_HEIGHT = 35.0, 22.0
BARS = [(8.5, 11.0, 8.0, 14.0), (13.75, 16.25, 6.0, 16.0), (19.0, 21.5, 7.25, 14.75)]  # x0, x1, y0, y1
TERMINAL = (33.5, 35.0, 3.5, 18.5)


def rounded_box_distance(x, y, x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(x - cx) - ((x1 - x0) / 2 - radius)
    qy = abs(y - cy) - ((y1 - y0) / 2 - radius)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius


def in_box(x, y, box):
    x0, x1, y0, y1 = box
    return x0 <= x <= x1 and y0 <= y <= y1


def in_mark(u, v):
    outline = (rounded_box_distance(u, v, 0, 0, 30, 22, 11) <= 0
               and rounded_box_distance(u, v, 1.5, 1.5, 28.5, 20.5, 9.5) > 0)
    return outline or any(in_box(u, v, bar) for bar in BARS) or in_box(u, v, TERMINAL)


def colour_at(x, y, size):
    """The colour of one sample point, or None outside the tile."""
    edge = size / 64  # the tile's outline width
    tile = rounded_box_distance(x, y, 0, 0, size, size, size * 0.22)
    if tile > 0:
        return None
    scale = size * 0.66 / MARK_WIDTH
    u = (x - size / 2) / scale + MARK_WIDTH / 2
    v = (y - size / 2) / scale + MARK_HEIGHT / 2
    if in_mark(u, v):
        return GOLD
    return TILE_EDGE if tile > -edge else TILE


def pixel(px, py, size):
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, size)
            if colour:
                r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    if not a:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / (SAMPLES * SAMPLES)))


def main():
    for size, name in ((32, "32x32.png"), (128, "128x128.png"), (256, "128x128@2x.png")):
        data = rgba_png(size, lambda x, y, size=size: pixel(x, y, size))
        (ROOT / "config" / "icons" / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")
        if size == 256:
            (ROOT / "config" / "window_icon_png.cpp").write_text(cpp_source(
                data, "Written by tools/draw-app-icon.py; the same bytes as config/icons/128x128@2x.png.",
                "window_icon_png.hpp", "kWindowIconPng", "window_icon_png"))


if __name__ == "__main__":
    main()
