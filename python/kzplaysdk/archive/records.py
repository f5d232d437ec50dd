"""The rows a scan task hands back: small, picklable, no pictures."""
from __future__ import annotations

import dataclasses
from typing import List, Optional, Tuple


@dataclasses.dataclass(frozen=True)
class Options:
    """What a task samples: a thumbnail every ``thumb_every`` s into ``thumb_dir`` (None: no thumbnails),
    time jumps past ``gap_ms``, activity on pictures shrunk to ``activity_width`` samples across."""

    thumb_dir: Optional[str] = None
    thumb_every: int = 10
    thumb_format: str = "jpeg"
    thumb_width: int = 160
    gap_ms: int = 1000
    activity_width: int = 64


@dataclasses.dataclass(frozen=True)
class Known:
    """What the catalogue already holds for a path: a task that finds the same skips the work."""

    size: int
    mtime_ns: int
    checksum: str


@dataclasses.dataclass(frozen=True)
class GapRow:
    kind: str  # "frames" (numbers jump) or "time" (only the clock jumps)
    after_frame: int
    before_frame: int
    from_ms: int
    to_ms: int


@dataclasses.dataclass(frozen=True)
class DamageRow:
    offset: int
    length: int
    cause: str
    after_frame: int
    pts: int


@dataclasses.dataclass(frozen=True)
class KeyRow:
    number: int
    pts: int
    offset: int
    wall_clock: Optional[str]


@dataclasses.dataclass(frozen=True)
class ThumbRow:
    pts: int
    wall_clock: Optional[str]
    path: str  # relative to the thumbnail folder


@dataclasses.dataclass
class Result:
    """One recording's catalogue rows (``status`` "ok", "partial": rows kept, thumbnails not written,
    "unchanged": nothing to do, "none": not a recording)."""

    path: str
    size: int
    mtime_ns: int
    status: str = "ok"
    error: Optional[str] = None
    checksum: str = ""
    family: Optional[str] = None
    width: int = 0
    height: int = 0
    frame_rate: Optional[str] = None
    sound_codec: Optional[str] = None
    start: Optional[str] = None
    end: Optional[str] = None
    duration_ms: int = 0
    frame_count: int = 0
    gaps: List[GapRow] = dataclasses.field(default_factory=list)
    damage: List[DamageRow] = dataclasses.field(default_factory=list)
    key_frames: List[KeyRow] = dataclasses.field(default_factory=list)
    thumbnails: List[ThumbRow] = dataclasses.field(default_factory=list)
    activity: List[Tuple[int, float]] = dataclasses.field(default_factory=list)  # (second, mean |dY|)
