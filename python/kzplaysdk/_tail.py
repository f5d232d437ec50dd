"""The frames a file's player never shows.

The player ends a file once the play time is within 71 ms of the last time
stamp, or once the input has ended and less than 2,048 bytes remain, so the
last frame or last few frames never reach a callback. For the QFR and PALOR
families the bindings find those frames with the library's chunk walk and
decode them with the library's standalone decoder, from the key frame
before them; the pictures then get the range expansion that the file play
loop gives every picture it shows. On-screen text is not drawn into them."""
from __future__ import annotations

import io
from typing import TYPE_CHECKING, List, Optional, Tuple

import numpy as np

if TYPE_CHECKING:
    from .recording import Recording

_QFR_FAMILIES = (0x1801, 0x1802)
_PALOR = 0x1501


def _range_tables() -> Tuple[np.ndarray, np.ndarray]:
    """Studio to full range, the play loop's tables."""
    i = np.arange(256)
    luma = np.where(i <= 16, 0, np.where(i >= 236, 255, (i - 16) * 255 // 219))
    chroma = np.where(i <= 16, 0, np.where(i >= 241, 255, 128 + np.trunc((i - 128) * 127 / 112).astype(int)))
    return luma.astype(np.uint8), chroma.astype(np.uint8)


_LUMA, _CHROMA = _range_tables()


def expand_range(yuy2: np.ndarray) -> np.ndarray:
    """An H x W x 2 packed picture from studio to full range."""
    out = np.empty_like(yuy2)
    out[:, :, 0] = _LUMA[yuy2[:, :, 0]]
    out[:, :, 1] = _CHROMA[yuy2[:, :, 1]]
    return out


# A chunk as (payload, frame number, time stamp, key frame), numbers as the file has them.
Chunk = Tuple[bytes, int, int, bool]


def _qfr_chunk(chunk: bytes) -> Optional[Chunk]:
    """A "00dc" chunk of the QFR family: its bit-packed header's figures and its payload."""
    if len(chunk) < 40 or chunk[:4] != b"00dc":
        return None
    bits = int.from_bytes(chunk[4:40], "big")
    total = 36 * 8

    def field(at: int, n: int) -> int:
        return (bits >> (total - at - n)) & ((1 << n) - 1)

    header_length, key = field(4, 14), field(18, 4) == 0
    at = 24 + (64 if field(22, 2) else 0) + 48
    return chunk[header_length:], field(at + 32, 32), field(at, 32), key


def _palor_chunk(chunk: bytes, frame_ms: int) -> Optional[Chunk]:
    """A PALOR video chunk: plain little-endian words, times counted from frame numbers."""
    if len(chunk) < 16 or chunk[:4] != b"00dc":
        return None
    number, length = int.from_bytes(chunk[8:12], "little"), int.from_bytes(chunk[12:16], "little")
    payload = chunk[len(chunk) - length:]
    return payload, number, number * frame_ms, bool(payload) and not payload[0] & 2


def tail_frames(rec: "Recording", last_number: int) -> List[Tuple[np.ndarray, int, int]]:
    """(H x W x 2 picture, time, number) of the frames after frame ``last_number``."""
    from .stream import Decoder
    video = rec._damage["video"]
    keys = rec.key_frames
    if rec.family not in _QFR_FAMILIES + (_PALOR,) or not video or not keys \
            or not rec.width or rec.width % 16 or rec.height % 16:
        return []
    chunks: List[Chunk] = []
    with io.open(rec.path, "rb") as f:
        frame_ms = 40
        if rec.family == _PALOR:
            f.seek(20)
            frame_ms = 40 if int.from_bytes(f.read(4), "little") else 33

        def parse(span) -> Optional[Chunk]:
            f.seek(span[0])
            data = f.read(span[1])
            return _qfr_chunk(data) if rec.family in _QFR_FAMILIES else _palor_chunk(data, frame_ms)

        first = parse(video[0])
        if first is None:
            return []
        # The walk starts at the first key frame, whose relative number and time the index gives.
        base_number, base_time = first[1] - keys[0][1], first[2] - keys[0][0]
        for span in reversed(video):
            c = parse(span)
            if c is None:
                continue
            number = (c[1] - base_number) & 0xFFFFFFFF
            chunks.append((c[0], number, (c[2] - base_time) & 0xFFFFFFFF, c[3]))
            if c[3] and number <= last_number + 1:
                break  # the key frame the tail is predicted from
    chunks.reverse()
    got = []
    with Decoder(rec.width, rec.height, "yuy2", deblock=False) as decoder:
        for payload, number, time_ms, _ in chunks:
            try:
                picture = decoder.decode(payload)
            except ValueError:
                continue
            if number > last_number:
                got.append((expand_range(picture), time_ms, number))
    return got
