"""Picture conversions from the player's packed YUY2 (full range) with numpy."""
from __future__ import annotations

import numpy as np

FORMATS = ("rgb", "bgr", "yuy2", "i420")

# Full-range BT.601 (the player expands its pictures to full range).
_KR, _KB = 0.299, 0.114
_CR_R = 2 * (1 - _KR)
_CB_B = 2 * (1 - _KB)
_CR_G = -_CR_R * _KR / (1 - _KR - _KB)
_CB_G = -_CB_B * _KB / (1 - _KR - _KB)


def yuy2_array(data: bytes, width: int, height: int) -> np.ndarray:
    """The packed picture as an H x W x 2 uint8 array (Y, then Cb or Cr)."""
    return np.frombuffer(data, dtype=np.uint8, count=width * height * 2).reshape(height, width, 2)


def _chroma_tables():
    """Each colour difference's share of R, G and B, rounded once: Y is whole, so
    Y + floor(share + 0.5) is the correctly rounded channel."""
    d = np.arange(256, dtype=np.float64) - 128.0
    red = np.floor(_CR_R * d + 0.5).astype(np.int16)
    blue = np.floor(_CB_B * d + 0.5).astype(np.int16)
    green = np.floor(_CB_G * d[:, None] + _CR_G * d[None, :] + 0.5).astype(np.int16).reshape(-1)  # [cb << 8 | cr]
    return red, green, blue


_RED, _GREEN, _BLUE = _chroma_tables()


def _to_rgb(yuy2: np.ndarray) -> np.ndarray:
    h, w, _ = yuy2.shape
    y = yuy2[:, :, 0].reshape(h, w // 2, 2).astype(np.int16)
    cb = yuy2[:, 0::2, 1]
    cr = yuy2[:, 1::2, 1]
    shares = (_RED[cr], _GREEN[(cb.astype(np.intp) << 8) | cr], _BLUE[cb])
    out = np.empty((h, w // 2, 2, 3), dtype=np.uint8)
    channel = np.empty((h, w // 2, 2), dtype=np.int16)
    for c, share in enumerate(shares):
        np.add(y, share[:, :, None], out=channel)
        np.clip(channel, 0, 255, out=channel)
        out[:, :, :, c] = channel
    return out.reshape(h, w, 3)


def _to_i420(yuy2: np.ndarray) -> np.ndarray:
    """Planar 4:2:0 as one H*3/2 x W array: Y rows, then Cb and Cr rows (ffmpeg's yuv420p layout)."""
    h, w, _ = yuy2.shape
    chroma = yuy2[:, :, 1].reshape(h // 2, 2, w // 2, 2).astype(np.uint16)
    pair = (chroma[:, 0] + chroma[:, 1]) >> 1  # floor of the two rows' mean, as the player's 4:2:0 output
    out = np.empty((h * 3 // 2, w), dtype=np.uint8)
    out[:h] = yuy2[:, :, 0]
    out[h:h + h // 4] = pair[:, :, 0].reshape(h // 4, w)
    out[h + h // 4:] = pair[:, :, 1].reshape(h // 4, w)
    return out


def convert(yuy2: np.ndarray, fmt: str) -> np.ndarray:
    """Converts an H x W x 2 packed picture into ``fmt`` (one of FORMATS)."""
    if fmt == "yuy2":
        return yuy2
    if fmt == "i420":
        return _to_i420(yuy2)
    rgb = _to_rgb(yuy2)
    if fmt == "rgb":
        return rgb
    if fmt == "bgr":
        return np.ascontiguousarray(rgb[:, :, ::-1])
    raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {fmt!r}")


def check_format(fmt: str) -> None:
    if fmt not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {fmt!r}")
