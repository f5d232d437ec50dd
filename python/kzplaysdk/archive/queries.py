"""What the catalogue answers: the cameras, a camera's timeline, who recorded a moment."""
from __future__ import annotations

import dataclasses
import datetime as _dt
from typing import List, Optional, Union

from .database import Catalog

When = Union[str, _dt.datetime, None]


@dataclasses.dataclass(frozen=True)
class Camera:
    name: str
    recordings: int
    failed: int
    start: Optional[str]
    end: Optional[str]


@dataclasses.dataclass(frozen=True)
class Span:
    """One stretch of a timeline: ``kind`` "recording", "gap" (inside a recording or between two) or "damage"."""

    kind: str
    start: str
    end: str
    path: Optional[str] = None
    detail: Optional[str] = None


@dataclasses.dataclass(frozen=True)
class Hit:
    camera: str
    path: str
    offset_ms: int  # from the recording's first key frame


@dataclasses.dataclass(frozen=True)
class Recording:
    id: int
    path: str
    start: _dt.datetime
    end: _dt.datetime
    frame_rate: Optional[str]
    width: int
    height: int


def moment(value: When) -> Optional[_dt.datetime]:
    if value is None or isinstance(value, _dt.datetime):
        return value
    return _dt.datetime.fromisoformat(value)


def _iso(value: _dt.datetime) -> str:
    return value.isoformat(timespec="milliseconds")


def cameras(catalog: Catalog) -> List[Camera]:
    rows = catalog.rows(
        "SELECT c.name, SUM(CASE WHEN r.status <> ? THEN 1 ELSE 0 END), SUM(CASE WHEN r.status = ? THEN 1 ELSE 0 END),"
        " MIN(r.start_time), MAX(r.end_time) FROM cameras c JOIN recordings r ON r.camera_id = c.id"
        " GROUP BY c.name ORDER BY c.name", ("failed", "failed"))
    return [Camera(n, int(a or 0), int(f or 0), s, e) for n, a, f, s, e in rows]


def recordings(catalog: Catalog, camera: str, start: When = None, end: When = None) -> List[Recording]:
    """The camera's recordings with a clock that overlap [start, end], in time order."""
    lo, hi = moment(start), moment(end)
    sql = ("SELECT r.id, r.path, r.start_time, r.end_time, r.frame_rate, r.width, r.height FROM recordings r"
           " JOIN cameras c ON c.id = r.camera_id WHERE c.name = ? AND r.status <> ? AND r.start_time IS NOT NULL")
    params: list = [camera, "failed"]
    if hi is not None:
        sql += " AND r.start_time <= ?"
        params.append(_iso(hi))
    if lo is not None:
        sql += " AND r.end_time >= ?"
        params.append(_iso(lo))
    rows = catalog.rows(sql + " ORDER BY r.start_time, r.path", params)
    return [Recording(i, p, moment(s), moment(e), fr, w, h) for i, p, s, e, fr, w, h in rows]


def frame_ms(frame_rate: Optional[str]) -> int:
    if not frame_rate:
        return 40
    num, den = (int(x) for x in frame_rate.split("/"))
    return max(1, round(1000 * den / num))


def timeline(catalog: Catalog, camera: str, start: When = None, end: When = None, gap_ms: int = 1000) -> List[Span]:
    """Recorded stretches, gaps (inside recordings and between them, when longer than ``gap_ms``) and damage."""
    if not catalog.rows("SELECT 1 FROM cameras WHERE name = ?", (camera,)):
        raise KeyError(f"no camera {camera!r} in the catalogue")
    spans: List[Span] = []
    previous: Optional[Recording] = None
    for rec in recordings(catalog, camera, start, end):
        frame = _dt.timedelta(milliseconds=frame_ms(rec.frame_rate))
        if previous is not None and rec.start - (previous.end + frame) > _dt.timedelta(milliseconds=gap_ms):
            spans.append(Span("gap", _iso(previous.end + frame), _iso(rec.start), None, "between recordings"))
        spans.append(Span("recording", _iso(rec.start), _iso(rec.end + frame), rec.path))
        for kind, after, before, a, b in catalog.rows(
                "SELECT kind, after_frame, before_frame, from_ms, to_ms FROM gaps WHERE recording_id = ?"
                " ORDER BY from_ms", (rec.id,)):
            spans.append(Span("gap", _iso(rec.start + _dt.timedelta(milliseconds=a) + frame),
                              _iso(rec.start + _dt.timedelta(milliseconds=b)), rec.path,
                              f"{kind}: frame {after} then {before}"))
        for offset, length, cause, pts in catalog.rows(
                "SELECT byte_offset, length, cause, pts FROM damage WHERE recording_id = ? ORDER BY byte_offset",
                (rec.id,)):
            at = _iso(rec.start + _dt.timedelta(milliseconds=pts))
            spans.append(Span("damage", at, at, rec.path, f"{cause}: bytes {offset}..{offset + length - 1}"))
        if previous is None or rec.end > previous.end:
            previous = rec
    return spans


def find(catalog: Catalog, at: When) -> List[Hit]:
    """The cameras that recorded the moment ``at``, with the recording and the offset into it."""
    when = moment(at)
    text = _iso(when)
    rows = catalog.rows(
        "SELECT c.name, r.path, r.start_time, r.end_time, r.frame_rate FROM recordings r JOIN cameras c ON c.id = r.camera_id"
        " WHERE r.status <> ? AND r.start_time <= ? AND r.end_time >= ? ORDER BY c.name, r.start_time",
        ("failed", text, _iso(when - _dt.timedelta(seconds=1))))
    hits = []
    for name, path, start, end, rate in rows:
        rec_start = moment(start)
        if when <= moment(end) + _dt.timedelta(milliseconds=frame_ms(rate)):
            hits.append(Hit(name, path, int((when - rec_start).total_seconds() * 1000)))
    return hits
