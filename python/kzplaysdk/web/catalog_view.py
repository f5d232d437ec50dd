"""What the review page needs of an archive catalogue.

The server asks only this interface: cameras, their recordings (file path and wall-clock range),
gaps, damaged ranges, activity and thumbnails, and an export of a range; only the paths it lists
are ever opened. Times are the recorder's wall clock as milliseconds since 1970 read as UTC (the
recorders keep no zone), which the page shows with the same reading, so no zone is ever applied.
archive_catalog.py answers it from kzplaysdk.archive's catalogue."""
from __future__ import annotations

import dataclasses
import datetime as _dt
from typing import Callable, List, Optional, Tuple

EPOCH = _dt.datetime(1970, 1, 1)
Span = Tuple[int, int]  # wall-clock ms, start inclusive, end exclusive


def wall_ms(when: _dt.datetime) -> int:
    return int((when.replace(tzinfo=None) - EPOCH) / _dt.timedelta(milliseconds=1))


@dataclasses.dataclass(frozen=True)
class Camera:
    id: str
    name: str


@dataclasses.dataclass(frozen=True)
class Recording:
    id: int
    camera: str
    path: str
    start: int  # wall-clock ms of its first frame
    end: int  # wall-clock ms after its last frame
    gaps: Tuple[Span, ...] = ()  # wall-clock spans without frames inside it
    damage: Tuple[Span, ...] = ()
    has_sound: bool = False


class CatalogView:
    """The catalogue as the server sees it."""

    def cameras(self) -> List[Camera]:
        raise NotImplementedError

    def recordings(self, camera: str, start: Optional[int] = None, end: Optional[int] = None) -> List[Recording]:
        """The camera's recordings that overlap [start, end), in time order."""
        raise NotImplementedError

    def recording(self, recording_id: int) -> Optional[Recording]:
        raise NotImplementedError

    def activity(self, camera: str, start: int, end: int) -> List[Tuple[int, float]]:
        """(wall-clock ms, 0..1) samples of how much the picture changes."""
        raise NotImplementedError

    def thumbnail(self, camera: str, at: int) -> Optional[bytes]:
        """A small JPEG of the picture at ``at``, or None where nothing was recorded."""
        raise NotImplementedError

    def export(self, camera: str, start: int, end: int, out_path: str, progress: Callable[[float], None]) -> None:
        """One MP4 of [start, end) across recordings, at out_path; progress(0..1) as it goes."""
        raise NotImplementedError

    def spans(self, camera: str, start: int, end: int) -> Tuple[List[list], List[Span], List[Span]]:
        """(recorded [start, end, recording id], gaps, damaged) in [start, end): the timeline's ranges."""
        recs = self.recordings(camera, start, end)
        between = [(a.end, b.start) for a, b in zip(recs, recs[1:]) if b.start > a.end]
        return ([[r.start, r.end, r.id] for r in recs], between + [g for r in recs for g in r.gaps],
                [d for r in recs for d in r.damage])

    def days(self, camera: str) -> List[str]:
        """YYYY-MM-DD of each day with a recording."""
        found = set()
        for r in self.recordings(camera):
            day = r.start - r.start % 86400000
            while day < r.end:
                found.add((EPOCH + _dt.timedelta(milliseconds=day)).date().isoformat())
                day += 86400000
        return sorted(found)

    def at(self, camera: str, when: int) -> Optional[Recording]:
        for r in self.recordings(camera, when, when + 1):
            if r.start <= when < r.end:
                return r
        return None
