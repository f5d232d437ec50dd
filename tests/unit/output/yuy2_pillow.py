"""Pillow's full-range YCbCr to RGB of a packed YUY2 file: usage yuy2_pillow.py FILE WIDTH HEIGHT.

Each pixel takes its pair's Cb and Cr (no interpolation); the RGB bytes go to standard output."""
import sys

from PIL import Image


def main() -> None:
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        data = f.read()
    ycc = bytearray(3 * width * height)
    ycc[0::3] = data[0::2]
    ycc[1::6] = data[1::4]
    ycc[4::6] = data[1::4]
    ycc[2::6] = data[3::4]
    ycc[5::6] = data[3::4]
    sys.stdout.buffer.write(Image.frombytes("YCbCr", (width, height), bytes(ycc)).convert("RGB").tobytes())


if __name__ == "__main__":
    main()
