"""The frames a file's player never shows.

The player ends a file once the play time is within 71 ms of the last time
stamp, or once the input has ended and less than 2,048 bytes remain, so the
last frame or last few frames never reach a callback. For the QFR families
the bindings hand those frames to the same port's single-frame decode call,
which runs the callbacks on the calling thread; the port's decoder still
holds the references of the last frame shown."""
from __future__ import annotations

import ctypes
import io
from typing import TYPE_CHECKING, List, Optional, Tuple

import numpy as np

from . import _lib

if TYPE_CHECKING:
    from .recording import Recording

_QFR_FAMILIES = (0x1801, 0x1802)


def _range_tables() -> Tuple[np.ndarray, np.ndarray]:
    """Studio to full range, as the file play loop expands every picture it shows."""
    i = np.arange(256)
    luma = np.where(i <= 16, 0, np.where(i >= 236, 255, (i - 16) * 255 // 219))
    d = (i - 128) * 127
    chroma = np.where(i <= 16, 0, np.where(i >= 241, 255, 128 + np.trunc(d / 112).astype(int)))
    return luma.astype(np.uint8), chroma.astype(np.uint8)


_LUMA, _CHROMA = _range_tables()


def expand_range(yuy2: bytes, width: int, height: int) -> bytes:
    a = np.frombuffer(yuy2, dtype=np.uint8, count=width * height * 2).reshape(height, width, 2)
    out = np.empty_like(a)
    out[:, :, 0] = _LUMA[a[:, :, 0]]
    out[:, :, 1] = _CHROMA[a[:, :, 1]]
    return out.tobytes()


def _header_numbers(chunk: bytes) -> Optional[Tuple[int, int]]:
    """(time stamp, frame number) of a "00dc" chunk's header."""
    if len(chunk) < 40 or chunk[:4] != b"00dc":
        return None
    bits = int.from_bytes(chunk[4:40], "big")
    total = 36 * 8

    def field(at: int, n: int) -> int:
        return (bits >> (total - at - n)) & ((1 << n) - 1)

    ext = field(22, 2)
    at = 24 + (64 if ext else 0) + 48
    return field(at, 32), field(at + 32, 32)


def tail_frames(rec: "Recording", last_number: int) -> List[Tuple[bytes, int, int, int, int]]:
    """(YUY2 picture, width, height, time, number) of the frames after ``last_number``."""
    if rec.family not in _QFR_FAMILIES or not rec.port:
        return []
    video = rec._damage["video"]
    keys = rec.key_frames
    if not video or not keys:
        return []
    with io.open(rec.path, "rb") as f:
        def chunk(span):
            f.seek(span[0])
            return f.read(span[1])

        first = _header_numbers(chunk(video[0]))
        if first is None:
            return []
        # The walk starts at the first key frame; its relative number and time are in the index.
        base_time, base_number = first[0] - keys[0][0], first[1] - keys[0][1]
        wanted = []
        for span in reversed(video):
            data = chunk(span)
            numbers = _header_numbers(data)
            if numbers is None:
                continue
            number = (numbers[1] - base_number) & 0xFFFFFFFF
            if number <= last_number:
                break
            wanted.append((data, (numbers[0] - base_time) & 0xFFFFFFFF, number))
    wanted.reverse()
    got: List[Tuple[bytes, int, int, int, int]] = []
    current: List[Tuple[int, int]] = []

    def sink(data, size, info) -> None:
        if info.type == _lib.FRAME_YUY2 and data:
            got.append((expand_range(ctypes.string_at(data, size), info.width, info.height), info.width,
                        info.height) + current[0])

    lib = _lib.library()
    key = _lib.registry.add(sink)
    try:
        lib.KZ_PLAY_SetDecCallBackEx(rec.port, _lib.DEC_CALLBACK, key, 0, 0)
        for data, time_ms, number in wanted:
            current[:] = [(time_ms, number)]
            buf = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
            lib.KZ_PLAY_DecodeOneFrame(rec.port, buf, len(data), 0)
    finally:
        lib.KZ_PLAY_SetDecCallBackEx(rec.port, _lib.NO_DEC_CALLBACK, 0, 0, 0)
        _lib.registry.remove(key)
    return got
