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


def _to_rgb(yuy2: np.ndarray) -> np.ndarray:
    h, w, _ = yuy2.shape
    y = yuy2[:, :, 0].astype(np.float32)
    chroma = yuy2[:, :, 1].reshape(h, w // 2, 2).astype(np.float32) - 128.0
    cb = np.repeat(chroma[:, :, 0], 2, axis=1)
    cr = np.repeat(chroma[:, :, 1], 2, axis=1)
    out = np.empty((h, w, 3), dtype=np.float32)
    out[:, :, 0] = y + _CR_R * cr
    out[:, :, 1] = y + _CB_G * cb + _CR_G * cr
    out[:, :, 2] = y + _CB_B * cb
    np.add(out, 0.5, out=out)
    np.clip(out, 0, 255, out=out)
    return out.astype(np.uint8)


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
