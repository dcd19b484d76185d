#!/usr/bin/env python3
"""Converts an uncompressed 24-bit BMP file (the Win32 window's captures) into a PNG file, with
Python's standard library only, so that a capture can be shown where BMP files are not.
  bmp_to_png.py IN.bmp OUT.png"""
import struct
import sys
import zlib


def main(argv):
    if len(argv) != 3:
        print("usage: bmp_to_png.py IN.bmp OUT.png", file=sys.stderr)
        return 2
    data = open(argv[1], "rb").read()
    if data[:2] != b"BM" or len(data) < 54:
        print(f"{argv[1]}: not a BMP file", file=sys.stderr)
        return 1
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits, compression = struct.unpack_from("<HI", data, 28)
    if bits != 24 or compression != 0:
        print(f"{argv[1]}: {bits} bits, compression {compression}: only plain 24-bit",
              file=sys.stderr)
        return 1
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        src = offset + stride * (y if height < 0 else abs(height) - 1 - y)
        bgr = data[src:src + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(argv[2], "wb") as out:
        out.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
