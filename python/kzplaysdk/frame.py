"""Decoded pictures and sound, shaped as PyAV hands them out.

A picture keeps the layout it was decoded to; ``to_ndarray`` converts it
only when another layout is asked for, through the library's own colour
code (KZ_DEMUX_ConvertPicture, from YUY2). Decoding straight to the layout
that will be used (``decode(format=...)``, ``frames(format=...)``) spares
that second pass."""
from __future__ import annotations

import ctypes
import datetime as _dt
import sys
import threading
from fractions import Fraction
from typing import Optional

import numpy as np

from . import _abi, _lib
from .errors import error_for
from .records import TIME_BASE

#: PyAV's pixel format names -> the library's layouts.
PIXEL_FORMATS = {
    "yuyv422": _abi.PIXEL_YUY2,
    "yuv420p": _abi.PIXEL_I420,
    "rgb24": _abi.PIXEL_RGB24,
    "bgr24": _abi.PIXEL_BGR24,
    "bgra": _abi.PIXEL_RGB32,
    "gray": _abi.PIXEL_GRAY,
}
_NAMES = {code: name for name, code in PIXEL_FORMATS.items()}
_CHANNELS = {_abi.PIXEL_YUY2: 2, _abi.PIXEL_RGB24: 3, _abi.PIXEL_BGR24: 3, _abi.PIXEL_RGB32: 4}


def pixel_code(name: Optional[str]) -> int:
    """The layout of a PyAV format name; None is the decoder's own, YUY2."""
    if name is None:
        return _abi.PIXEL_YUY2
    try:
        return PIXEL_FORMATS[name]
    except (KeyError, TypeError):
        raise ValueError(f"format must be one of {', '.join(PIXEL_FORMATS)}, not {name!r}") from None


