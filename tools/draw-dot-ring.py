#!/usr/bin/env python3
"""Draws the up dot's pulsing ring as a looping animated PNG and puts it, base64, into web/style.css.

An image animates on its own frame timer and repaints only its own small rect, where a CSS animation
keeps the page's 60 Hz frame clock running for as long as the daemon is up. The ring is 1 px of
rgba(67, 209, 124, 0.55) around the 8 px dot (10 px across), growing to 2.2 times that (22 px) while
fading out with an ease-out over 1.68 s, then gone until 2.4 s. Drawn at twice the size for HiDPI.
Run from anywhere: python3 tools/draw-dot-ring.py
"""
import base64
import math
import pathlib
import re
import struct
import zlib

from icon_png import chunk

SCALE = 2  # device pixels per CSS pixel
BOX = 22  # CSS px: the grown ring's outer size, the pseudo-element's box
START = 10  # CSS px: the ring's outer size at the start
GROWTH = 2.2
COLOUR = (67, 209, 124)
ALPHA = 0.55
FRAMES = 12  # while growing
FRAME_MS = 140  # 12 x 140 ms = 1.68 s, 70 % of the pulse
PULSE_MS = 2400
SAMPLES = 4  # per axis, for anti-aliased edges
ROOT = pathlib.Path(__file__).resolve().parent.parent


def ease_out(t):
    # cubic-bezier(0, 0, 0.58, 1): find the curve's parameter for x = t, return its y.
    lo, hi = 0.0, 1.0
    for _ in range(60):
        s = (lo + hi) / 2
        x = 3 * (1 - s) * s * s * 0.58 + s ** 3
        lo, hi = (s, hi) if x < t else (lo, s)
    s = (lo + hi) / 2
    return 3 * (1 - s) * s * s + s ** 3


def ring_frame(progress):
    """One frame's rows (filter byte + RGBA) at progress 0..1 of the growth."""
    size = BOX * SCALE
    outer = START * (1 + (GROWTH - 1) * progress) * SCALE / 2
    inner = outer - SCALE
    alpha = ALPHA * (1 - progress)
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r = math.hypot(x + (sx + 0.5) / SAMPLES - size / 2, y + (sy + 0.5) / SAMPLES - size / 2)
                    hits += inner <= r < outer
            a = round(255 * alpha * hits / SAMPLES ** 2)
            rows += bytes(COLOUR + (a,)) if a else bytes(4)
    return bytes(rows)


def apng(frames):
    """A looping animated PNG of (rows, delay in ms) frames, each covering the whole image."""
    size = BOX * SCALE
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames), 0))  # 0 plays: loop forever
    sequence = 0
    for i, (rows, delay) in enumerate(frames):
        # dispose none, blend source: each frame replaces the last, transparent pixels too
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, size, size, 0, 0, delay, 1000, 0, 0))
        sequence += 1
        data = zlib.compress(rows, 9)
        if i == 0:
            out += chunk(b"IDAT", data)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + data)
            sequence += 1
    return out + chunk(b"IEND", b"")


def main():
    frames = [(ring_frame(ease_out(i / FRAMES)), FRAME_MS) for i in range(FRAMES)]
    frames.append((ring_frame(1.0), PULSE_MS - FRAMES * FRAME_MS))
    uri = "data:image/png;base64," + base64.b64encode(apng(frames)).decode()
    sheet = ROOT / "web" / "style.css"
    text = sheet.read_text()
    text, n = re.subn(r'(\.dot\.up::after \{[^}]*url\(")[^"]*(")', lambda m: m[1] + uri + m[2], text)
    if n != 1:
        raise SystemExit("web/style.css: no .dot.up::after rule with a url(\"...\") to fill")
    sheet.write_text(text)
    print(f"{len(uri)} characters in the data URI")


if __name__ == "__main__":
    main()
