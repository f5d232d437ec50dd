"""The recordings' sound: A-law or packed G.722 blocks, read with the library's chunk walk."""
from __future__ import annotations

import ctypes
import ctypes.util
import io
import struct
from typing import TYPE_CHECKING, List, Optional, Tuple

import numpy as np

if TYPE_CHECKING:
    from .recording import Recording

_ALAW_FAMILIES = (0x1501, 0x1801)
_G722_FAMILY = 0x1802
# Bytes before the sound in an audio chunk: "00db" and 8 more (QFR), or 8 in all (PALOR).
_AUDIO_HEADER = {0x1501: 8, 0x1801: 12, 0x1802: 12}
# The player decodes at most this many 3-byte groups of a G.722 block.
_G722_MAX_GROUPS = 1024


def codec(family: int) -> Optional[str]:
    """ffprobe's codec name of a family's sound, or None."""
    if family in _ALAW_FAMILIES:
        return "pcm_alaw"
    if family == _G722_FAMILY:
        return "adpcm_g722"
    return None


def nominal_rate(family: int) -> int:
    return 16000 if family == _G722_FAMILY else 8000


def _alaw_table() -> np.ndarray:
    """G.711 A-law to 16-bit linear."""
    a = np.arange(256, dtype=np.int32) ^ 0x55
    segment = (a & 0x70) >> 4
    t = (a & 0x0F) << 4
    lin = np.where(segment == 0, t + 8, (t + 0x108) << np.maximum(segment - 1, 0))
    return np.where(a & 0x80, lin, -lin).astype(np.int16)


_ALAW = _alaw_table()


def _blocks(rec: "Recording") -> List[bytes]:
    header = _AUDIO_HEADER.get(rec.family)
    spans = rec._damage["audio"]
    if header is None or not spans:
        return []
    out = []
    with io.open(rec.path, "rb") as f:
        for offset, size in spans:
            f.seek(offset + header)
            out.append(f.read(max(0, size - header)))
    return out


class _Spandsp:
    """spandsp's G.722 decoder, through ctypes."""

    def __init__(self) -> None:
        name = ctypes.util.find_library("spandsp") or "libspandsp.so.2"
        lib = ctypes.CDLL(name)
        lib.g722_decode_init.restype = ctypes.c_void_p
        lib.g722_decode_init.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.g722_decode.restype = ctypes.c_int
        lib.g722_decode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_char_p, ctypes.c_int]
        lib.g722_decode_free.argtypes = [ctypes.c_void_p]
        self.lib = lib


def _g722(blocks: List[bytes]) -> np.ndarray:
    try:
        dsp = _Spandsp().lib
    except OSError as e:
        raise RuntimeError("G.722 sound needs spandsp (Debian package libspandsp2)") from e
    state = dsp.g722_decode_init(None, 48000, 0)
    pieces = []
    try:
        for block in blocks:
            groups = min(len(block) // 3, _G722_MAX_GROUPS)
            if not groups:
                continue
            raw = np.frombuffer(block[:groups * 3], dtype=np.uint8).reshape(groups, 3).astype(np.uint32)
            bits = raw[:, 0] | raw[:, 1] << 8 | raw[:, 2] << 16
            # Four 6-bit codewords a group, first in the lowest bits, each with its 2-bit
            # high-band code first; spandsp wants the low-band code in bits 0-3.
            words = np.stack([(bits >> (6 * i)) & 63 for i in range(4)], axis=1).reshape(-1)
            codes = (((words & 3) << 4) | (words >> 2 & 15)).astype(np.uint8).tobytes()
            out = (ctypes.c_int16 * (len(codes) * 2))()
            n = dsp.g722_decode(state, out, codes, len(codes))
            # The player's samples are half the standard's level.
            pieces.append(np.frombuffer(out, dtype=np.int16, count=n) >> 1)
    finally:
        dsp.g722_decode_free(state)
    return np.concatenate(pieces).astype(np.int16) if pieces else np.zeros(0, np.int16)


def read(rec: "Recording") -> Tuple[np.ndarray, int]:
    """All the recording's samples and their rate."""
    blocks = _blocks(rec)
    if rec.family in _ALAW_FAMILIES:
        data = np.frombuffer(b"".join(blocks), dtype=np.uint8)
        return _ALAW[data], 8000
    if rec.family == _G722_FAMILY:
        samples = _g722(blocks)
        # Nearer 16,000 than 8,000 a second on a log scale: above their geometric mean.
        rate = 16000 if rec.duration and len(samples) * 1000.0 / rec.duration > 11314.0 else 8000
        return samples, rate
    return np.zeros(0, np.int16), 8000


def write_wav(path: str, samples: np.ndarray, rate: int) -> None:
    data = np.asarray(samples, dtype="<i2").tobytes()
    with io.open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)
