#!/usr/bin/env python3
"""Draws the page's images (logo, box icons, panel texture) as PNG files.

The images are committed; run this again only to change them:
    tools/make-images.py HTMLResources/images
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixel):
    """Encodes an RGBA image; `pixel(x, y)` gives (r, g, b, a) in 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) +
            chunk(b'IEND', b''))


def coverage(distance):
    """Anti-aliased edge: 1 inside, 0 outside, a one-pixel ramp between."""
    return max(0.0, min(1.0, 0.5 - distance))


def logo(x, y):
    # A faceted gem between two wings, gold on transparent.
    w, h = 220, 64
    cx, cy = w / 2, h / 2
    gem = abs(x + 0.5 - cx) / 22 + abs(y + 0.5 - cy) / 28
    gem_edge = (gem - 1) * 20
    wing = 0.0
    for side in (-1, 1):
        dx = (x + 0.5 - cx) * side - 28
        if 0 <= dx <= 80:
            top = cy - 14 + dx * 0.12
            bottom = cy + 4 - dx * 0.05
            if top <= y + 0.5 <= bottom:
                wing = max(wing, 1 - dx / 95)
    alpha = max(coverage(gem_edge), wing * 0.85)
    light = 0.65 + 0.35 * (1 - (y / h))
    facet = 1.0 if (x + 0.5 - cx) * (y + 0.5 - cy) < 0 else 0.8
    return (222 * light * facet, 172 * light * facet, 74 * light * facet, 255 * alpha)


def icon(color, mark):
    def pixel(x, y):
        size = 32
        cx = cy = size / 2
        r = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        disk = coverage(r - 14)
        shade = 0.75 + 0.25 * (1 - y / size)
        base = [c * shade for c in color]
        if mark(x, y):
            base = [245, 240, 230]
        return (base[0], base[1], base[2], 255 * disk)
    return pixel


def mark_bang(x, y):
    return (14 <= x <= 17) and (7 <= y <= 18 or 21 <= y <= 24)


def mark_question(x, y):
    ring = math.hypot(x + 0.5 - 16, y + 0.5 - 12)
    arc = 4 <= ring <= 7 and not (x < 16 and y > 12)
    stem = 14 <= x <= 17 and 16 <= y <= 19
    dot = 14 <= x <= 17 and 22 <= y <= 24
    return arc or stem or dot


def mark_info(x, y):
    return (14 <= x <= 17) and (7 <= y <= 10 or 13 <= y <= 24)


def mark_cross(x, y):
    dx, dy = x + 0.5 - 16, y + 0.5 - 16
    return abs(dx) < 8 and abs(dy) < 8 and (abs(dx - dy) < 2.2 or abs(dx + dy) < 2.2)


def texture(x, y):
    # A faint diagonal weave for panels.
    v = 22 + 6 * (((x + y) // 3) % 2) + 3 * (((x - y) // 5) % 2)
    return (v, v + 2, v + 6, 255)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else 'HTMLResources/images')
    out.mkdir(parents=True, exist_ok=True)
    images = {
        'logo.png': (220, 64, logo),
        'icon-error.png': (32, 32, icon((178, 48, 42), mark_cross)),
        'icon-warning.png': (32, 32, icon((196, 140, 36), mark_bang)),
        'icon-question.png': (32, 32, icon((52, 110, 176), mark_question)),
        'icon-info.png': (32, 32, icon((58, 138, 92), mark_info)),
        'panel.png': (30, 30, texture),
    }
    for name, (w, h, pixel) in images.items():
        (out / name).write_bytes(png(w, h, pixel))


if __name__ == '__main__':
    main()
