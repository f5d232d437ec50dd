"""One recording in, its catalogue rows out. Runs in a worker process (pool or Dask); pictures never leave it."""
from __future__ import annotations

import hashlib
import os
from typing import Optional

from ..container import open as open_recording
from ..errors import NotARecording
from ..packet import PacketKind
from .records import DamageRow, GapRow, KeyRow, Known, Options, Result
from .sampling import Sampler

_CHUNK = 1 << 20


def checksum(path: str) -> str:
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(_CHUNK), b""):
            h.update(block)
    return h.hexdigest()


def _iso(value) -> Optional[str]:
    return value.isoformat(timespec="milliseconds") if value is not None else None


def thumb_stem(path: str) -> str:
    """The thumbnails' folder of a recording: one per path."""
    return hashlib.blake2b(os.path.abspath(path).encode(), digest_size=8).hexdigest()


def catalogue(path: str, options: Options, known: Optional[Known] = None) -> Result:
    """The rows of ``path``; status "none" when it is not a recording, "unchanged" when ``known`` still holds."""
    st = os.stat(path)
    result = Result(path, st.st_size, st.st_mtime_ns)
    result.checksum = checksum(path)
    if known is not None and (known.size, known.mtime_ns, known.checksum) == (st.st_size, st.st_mtime_ns,
                                                                              result.checksum):
        result.status = "unchanged"
        return result
    try:
        container = open_recording(path)
    except NotARecording:
        result.status = "none"
        return result
    with container:
        _figures(result, container.info)
        sampler = Sampler(options, thumb_stem(path))
        last = None
        for packet in container.demux("video", "damage"):
            if packet.kind == PacketKind.DAMAGE:
                result.damage.append(DamageRow(packet.offset, packet.input_bytes, packet.damage_cause.name.lower(),
                                               packet.number, packet.pts))
                continue
            if last is not None:
                _gap(result, last, packet, options.gap_ms)
            last = (packet.number, packet.pts)
            if not packet.is_keyframe:
                continue
            # The index from the same pass: each key frame where the reader found it.
            result.key_frames.append(KeyRow(packet.number, packet.pts, packet.offset, _iso(packet.wall_clock)))
            if sampler.wants(packet.pts):
                pictures = packet.decode()
                if pictures:
                    sampler.take(packet.pts, _iso(packet.wall_clock), pictures[0])
        result.activity = sampler.activity
        result.thumbnails = sampler.thumbnails
        if sampler.thumb_error is not None:
            result.status, result.error = "partial", sampler.thumb_error
    return result


def _figures(result: Result, info) -> None:
    result.family = info.family_name
    result.width, result.height = info.width, info.height
    rate = info.frame_rate
    result.frame_rate = f"{rate.numerator}/{rate.denominator}" if rate else None
    result.sound_codec = info.sound_codec
    result.start, result.end = _iso(info.wall_clock_start), _iso(info.wall_clock_end)
    result.duration_ms, result.frame_count = info.duration_ms, info.frame_count


def _gap(result: Result, last, packet, gap_ms: int) -> None:
    number, pts = last
    if packet.number > number + 1:
        result.gaps.append(GapRow("frames", number, packet.number, pts, packet.pts))
    elif packet.pts - pts > gap_ms:
        result.gaps.append(GapRow("time", number, packet.number, pts, packet.pts))
