#!/usr/bin/env python3
"""Packs PNG images into a Windows icon file, each image stored as PNG:
Windows reads PNG entries at every size since Vista, and they take a fraction
of the room of the uncompressed bitmaps other tools write.
  make_ico.py OUTPUT.ico INPUT.png...   (square images, 256 pixels at most)"""

import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if colour != 6 or depth != 8:
        raise ValueError("not 8-bit RGBA, which Windows wants for an icon")
    return width, height


def main(output, inputs):
    images = []
    for path in inputs:
        with open(path, "rb") as f:
            data = f.read()
        width, height = png_size(data)
        if width != height or width > 256:
            raise ValueError(f"{path}: {width}x{height}")
        images.append((width, data))
    images.sort(key=lambda image: image[0])
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, data in images:
        # 256 is written as 0; planes 1, 32 bits per pixel.
        directory += struct.pack(
            "<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset
        )
        offset += len(data)
    with open(output, "wb") as f:
        f.write(directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
