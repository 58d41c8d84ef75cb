#!/usr/bin/env python3
"""Draws the 32 x 32 tray icon: a white outline eye inside a rounded frame.

The shape lives in the alpha channel alone; every pixel is white. Writes
config/tray_icon.png and config/tray_icon_png.cpp (the same bytes for the binary).
Run from anywhere: python3 tools/draw-tray-icon.py
"""
import math
import pathlib

from icon_png import cpp_source, rgba_png

SIZE = 32
SAMPLES = 4  # per axis, for anti-aliased edges
ROOT = pathlib.Path(__file__).resolve().parent.parent


def frame_distance(x, y):
    # Signed distance to a rounded square of half-size 13.5 and corner radius 6.
    half, radius = 13.5, 6.0
    qx = abs(x - 16) - (half - radius)
    qy = abs(y - 16) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def eye_distance(x, y):
    # The eye's outline: two circular arcs meeting at the corners (lens shape).
    corner, sag = 10.0, 5.0
    r = (corner * corner + sag * sag) / (2 * sag)
    dx, dy = x - 16, y - 16
    upper = math.hypot(dx, dy - (r - sag)) - r  # circle whose top arc is the upper lid
    lower = math.hypot(dx, dy + (r - sag)) - r
    return max(upper, lower)


def coverage(x, y):
    line = 1.1  # half the stroke width
    frame = abs(frame_distance(x, y)) <= line
    eye = abs(eye_distance(x, y)) <= line
    pupil = math.hypot(x - 16, y - 16) <= 2.8
    return frame or eye or pupil


def alpha(px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if coverage(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return round(255 * hits / (SAMPLES * SAMPLES))


def main():
    data = rgba_png(SIZE, lambda x, y: (255, 255, 255, alpha(x, y)))
    (ROOT / "config" / "tray_icon.png").write_bytes(data)
    (ROOT / "config" / "tray_icon_png.cpp").write_text(cpp_source(
        data, "Written by tools/draw-tray-icon.py; the same bytes as config/tray_icon.png.",
        "tray_icon_png.hpp", "kTrayIconPng", "tray_icon_png"))
    print(f"tray icon: {len(data)} bytes")


if __name__ == "__main__":
    main()
