#!/usr/bin/env python3
"""Draws the 32 x 32 tray icon: a white outline eye inside a rounded frame.

The shape lives in the alpha channel alone; every pixel is white. Writes
config/tray_icon.png and config/tray_icon_png.cpp (the same bytes for the binary).
Run from anywhere: python3 tools/draw-tray-icon.py
"""
import math
import pathlib
import struct
import zlib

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


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows += bytes((255, 255, 255, alpha(x, y)))
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    idat = packer.compress(bytes(rows)) + packer.flush()
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def cpp_source(data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    return (
        "// Written by tools/draw-tray-icon.py; the same bytes as config/tray_icon.png.\n"
        '#include "config/tray_icon_png.hpp"\n\n'
        "#include <array>\n\n"
        "namespace zolt::config {\n\n"
        "namespace {\n\n"
        f"constexpr std::array<std::uint8_t, {len(data)}> kTrayIconPng = {{\n"
        + "\n".join(lines)
        + "\n};\n\n"
        "}  // namespace\n\n"
        "std::span<const std::uint8_t> tray_icon_png() { return kTrayIconPng; }\n\n"
        "}  // namespace zolt::config\n"
    )


def main():
    data = png_bytes()
    (ROOT / "config" / "tray_icon.png").write_bytes(data)
    (ROOT / "config" / "tray_icon_png.cpp").write_text(cpp_source(data))
    print(f"tray icon: {len(data)} bytes")


if __name__ == "__main__":
    main()
