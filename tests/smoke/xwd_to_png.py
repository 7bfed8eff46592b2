#!/usr/bin/env python3
"""Turns an X window dump (xwd, TrueColor, 4 bytes a pixel) into a PNG, optionally cropped:

    xwd_to_png.py in.xwd out.png [left top right bottom]"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    # Xvfb's 24-bit screens keep 4 bytes a pixel while the header may say 24 bits per pixel:
    # the line length tells.
    if version != 7 or bits_per_pixel not in (24, 32) or bytes_per_line < 4 * width:
        raise ValueError("only TrueColor XWD version 7 dumps with 4 bytes a pixel are read")
    offset = header_size + 12 * ncolors

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in masks]
    fmt = "<I" if byte_order == 0 else ">I"
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line:offset + y * bytes_per_line + 4 * width]
        row = bytearray()
        for (p,) in struct.iter_unpack(fmt, line):
            row += bytes((p & masks[i]) >> shifts[i] for i in range(3))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(r) for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    width, height, rows = read_xwd(sys.argv[1])
    if len(sys.argv) == 7:
        l, t, r, b = (int(v) for v in sys.argv[3:7])
        l, t = max(l, 0), max(t, 0)
        r, b = min(r, width), min(b, height)
        rows = [row[3 * l:3 * r] for row in rows[t:b]]
        width, height = r - l, b - t
    write_png(sys.argv[2], width, height, rows)
