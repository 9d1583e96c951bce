#!/usr/bin/env python3
"""Compares two printer command streams made from the same document on two
paths that rasterise it separately.

    stream_compare.py DECODER A.bin B.bin WORKDIR [--max-mean M] [--max-far F]

Both are decoded with our decoder (listing as JSON, one PNG per panel). The
command sequences must be the same: every command's kind and fields, apart
from where it lies in the stream and how long its compressed data is. Every
pair of panels must be the same size, with pixel values close: mean absolute
difference at most M (0-255 scale) and at most the fraction F of pixels more
than 64 apart. Prints one line per panel with the figures; exit status 1 when
anything differs beyond that.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import zlib

# Where a command lies and the length of its (maybe compressed) data differ
# between two equal jobs; everything else must not.
PLACE_FIELDS = {"offset", "size", "raw", "lengthField", "dataSize"}


def decode(decoder, stream, folder):
    os.makedirs(folder, exist_ok=True)
    listing = subprocess.run([decoder, "--json", "--png", folder, stream], check=True,
                             capture_output=True, text=True).stdout
    return json.loads(listing)


def read_png(path):
    """8-bit greyscale, non-interlaced PNG (what the decoder writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 0 or interlace != 0:
                raise ValueError(f"{path}: not an 8-bit greyscale PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        kind = raw[y * (width + 1)]
        line = bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("decoder")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("workdir")
    parser.add_argument("--max-mean", type=float, default=1.5)
    parser.add_argument("--max-far", type=float, default=0.005)
    args = parser.parse_args()

    cmds_a = decode(args.decoder, args.a, os.path.join(args.workdir, "a"))
    cmds_b = decode(args.decoder, args.b, os.path.join(args.workdir, "b"))
    ok = True
    seq_a = [c["kind"] for c in cmds_a]
    seq_b = [c["kind"] for c in cmds_b]
    if seq_a != seq_b:
        print(f"commands differ:\n  {' '.join(seq_a)}\n  {' '.join(seq_b)}")
        return 1
    for i, (a, b) in enumerate(zip(cmds_a, cmds_b)):
        fa = {k: v for k, v in a.items() if k not in PLACE_FIELDS}
        fb = {k: v for k, v in b.items() if k not in PLACE_FIELDS}
        if fa != fb:
            diff = {k: (fa.get(k), fb.get(k)) for k in set(fa) | set(fb) if fa.get(k) != fb.get(k)}
            print(f"command {i} ({a['kind']}) differs: {diff}")
            ok = False
    print(f"{len(cmds_a)} commands, the same sequence and fields")

    panels = sorted(os.listdir(os.path.join(args.workdir, "a")))
    if panels != sorted(os.listdir(os.path.join(args.workdir, "b"))) or not panels:
        print("the panels differ in number or name")
        return 1
    for name in panels:
        wa, ha, pa = read_png(os.path.join(args.workdir, "a", name))
        wb, hb, pb = read_png(os.path.join(args.workdir, "b", name))
        if (wa, ha) != (wb, hb):
            print(f"{name}: {wa}x{ha} against {wb}x{hb}")
            ok = False
            continue
        total = far = 0
        for x, y in zip(pa, pb):
            d = x - y if x > y else y - x
            total += d
            far += d > 64
        mean, frac = total / len(pa), far / len(pa)
        good = mean <= args.max_mean and frac <= args.max_far
        ok = ok and good
        print(f"{name}: mean difference {mean:.2f}, {100 * frac:.2f} % of pixels more than 64 apart"
              f"{'' if good else '  <- beyond the tolerance'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
