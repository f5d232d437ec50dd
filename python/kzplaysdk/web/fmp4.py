"""The few fragmented-MP4 box operations the segments need: split the muxer's output into the
initialisation part and the media fragment, and move a fragment to its place on the timeline."""
from __future__ import annotations

import struct
from typing import Dict, Iterator, List, Tuple

_CONTAINERS = {b"moof", b"traf", b"moov", b"trak", b"mdia"}


def boxes(data: bytes, start: int = 0, end: int = -1) -> Iterator[Tuple[bytes, int, int]]:
    """(type, offset, size) of each box between start and end."""
    end = len(data) if end < 0 else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, pos)
        if size == 1:
            size = struct.unpack_from(">Q", data, pos + 8)[0]
        elif size == 0:
            size = end - pos
        if size < 8 or pos + size > end:
            raise ValueError(f"a broken MP4 box at byte {pos}")
        yield kind, pos, size
        pos += size


def split(data: bytes) -> Tuple[bytes, bytes]:
    """(ftyp+moov, moof+mdat...) of a fragmented file; anything else (mfra, free) is dropped."""
    init: List[bytes] = []
    media: List[bytes] = []
    for kind, pos, size in boxes(data):
        if kind in (b"ftyp", b"moov"):
            init.append(data[pos:pos + size])
        elif kind in (b"moof", b"mdat"):
            media.append(data[pos:pos + size])
    return b"".join(init), b"".join(media)


def timescales(init: bytes) -> Dict[int, int]:
    """track id -> media timescale, from the moov."""
    found: Dict[int, int] = {}
    for kind, pos, size in boxes(init):
        if kind != b"moov":
            continue
        for tkind, tpos, tsize in boxes(init, pos + 8, pos + size):
            if tkind != b"trak":
                continue
            track, scale = 0, 0
            for ckind, cpos, csize in boxes(init, tpos + 8, tpos + tsize):
                if ckind == b"tkhd":
                    version = init[cpos + 8]
                    track = struct.unpack_from(">I", init, cpos + (28 if version == 1 else 20))[0]
                elif ckind == b"mdia":
                    for mkind, mpos, _ in boxes(init, cpos + 8, cpos + csize):
                        if mkind == b"mdhd":
                            version = init[mpos + 8]
                            scale = struct.unpack_from(">I", init, mpos + (28 if version == 1 else 20))[0]
            found[track] = scale
    return found


def shift(media: bytes, starts: Dict[int, int], sequence: int) -> bytes:
    """The fragment with each track's decode time moved on by starts[track] (in the track's
    timescale) and its sequence number set, so that fragments transcoded one by one play as one
    timeline."""
    out = bytearray(media)
    for kind, pos, size in boxes(out):
        if kind != b"moof":
            continue
        for ckind, cpos, csize in boxes(out, pos + 8, pos + size):
            if ckind == b"mfhd":
                struct.pack_into(">I", out, cpos + 12, sequence)
            elif ckind == b"traf":
                _shift_traf(out, cpos, csize, starts)
    return bytes(out)


def _shift_traf(out: bytearray, pos: int, size: int, starts: Dict[int, int]) -> None:
    track = 0
    for kind, cpos, _ in boxes(out, pos + 8, pos + size):
        if kind == b"tfhd":
            track = struct.unpack_from(">I", out, cpos + 12)[0]
        elif kind == b"tfdt":
            offset = starts.get(track, 0)
            if out[cpos + 8] == 1:
                value = struct.unpack_from(">q", out, cpos + 12)[0]
                struct.pack_into(">q", out, cpos + 12, max(0, value + offset))
            else:
                value = struct.unpack_from(">i", out, cpos + 12)[0]
                struct.pack_into(">I", out, cpos + 12, max(0, value + offset) & 0xFFFFFFFF)
