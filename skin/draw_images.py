#!/usr/bin/env python3
"""Draws the skin's images and the program icon.

Usage: draw_images.py OUTPUT_FOLDER

Every picture is built here from simple shapes (rounded boxes, circles, strokes along a path),
each given as a signed distance function so the edges come out anti-aliased. Only the standard
library is used; PNG and ICO files are written by the small writers at the end.

The look: a blue title band over a white body, light rounded buttons, grey glyphs, and a logo
mark of our own - a power symbol (start the machine) on a rounded tile.
"""

import math
import os
import struct
import sys
import zlib

# Palette.
BLUE_TOP = (0x3C, 0x8C, 0xF8)
BLUE_BOTTOM = (0x25, 0x6C, 0xE6)
BLUE = (0x2F, 0x7C, 0xF6)
NAVY_TOP = (0x1D, 0x35, 0x62)
NAVY_BOTTOM = (0x0E, 0x1B, 0x36)
WHITE = (0xFF, 0xFF, 0xFF)
GLYPH_GREY = (0x8A, 0x94, 0xA6)
ARROW_GREY = (0x9A, 0xA3, 0xB2)
LINE_GREY = (0xE4, 0xE9, 0xF0)
BAND_GREY = (0xF5, 0xF7, 0xFA)


class Picture:
    """An RGBA picture kept as premultiplied floats (0-1), drawn with 'over' compositing."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [0.0] * (width * height * 4)

    def fill(self, sdf, paint, box=None):
        """Covers the pixels inside the shape (sdf < 0) with paint(x, y) -> (r, g, b, a).

        Coverage is 0.5 - distance, clamped: one pixel of anti-aliasing along the edge.
        `box` (x0, y0, x1, y1) limits the pixels looked at.
        """
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        px = self.px
        for y in range(y0, y1):
            fy = y + 0.5
            row = y * self.width
            for x in range(x0, x1):
                fx = x + 0.5
                coverage = 0.5 - sdf(fx, fy)
                if coverage <= 0.0:
                    continue
                if coverage > 1.0:
                    coverage = 1.0
                r, g, b, a = paint(fx, fy)
                a *= coverage
                if a <= 0.0:
                    continue
                i = (row + x) * 4
                keep = 1.0 - a
                px[i] = r / 255.0 * a + px[i] * keep
                px[i + 1] = g / 255.0 * a + px[i + 1] * keep
                px[i + 2] = b / 255.0 * a + px[i + 2] * keep
                px[i + 3] = a + px[i + 3] * keep

    def rgba_rows(self):
        """Rows of straight (not premultiplied) 8-bit RGBA bytes."""
        rows = []
        for y in range(self.height):
            row = bytearray(self.width * 4)
            for x in range(self.width):
                i = (y * self.width + x) * 4
                a = self.px[i + 3]
                if a > 0.0:
                    for c in range(3):
                        row[x * 4 + c] = max(0, min(255, int(self.px[i + c] / a * 255.0 + 0.5)))
                row[x * 4 + 3] = max(0, min(255, int(a * 255.0 + 0.5)))
            rows.append(bytes(row))
        return rows


# --- shapes (signed distance: negative inside) ------------------------------------------------

def round_box(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def ellipse(cx, cy, rx, ry):
    # Distance in the scaled space, scaled back by the smaller radius: good enough for edges.
    k = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * k


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def stroke(points, width):
    """A line of the given width along the polyline, with round ends."""
    half = width / 2.0
    segments = list(zip(points, points[1:]))

    def sdf(x, y):
        return min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - half
    return sdf


def arc_points(cx, cy, radius, start_deg, end_deg, steps=48):
    """Points along a circle from start to end angle (degrees, y pointing down)."""
    out = []
    for i in range(steps + 1):
        t = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        out.append((cx + radius * math.cos(t), cy + radius * math.sin(t)))
    return out


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def bounds(points, pad):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)


# --- paints --------------------------------------------------------------------------------------

def solid(color, alpha=1.0):
    value = (color[0], color[1], color[2], alpha)
    return lambda x, y: value


def vertical(top_color, bottom_color, y0, y1, alpha=1.0):
    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / float(y1 - y0)))
        return tuple(top_color[i] + (bottom_color[i] - top_color[i]) * t for i in range(3)) + (alpha,)
    return paint


# --- the logo mark -------------------------------------------------------------------------------

def power_glyph(cx, cy, radius, width):
    """A power symbol: a ring open at the top and a bar through the opening."""
    ring = stroke(arc_points(cx, cy, radius, -58, 238, 64), width)
    bar = stroke([(cx, cy - radius * 1.18), (cx, cy - radius * 0.22)], width)
    return union(ring, bar), (cx - radius - width, cy - radius * 1.3 - width,
                              cx + radius + width, cy + radius + width)


def draw_tile(pic, x0, y0, size, tile_paint, glyph_color):
    radius = size * 0.24
    pic.fill(round_box(x0, y0, x0 + size, y0 + size, radius), tile_paint,
             (x0, y0, x0 + size, y0 + size))
    glyph, box = power_glyph(x0 + size / 2.0, y0 + size * 0.54, size * 0.25, max(1.3, size * 0.095))
    pic.fill(glyph, solid(glyph_color), box)


# --- the images ----------------------------------------------------------------------------------

def draw_bg():
    # Drawn at 770 x 542 (inside a 1-pixel frame) and shown at 443 x 337: the layout scales it,
    # so shapes are placed in window units times the scale.
    pic = Picture(772, 544)
    sx, sy = 770 / 443.0, 542 / 337.0
    band = 1 + 40 * sy
    pic.fill(lambda x, y: -1.0, solid(WHITE), (1, 1, 771, 543))
    pic.fill(lambda x, y: -1.0, vertical(BLUE_TOP, BLUE_BOTTOM, 1, band), (1, 1, 771, band))
    # Soft light shapes at the band's right end.
    for cx, cy, r, a in ((330, 0, 46, 0.07), (395, 34, 30, 0.06), (440, -4, 24, 0.05)):
        pic.fill(lambda x, y, cx=cx, cy=cy, r=r: max(
                     ellipse(1 + cx * sx, 1 + cy * sy, r * sx, r * sy)(x, y), y - band),
                 solid(WHITE, a), (1, 1, 771, band + 1))
    # A hairline under the band, and a faint tint behind the button row.
    pic.fill(lambda x, y: -1.0, solid((0x1B, 0x5C, 0xD0), 0.35), (1, band - 1, 771, band))
    pic.fill(lambda x, y: -1.0, vertical(WHITE, (0xF6, 0xF8, 0xFB), 1 + 270 * sy, 543),
             (1, 1 + 270 * sy, 771, 543))
    return pic


def draw_bk():
    pic = Picture(443, 337)
    pic.fill(lambda x, y: -1.0, vertical(NAVY_TOP, NAVY_BOTTOM, 0, 337))
    # A glow behind the mark, then the mark itself.
    glow_cx, glow_cy = 221.5, 92
    for r, a in ((70, 0.05), (52, 0.06), (38, 0.08)):
        pic.fill(circle(glow_cx, glow_cy, r), solid(BLUE, a),
                 (glow_cx - r - 2, glow_cy - r - 2, glow_cx + r + 2, glow_cy + r + 2))
    glyph, box = power_glyph(glow_cx, glow_cy + 4, 22, 5.0)
    pic.fill(glyph, solid(WHITE, 0.92), box)
    return pic


def draw_lab_bk():
    pic = Picture(60, 35)
    pic.fill(round_box(0.5, 0.5, 59.5, 34.5, 8), solid((0x07, 0x10, 0x22), 0.85))
    ring = lambda x, y: abs(round_box(0.5, 0.5, 59.5, 34.5, 8)(x, y) + 0.5) - 0.5
    pic.fill(ring, solid(WHITE, 0.14))
    return pic


# The download window's progress bar, 6 pixels high under the status line: a faint track and a
# blue fill, both pills stretched sideways between their round ends (corners 3,0,3,0 in the layout).
def draw_prog_bk():
    pic = Picture(24, 6)
    pic.fill(round_box(0, 0, 24, 6, 3), solid(WHITE, 0.16))
    return pic


def draw_prog_fore():
    pic = Picture(24, 6)
    pill = round_box(0, 0, 24, 6, 3)
    pic.fill(pill, vertical((0x6A, 0xAE, 0xFF), BLUE_BOTTOM, 0, 6))
    # A lighter line along the top, so the fill reads as lit from above like the buttons.
    pic.fill(lambda x, y: max(pill(x, y), y - 1.5), solid(WHITE, 0.25))
    return pic


def draw_tip_bk():
    pic = Picture(413, 286)
    pic.fill(lambda x, y: -1.0, solid(WHITE))
    pic.fill(lambda x, y: -1.0, solid(BAND_GREY), (0, 0, 413, 40))
    pic.fill(lambda x, y: -1.0, solid(BLUE), (0, 0, 413, 3))
    pic.fill(lambda x, y: -1.0, solid(LINE_GREY), (0, 40, 413, 41))
    pic.fill(lambda x, y: -1.0, solid(LINE_GREY), (0, 285, 413, 286))
    pic.fill(lambda x, y: -1.0, solid(LINE_GREY), (0, 0, 1, 286))
    pic.fill(lambda x, y: -1.0, solid(LINE_GREY), (412, 0, 413, 286))
    return pic


def draw_cross(color, cy):
    pic = Picture(40, 40)
    d = 5.5
    cross = union(stroke([(20 - d, cy - d), (20 + d, cy + d)], 1.7),
                  stroke([(20 + d, cy - d), (20 - d, cy + d)], 1.7))
    pic.fill(cross, solid(color))
    return pic


def draw_min():
    pic = Picture(40, 40)
    pic.fill(stroke([(14, 20.5), (26, 20.5)], 1.7), solid(WHITE))
    return pic


def draw_button(fill_top, fill_bottom, border):
    pic = Picture(130, 42)
    # A soft drop under the button, then the body and its outline.
    pic.fill(round_box(1, 2, 129, 42, 7), solid((0x1E, 0x3A, 0x6E), 0.06))
    body = round_box(1, 1, 129, 40.5, 6.5)
    pic.fill(body, vertical(fill_top, fill_bottom, 1, 41))
    pic.fill(lambda x, y: abs(body(x, y) + 0.6) - 0.6, solid(border))
    return pic


def draw_arrow():
    pic = Picture(24, 24)
    pic.fill(stroke([(7.5, 10), (12, 14.5), (16.5, 10)], 1.7), solid(ARROW_GREY))
    return pic


def draw_logo():
    pic = Picture(25, 25)
    draw_tile(pic, 0.5, 0.5, 24, solid(WHITE), BLUE)
    return pic


def draw_query():
    pic = Picture(77, 94)
    pic.fill(ellipse(38.5, 87, 24, 4), solid((0x1E, 0x3A, 0x6E), 0.10), (10, 80, 67, 94))
    pic.fill(circle(38.5, 38.5, 35), vertical(BLUE_TOP, BLUE_BOTTOM, 3, 74), (2, 2, 75, 75))
    pic.fill(circle(38.5, 38.5, 35), solid(WHITE, 0.0), (2, 2, 75, 75))
    # The question mark: a hook, a short stem and a dot.
    cx, cy = 38.5, 33
    hook = arc_points(cx, cy, 10, 180 + 22, 360 + 42, 40)
    end = hook[-1]
    hook += [(cx + 1.0, end[1] + 8.0), (cx + 1.0, end[1] + 12.5)]
    glyph = stroke(hook, 6.2)
    pic.fill(glyph, solid(WHITE), bounds(hook, 5))
    dot_y = end[1] + 21.0
    pic.fill(circle(cx + 1.0, dot_y, 3.6), solid(WHITE), (cx - 5, dot_y - 5, cx + 7, dot_y + 5))
    return pic


def draw_scroll():
    pic = Picture(7, 40)
    pic.fill(round_box(0.5, 0.5, 6.5, 39.5, 3), solid((0xC5, 0xCC, 0xD6)))
    return pic


def draw_icon(size):
    pic = Picture(size, size)
    inset = size / 32.0
    draw_tile(pic, inset, inset, size - 2 * inset, vertical(BLUE_TOP, BLUE_BOTTOM, 0, size), WHITE)
    return pic


# --- file writers --------------------------------------------------------------------------------

def png_bytes(pic):
    raw = b"".join(b"\x00" + row for row in pic.rgba_rows())

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", pic.width, pic.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(pic):
    """A 32-bit icon bitmap: header, BGRA rows bottom-up, then the 1-bit mask."""
    rows = pic.rgba_rows()
    n = pic.width
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, n * n * 4, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((n + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(n):
            r, g, b, a = row[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico_bytes(pictures):
    """An icon group: bitmaps for the small sizes (every Windows reads them), PNG for 256."""
    images = [png_bytes(p) if p.width >= 256 else dib_bytes(p) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for pic, data in zip(pictures, images):
        side = 0 if pic.width >= 256 else pic.width
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


IMAGES = {
    "bg.png": draw_bg,
    "bk.png": draw_bk,
    "cancel.png": lambda: draw_button((0xFF, 0xFF, 0xFF), (0xF4, 0xF6, 0xF9), (0xD5, 0xDB, 0xE4)),
    "close.png": lambda: draw_cross(WHITE, 20),
    "close1.png": lambda: draw_cross(GLYPH_GREY, 15),
    "confirm.png": lambda: draw_button((0xF0, 0xF6, 0xFF), (0xDF, 0xEB, 0xFE), (0x6F, 0xA4, 0xF7)),
    "labBk.png": draw_lab_bk,
    "logo.png": draw_logo,
    "min.png": draw_min,
    "progBk.png": draw_prog_bk,
    "progFore.png": draw_prog_fore,
    "query.png": draw_query,
    "scroll.png": draw_scroll,
    "tipBk.png": draw_tip_bk,
    "xl.png": draw_arrow,
}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png_bytes(draw()))
    with open(os.path.join(folder, "localwinpe.ico"), "wb") as f:
        f.write(ico_bytes([draw_icon(s) for s in (16, 32, 48, 256)]))
    with open(os.path.join(folder, "logo256.png"), "wb") as f:
        f.write(png_bytes(draw_icon(256)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
