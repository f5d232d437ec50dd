"""What a recording holds, as typed records (no dicts)."""
from __future__ import annotations

import dataclasses
import datetime as _dt
import enum
from fractions import Fraction
from typing import Any, Dict, Optional

from . import _abi
from ._clock import to_datetime

#: Every time in the package counts milliseconds from the first key frame.
TIME_BASE = Fraction(1, 1000)

FAMILY_NAMES = {_abi.FAMILY_PALOR: "PALOR", _abi.FAMILY_QFR: "QFR", _abi.FAMILY_QFR_G722: "QFR (G.722)",
                _abi.FAMILY_R520: "R520"}
# ffprobe's codec names.
SOUND_CODECS = {_abi.SOUND_ALAW: "pcm_alaw", _abi.SOUND_G722: "adpcm_g722"}
SAMPLE_RATES = {_abi.SOUND_ALAW: 8000, _abi.SOUND_G722: 16000}


class Family(enum.IntEnum):
    """The recording families (KZ_FAMILY_)."""

    PALOR = _abi.FAMILY_PALOR
    QFR = _abi.FAMILY_QFR
    QFR_G722 = _abi.FAMILY_QFR_G722
    R520 = _abi.FAMILY_R520


class DamageCause(enum.IntEnum):
    """Why bytes were skipped (KZ_DAMAGE_CAUSE)."""

    JUNK = _abi.DAMAGE_JUNK
    BAD_CHUNK = _abi.DAMAGE_BAD_CHUNK
    TRUNCATED = _abi.DAMAGE_TRUNCATED


@dataclasses.dataclass(frozen=True)
class KeyFrame:
    """One entry of the key-frame index."""

    number: int  # frame number from the first key frame
    pts: int  # ms from the first key frame
    offset: int  # byte offset of its chunk
    wall_clock: Optional[_dt.datetime] = None

    @classmethod
    def _from_c(cls, k: _abi.KeyFrame) -> "KeyFrame":
        return cls(k.frameNumber, k.timeMs, k.offset, to_datetime(k.wallClock, bool(k.hasWallClock)))


@dataclasses.dataclass(frozen=True)
class Damage:
    """Bytes that hold no chunk the reader accepts."""

    offset: int
    length: int
    cause: DamageCause
    after_frame: int  # number of the frame before it
    pts: int  # ms of the frame before it


@dataclasses.dataclass(frozen=True)
class Gap:
    """Frame numbers that jump: ``before_frame`` follows ``after_frame``."""

    after_frame: int
    before_frame: int


@dataclasses.dataclass(frozen=True)
class VideoStream:
    """The recording's pictures, in PyAV's names. ``frames`` is 0 until the index is read."""

    width: int
    height: int
    average_rate: Optional[Fraction]
    frames: int
    duration: int  # in time_base units (ms)
    index: int = 0
    type: str = "video"
    codec_name: str = "kz_mpeg4"
    time_base: Fraction = TIME_BASE


@dataclasses.dataclass(frozen=True)
class AudioStream:
    """The recording's sound, in PyAV's names."""

    codec_name: str
    sample_rate: int
    index: int = 0
    type: str = "audio"
    channels: int = 1
    time_base: Fraction = TIME_BASE


@dataclasses.dataclass(frozen=True)
class Streams:
    """``container.streams.video[0]``, as in PyAV; ``audio`` is empty for a family without sound."""

    video: tuple
    audio: tuple


@dataclasses.dataclass(frozen=True)
class RecordingInfo:
    """The figures of a recording, from its index (no picture is decoded for them)."""

    path: Optional[str]
    size: int  # bytes of the input (0 for pushed input)
    family: int
    family_name: str
    width: int
    height: int
    frame_rate: Optional[Fraction]
    duration_ms: int  # play time of the last frame
    frame_span: int  # last frame number less the first
    frame_count: int  # frames that play
    key_frame_count: int
    sound_codec: Optional[str]  # ffprobe's name, None without sound
    sample_rate: Optional[int]
    sound_chunks: int
    damaged_ranges: int
    wall_clock_start: Optional[_dt.datetime]
    wall_clock_end: Optional[_dt.datetime]

    @property
    def duration(self) -> float:
        """Seconds."""
        return self.duration_ms / 1000.0

    @classmethod
    def _from_c(cls, path: Optional[str], i: _abi.DemuxInfo) -> "RecordingInfo":
        rate = Fraction(i.frameRateNum, i.frameRateDen) if i.frameRateDen else None
        return cls(path=path, size=i.inputSize, family=i.family, family_name=FAMILY_NAMES.get(i.family, "unknown"),
                   width=i.width, height=i.height, frame_rate=rate, duration_ms=i.durationMs,
                   frame_span=i.frameSpan, frame_count=i.frameCount, key_frame_count=i.keyFrames,
                   sound_codec=SOUND_CODECS.get(i.soundCodec), sample_rate=SAMPLE_RATES.get(i.soundCodec),
                   sound_chunks=i.soundChunks, damaged_ranges=i.damagedRanges,
                   wall_clock_start=to_datetime(i.wallClockStart, bool(i.hasWallClock)),
                   wall_clock_end=to_datetime(i.wallClockEnd, bool(i.hasWallClock)))


def as_json(record: Any) -> Dict[str, Any]:
    """A record as JSON-ready values: datetimes in ISO form, fractions as "num/den"."""
    def value(v: Any) -> Any:
        if isinstance(v, _dt.datetime):
            return v.isoformat(timespec="milliseconds")
        if isinstance(v, Fraction):
            return f"{v.numerator}/{v.denominator}"
        if isinstance(v, enum.Enum):
            return v.name.lower()
        if isinstance(v, (list, tuple)):
            return [value(x) for x in v]
        if dataclasses.is_dataclass(v):
            return as_json(v)
        return v
    return {f.name: value(getattr(record, f.name)) for f in dataclasses.fields(record)}
