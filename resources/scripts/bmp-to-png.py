#!/usr/bin/env python3
"""bmp-to-png.py IN.bmp OUT.png [SHRINK]: an uncompressed 8-bit gray bitmap as a gray PNG,
each SHRINK x SHRINK block of pixels averaged into one (default 4). Standard library only."""
import struct
import sys
import zlib


def read_bmp(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 8:
        raise SystemExit(f"{path}: {bits} bits per pixel; only 8-bit gray is drawn")
    stride = (width + 3) // 4 * 4
    rows = [data[offset + (height - 1 - y) * stride: offset + (height - 1 - y) * stride + width] for y in range(height)]
    return width, height, rows


def shrink(width, height, rows, k):
    w, h = width // k, height // k
    out = []
    for y in range(h):
        block = rows[y * k:(y + 1) * k]
        line = bytearray(w)
        for x in range(w):
            total = sum(sum(r[x * k:(x + 1) * k]) for r in block)
            line[x] = total // (k * k)
        out.append(bytes(line))
    return w, h, out


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    k = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    write_png(sys.argv[2], *shrink(*read_bmp(sys.argv[1]), k))
