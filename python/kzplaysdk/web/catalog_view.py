"""What the review page needs of an archive catalogue, and a small catalogue of its own.

The server asks only this interface: cameras, their recordings (file path and wall-clock range),
gaps, damaged ranges, activity and thumbnails, and an export of a range. Times are the recorder's
wall clock as milliseconds since 1970 read as UTC (the recorders keep no zone), which the page
shows with the same reading, so no zone is ever applied.

``JsonCatalog`` reads a JSON file of cameras and recordings (``describe`` writes one from
recordings on disk). Only paths listed in it are ever opened."""
from __future__ import annotations

import dataclasses
import datetime as _dt
import io
import json
import os
import threading
from typing import Callable, Dict, List, Optional, Sequence, Tuple

from .. import open as open_recording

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


class JsonCatalog(CatalogView):
    """``{"cameras": [{"id", "name", "recordings": [{"path", "start", "end", "gaps", "damage",
    "has_sound", "activity"}]}]}`` with times in wall-clock ms."""

    def __init__(self, path: str) -> None:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        base = os.path.dirname(os.path.abspath(path))
        self._cameras: List[Camera] = []
        self._recordings: Dict[int, Recording] = {}
        self._by_camera: Dict[str, List[Recording]] = {}
        self._activity: Dict[str, List[Tuple[int, float]]] = {}
        self._thumbs: Dict[Tuple[int, int], bytes] = {}
        self._lock = threading.Lock()
        for c in doc["cameras"]:
            camera = Camera(str(c["id"]), str(c.get("name", c["id"])))
            self._cameras.append(camera)
            rows = self._by_camera.setdefault(camera.id, [])
            for r in c.get("recordings", []):
                rec = Recording(len(self._recordings) + 1, camera.id, os.path.join(base, r["path"]), int(r["start"]),
                                int(r["end"]), tuple(tuple(g) for g in r.get("gaps", [])),
                                tuple(tuple(d) for d in r.get("damage", [])), bool(r.get("has_sound")))
                self._recordings[rec.id] = rec
                rows.append(rec)
                self._activity.setdefault(camera.id, []).extend((int(t), float(v)) for t, v in r.get("activity", []))
            rows.sort(key=lambda x: x.start)

    def cameras(self) -> List[Camera]:
        return list(self._cameras)

    def recordings(self, camera: str, start: Optional[int] = None, end: Optional[int] = None) -> List[Recording]:
        return [r for r in self._by_camera.get(camera, [])
                if (start is None or r.end > start) and (end is None or r.start < end)]

    def recording(self, recording_id: int) -> Optional[Recording]:
        return self._recordings.get(recording_id)

    def activity(self, camera: str, start: int, end: int) -> List[Tuple[int, float]]:
        return [(t, v) for t, v in self._activity.get(camera, []) if start <= t < end]

    def thumbnail(self, camera: str, at: int) -> Optional[bytes]:
        rec = self.at(camera, at)
        if rec is None:
            return None
        # One picture per second is plenty for a hover.
        key = (rec.id, (at - rec.start) // 1000)
        with self._lock:
            if key in self._thumbs:
                return self._thumbs[key]
        from PIL import Image
        with open_recording(rec.path) as c:
            offset = min(key[1] * 1000, c.streams.video[0].duration)
            picture = c.frame_at(offset, "rgb24").to_ndarray()
        image = Image.fromarray(picture)
        image.thumbnail((160, 120))
        out = io.BytesIO()
        image.save(out, "JPEG", quality=70)
        with self._lock:
            self._thumbs[key] = out.getvalue()
        return out.getvalue()

    def export(self, camera: str, start: int, end: int, out_path: str, progress: Callable[[float], None]) -> None:
        from .export_mp4 import write_range
        write_range(self.recordings(camera, start, end), start, end, out_path, progress)


def describe(cameras: Dict[str, Sequence[str]], out_path: str, activity_every: int = 25) -> None:
    """Writes a JsonCatalog file for recordings on disk: {camera: [paths]}."""
    import numpy as np
    doc = {"cameras": []}
    for camera, paths in cameras.items():
        rows = []
        for path in paths:
            with open_recording(path) as c:
                info = c.info
                start = wall_ms(info.wall_clock_start)
                step = round(1000 / info.frame_rate) if info.frame_rate else 40
                gaps = [(start + g.after_frame * step + step, start + g.before_frame * step) for g in c.gaps]
                damage = [(start + d.pts, start + d.pts + step) for d in c.damage]
                activity, last = [], None
                for frame in c.frames(format="gray", every=activity_every):
                    grey = frame.to_ndarray().astype(np.int16)
                    if last is not None:
                        activity.append((start + frame.pts, float(np.abs(grey - last).mean() / 64.0)))
                    last = grey
            rows.append({"path": os.path.relpath(path, os.path.dirname(os.path.abspath(out_path))), "start": start,
                         "end": start + info.duration_ms + step, "gaps": gaps, "damage": damage,
                         "has_sound": bool(info.sample_rate), "activity": activity})
        doc["cameras"].append({"id": camera, "name": camera, "recordings": rows})
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(doc, f)
