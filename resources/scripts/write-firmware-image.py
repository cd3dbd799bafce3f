#!/usr/bin/env python3
"""Writes a demonstration firmware image: a Motorola S-record file of the whole main-firmware
region (10000000h to 100FFFFFh) with a pattern of bytes and the version record "KVER" and a
revision at 10000200h, in 32-byte S3 lines.

    write-firmware-image.py OUTPUT.mot [REVISION]
"""
import sys


def s3(address, data):
    count = len(data) + 5
    total = count + sum(address.to_bytes(4, "big")) + sum(data)
    return "S3%02X%08X%s%02X" % (count, address, data.hex().upper(), ~total & 0xFF)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    revision = sys.argv[2] if len(sys.argv) == 3 else "0.20"
    start, size = 0x10000000, 0x100000
    image = bytearray(((start + i) * 2654435761 >> 24) & 0xFF for i in range(size))
    record = b"KVER" + revision.encode("ascii")[:4].ljust(4)
    image[0x200:0x200 + len(record)] = record
    with open(sys.argv[1], "w", newline="\n") as out:
        out.write("S00F000068656C6C6F202020202000003C\n")
        for off in range(0, size, 32):
            out.write(s3(start + off, image[off:off + 32]) + "\n")
        out.write("S70500000000FA\n")


if __name__ == "__main__":
    main()
