#!/usr/bin/env python3
"""Reads a BMP with Pillow: prints "width height format mode compression
rawmode" and writes the pixels as raw RGB rows, top row first, to the output
file."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as img:
    rawmode = img.tile[0][3][0] if img.tile else "?"
    img.load()
    print(img.size[0], img.size[1], img.format, img.mode, img.info.get("compression", -1), rawmode)
    with open(sys.argv[2], "wb") as out:
        out.write(img.convert("RGB").tobytes())
