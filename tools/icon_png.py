"""The PNG writer and C++ embedding shared by the icon drawing tools."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def rgba_png(size, pixel):
    """A size x size 8-bit RGBA PNG; pixel(x, y) gives each pixel's four values."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows += bytes(pixel(x, y))
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    idat = packer.compress(bytes(rows)) + packer.flush()
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def cpp_source(data, comment, header, array, function):
    """config/{header}'s definition: the bytes as a constant array that {function} returns."""
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    return (
        f"// {comment}\n"
        f'#include "config/{header}"\n\n'
        "#include <array>\n\n"
        "namespace zolt::config {\n\n"
        "namespace {\n\n"
        f"constexpr std::array<std::uint8_t, {len(data)}> {array} = {{\n"
        + "\n".join(lines)
        + "\n};\n\n"
        "}  // namespace\n\n"
        f"std::span<const std::uint8_t> {function}() {{ return {array}; }}\n\n"
        "}  // namespace zolt::config\n"
    )
