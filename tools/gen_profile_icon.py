#!/usr/bin/env python3
"""Makes the app's pictures of a pale tower on a round dusk-coloured badge, drawn here from simple shapes
so that the repository carries no picture of unknown origin:

- the picture the setup gives the launcher profile it creates: a 64 x 64 PNG (8-bit RGBA);
- the tray pictures: the same badge drawn for each of 16, 20, 24, 32, 40 and 48 pixels, stored as raw
  RGBA (4 bytes a pixel, rows top to bottom), as tray-<side>.rgba.

  gen_profile_icon.py [--out FILE] [--tray-dir DIR] [--check]

--check exits 1 when a file differs from what the generator makes.
"""
import argparse
import math
import pathlib
import struct
import sys
import zlib

SIZE = 64
TRAY_SIDES = (16, 20, 24, 32, 40, 48)
# Samples per pixel along each axis when the 64-pixel drawing is made smaller.
SUBSAMPLES = 4


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def inside_tower(x, y):
    # A keep with battlements, a pointed roof and a door, centred.
    if 22 <= x <= 41 and 26 <= y <= 50:
        if 29 <= x <= 34 and 40 <= y <= 50:
            return "door"
        if 30 <= x <= 33 and 31 <= y <= 35:
            return "window"
        return "wall"
    if 20 <= x <= 43 and 22 <= y <= 25:
        return "wall" if (x - 20) % 6 < 4 else None
    roof_half = (y - 8) * 0.55
    if 9 <= y <= 21 and abs(x - 31.5) <= roof_half:
        return "roof"
    return None


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    d = math.hypot(x - cx, y - cy)
    if d > 31.5:
        return (0, 0, 0, 0)
    sky = mix((58, 36, 92), (196, 98, 64), y / (SIZE - 1))
    colour = sky
    part = inside_tower(x, y)
    if part == "wall":
        colour = mix((222, 214, 196), (160, 150, 136), (y - 22) / 30)
    elif part == "roof":
        colour = (72, 46, 58)
    elif part == "door":
        colour = (40, 26, 30)
    elif part == "window":
        colour = (255, 214, 120)
    if d > 29.5:
        colour = (232, 190, 92)
    alpha = 255 if d <= 30.5 else round(255 * (31.5 - d))
    return colour + (max(0, min(255, alpha)),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def make_png():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def tray_picture(side):
    # Each pixel averages a grid of samples of the 64-pixel drawing, colours weighted by their cover, so
    # the small pictures keep the badge's soft edge instead of a jagged one.
    out = bytearray()
    scale = SIZE / side
    for y in range(side):
        for x in range(side):
            r = g = b = a = 0.0
            for j in range(SUBSAMPLES):
                for i in range(SUBSAMPLES):
                    sx = (x + (i + 0.5) / SUBSAMPLES) * scale - 0.5
                    sy = (y + (j + 0.5) / SUBSAMPLES) * scale - 0.5
                    pr, pg, pb, pa = pixel(sx, sy)
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
            if a == 0:
                out.extend((0, 0, 0, 0))
            else:
                out.extend((round(r / a), round(g / a), round(b / a), round(a / SUBSAMPLES ** 2)))
    return bytes(out)


def outputs(args):
    yield pathlib.Path(args.out), make_png()
    for side in TRAY_SIDES:
        yield pathlib.Path(args.tray_dir) / f"tray-{side}.rgba", tray_picture(side)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=str(root / "resources" / "profile-icon.png"))
    parser.add_argument("--tray-dir", default=str(root / "resources" / "tray"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    differs = 0
    for out, data in outputs(args):
        if args.check:
            if not out.exists() or out.read_bytes() != data:
                print(f"{out} differs from what {pathlib.Path(__file__).name} makes; run it again", file=sys.stderr)
                differs = 1
        else:
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(data)
    return differs


if __name__ == "__main__":
    sys.exit(main())
