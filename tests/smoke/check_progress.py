#!/usr/bin/env python3
"""Checks a screenshot of the download window: along the middle row of its progress bar the
skin's blue fill runs from the left end up to the given fraction of the bar, and the bare track
follows from there to the right end.

    check_progress.py shot.png fraction left top right bottom

The rectangle is the bar's, in the screenshot's pixels. Reads the PNGs xwd_to_png.py writes
(8-bit RGB, unfiltered rows)."""
import struct
import sys
import zlib

# The column the fill's edge runs through is drawn at its coverage, and the round ends of both
# pills are partly transparent: those columns are left out.
EDGE_SLACK = 1
END_SLACK = 3


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour = header[:4]
    if depth != 8 or colour != 2:
        raise ValueError("only 8-bit RGB screenshots are read")
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError("only unfiltered rows are read")
        rows.append(line[1:])
    return width, height, rows


def is_fill(pixel):
    # The fill is a saturated light blue; the track is the window's dark navy under a faint
    # white, far less blue and no brighter in red.
    red, _, blue = pixel
    return blue > 200 and blue - red > 90


def main():
    path, fraction = sys.argv[1], float(sys.argv[2])
    left, top, right, bottom = (int(v) for v in sys.argv[3:7])
    width, height, rows = read_png(path)
    if not (0 <= left < right <= width and 0 <= top < bottom <= height):
        sys.exit(f"check_progress: the bar {left},{top}-{right},{bottom} lies outside the "
                 f"{width} x {height} screenshot")
    row = rows[(top + bottom) // 2]
    edge = fraction * (right - left)
    wrong = []
    for offset in range(END_SLACK, right - left - END_SLACK):
        if abs(offset + 0.5 - edge) < 0.5 + EDGE_SLACK:
            continue
        x = left + offset
        pixel = tuple(row[3 * x:3 * x + 3])
        if is_fill(pixel) != (offset + 0.5 < edge):
            wrong.append(f"{offset}{pixel}")
    filled = sum(is_fill(tuple(row[3 * x:3 * x + 3])) for x in range(left, right))
    print(f"check_progress: {filled} of {right - left} columns filled, {edge:.1f} expected")
    if wrong:
        shown = " ".join(wrong[:8]) + (" ..." if len(wrong) > 8 else "")
        sys.exit(f"check_progress: {len(wrong)} columns on the wrong side of the fill's edge "
                 f"(column(r, g, b)): {shown}")


if __name__ == "__main__":
    main()