def shaped(data: np.ndarray, code: int, width: int, height: int) -> np.ndarray:
    """PyAV's array shapes: H x W x C for packed layouts, H x W for gray, (H*3/2) x W for yuv420p
    (a flat array when the size is odd, as its chroma planes then have no whole rows to share)."""
    if code in _CHANNELS:
        return data.reshape(height, width, _CHANNELS[code])
    if code == _abi.PIXEL_GRAY:
        return data.reshape(height, width)
    if width % 2 == 0 and height % 2 == 0:
        return data.reshape(height * 3 // 2, width)
    return data


class VideoFrame:
    """One decoded picture: ``number`` (from the first key frame), ``pts`` (ms),
    ``time`` (s), ``key_frame``, ``wall_clock`` (the recorder's clock, or None)."""

    __slots__ = ("number", "pts", "key_frame", "wall_clock", "width", "height", "_data", "_code")
    time_base: Fraction = TIME_BASE

    def __init__(self, data: np.ndarray, code: int, width: int, height: int, number: int, pts: int, key: bool,
                 wall_clock: Optional[_dt.datetime]) -> None:
        self._data, self._code = data, code
        self.width, self.height = width, height
        self.number, self.pts, self.key_frame, self.wall_clock = number, pts, key, wall_clock

    @property
    def time(self) -> float:
        return self.pts / 1000.0

    @property
    def format(self) -> str:
        """The layout the picture is held in (PyAV's name)."""
        return _NAMES[self._code]

    def to_ndarray(self, format: Optional[str] = None) -> np.ndarray:  # noqa: A002 - PyAV's name
        """The picture as a numpy array in ``format`` (default: the one it is held in).
        The held layout comes back without a copy; any other is converted from YUY2."""
        code = self._code if format is None else pixel_code(format)
        if code == self._code:
            return shaped(self._data, code, self.width, self.height)
        if self._code != _abi.PIXEL_YUY2:
            raise ValueError(f"this frame was decoded to {self.format} only; decode with format=None (yuyv422) "
                             f"or format={format!r} to have it as {format}")
        return convert_yuy2(self._data, self.width, self.height, code)

    def converted(self, code: int) -> "VideoFrame":
        """The same picture held in another layout."""
        if code == self._code:
            return self
        data = self.to_ndarray(_NAMES[code])
        return VideoFrame(data, code, self.width, self.height, self.number, self.pts, self.key_frame, self.wall_clock)

    @property
    def image(self) -> np.ndarray:
        """The picture in the layout it was decoded to."""
        return self.to_ndarray()

    def to_image(self):
        """A Pillow image (RGB)."""
        from PIL import Image
        return Image.fromarray(self.to_ndarray("rgb24"), "RGB")

    def __repr__(self) -> str:
        return (f"<kzplaysdk.VideoFrame #{self.number} pts={self.pts} {self.width}x{self.height} {self.format}"
                f"{' key' if self.key_frame else ''}>")


def picture_bytes(code: int, width: int, height: int) -> int:
    return _lib.library().KZ_DEMUX_PictureBytes(code, width, height)


def convert_yuy2(yuy2: np.ndarray, width: int, height: int, code: int) -> np.ndarray:
    """A YUY2 picture in another layout, by the library's colour code."""
    lib = _lib.library()
    size = lib.KZ_DEMUX_PictureBytes(code, width, height)
    if not size:
        raise ValueError(f"no layout {code} for a {width}x{height} picture")
    out = np.empty(size, np.uint8)
    src = np.ascontiguousarray(yuy2)
    rc = lib.KZ_DEMUX_ConvertPicture(src.ctypes.data, width, height, code, out.ctypes.data, size)
    if rc:
        raise error_for(rc, f"converting a {width}x{height} picture to {_NAMES.get(code, code)}")
    return shaped(out, code, width, height)


def copy_picture(pic: _abi.Picture, buffers: Optional["Buffers"] = None) -> np.ndarray:
    """The decoder's picture (valid until its next call) as an array of our own."""
    out = buffers.take(pic.bytes) if buffers is not None else np.empty(pic.bytes, np.uint8)
    ctypes.memmove(out.ctypes.data, pic.planes[0], pic.bytes)
    return out


class Buffers:
    """Picture memory that decode workers reuse once nothing refers to it any more.

    Pictures allocated on several threads and freed on another make the
    allocator hand memory back to the system and fault it in again, page by
    page, for every picture: with four workers that took more time than the
    decodes. A buffer is reused only when the pool's own references are the
    only ones left (no frame, no array and no view of it is alive), which
    the reference count says exactly."""

    # The references a free buffer has while take() looks at it: the list, the loop, getrefcount's argument.
    _FREE = 3

    def __init__(self, most: int) -> None:
        self._all: list = []
        self._most = most
        self._lock = threading.Lock()

    def take(self, size: int) -> np.ndarray:
        with self._lock:
            for buffer in self._all:
                if buffer.nbytes == size and sys.getrefcount(buffer) == self._FREE:
                    return buffer
            buffer = np.empty(size, np.uint8)
            if len(self._all) < self._most:
                self._all.append(buffer)
            return buffer


class AudioFrame:
    """Decoded sound: 16-bit mono samples at ``sample_rate``; ``pts`` is the time of the frame before it."""

    __slots__ = ("_samples", "sample_rate", "pts", "number")
    time_base: Fraction = TIME_BASE
    format = "s16"
    layout = "mono"

    def __init__(self, samples: np.ndarray, sample_rate: int, pts: int, number: int) -> None:
        self._samples, self.sample_rate, self.pts, self.number = samples, sample_rate, pts, number

    @property
    def samples(self) -> int:
        """The number of samples (PyAV's meaning)."""
        return len(self._samples)

    @property
    def time(self) -> float:
        return self.pts / 1000.0

    def to_ndarray(self) -> np.ndarray:
        """int16 samples shaped (channels, samples), as PyAV gives packed s16."""
        return self._samples.reshape(1, -1)

    def __repr__(self) -> str:
        return f"<kzplaysdk.AudioFrame pts={self.pts} {self.samples} samples at {self.sample_rate} Hz>"

