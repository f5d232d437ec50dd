"""The archive's catalogue (kzplaysdk.archive: SQLite or PostgreSQL) as the review page sees it.

Each thread asks through a connection of its own (SQLite's connections stay on their thread)."""
from __future__ import annotations

import datetime as _dt
import os
import threading
from typing import Callable, List, Optional, Tuple

from .. import archive
from ..archive import queries
from .catalog_view import Camera, CatalogView, Recording, Span, wall_ms

_EPOCH = _dt.datetime(1970, 1, 1)


def _when(ms: Optional[int]) -> Optional[_dt.datetime]:
    return None if ms is None else _EPOCH + _dt.timedelta(milliseconds=ms)


def _ms(text: str) -> int:
    return wall_ms(queries.moment(text))


class ArchiveCatalog(CatalogView):
    def __init__(self, url: str) -> None:
        if "://" not in url and not os.path.isfile(url):  # SQLite would make an empty one
            raise FileNotFoundError(f"no catalogue {url} (write one: python3 -m kzplaysdk catalog scan ROOT)")
        self.url = url
        self._local = threading.local()
        db = self._db()
        if not queries.cameras(db):
            raise ValueError("the catalogue lists no camera (run: python3 -m kzplaysdk catalog scan ROOT)")
        self.thumb_dir = os.path.realpath(db.thumb_dir)

    def _db(self) -> archive.Catalog:
        db = getattr(self._local, "db", None)
        if db is None:
            db = self._local.db = archive.open_catalog(self.url)
        return db

    def cameras(self) -> List[Camera]:
        return [Camera(c.name, c.name) for c in queries.cameras(self._db()) if c.recordings]

    def _row(self, r: queries.Recording, camera: str) -> Recording:
        step = queries.frame_ms(r.frame_rate)
        sound = self._db().rows("SELECT sound_codec FROM recordings WHERE id = ?", (r.id,))
        return Recording(r.id, camera, r.path, wall_ms(r.start), wall_ms(r.end) + step,
                         has_sound=bool(sound and sound[0][0]))

    def recordings(self, camera: str, start: Optional[int] = None, end: Optional[int] = None) -> List[Recording]:
        rows = queries.recordings(self._db(), camera, _when(start), _when(end))
        return [rec for rec in (self._row(r, camera) for r in rows)
                if (start is None or rec.end > start) and (end is None or rec.start < end)]

    def recording(self, recording_id: int) -> Optional[Recording]:
        rows = self._db().rows("SELECT c.name FROM recordings r JOIN cameras c ON c.id = r.camera_id"
                               " WHERE r.id = ? AND r.status <> ?", (recording_id, "failed"))
        if not rows:
            return None
        for rec in queries.recordings(self._db(), rows[0][0]):
            if rec.id == recording_id:
                return self._row(rec, rows[0][0])
        return None

    def spans(self, camera: str, start: int, end: int) -> Tuple[List[list], List[Span], List[Span]]:
        recorded, gaps, damaged = [], [], []
        paths = {r.path: r.id for r in self.recordings(camera, start, end)}
        for s in queries.timeline(self._db(), camera, _when(start), _when(end)):
            span = [_ms(s.start), _ms(s.end)]
            if s.kind == "recording":
                recorded.append(span + [paths.get(s.path)])
            elif s.kind == "gap":
                gaps.append(span)
            else:
                damaged.append(span)
        return recorded, gaps, damaged

    def activity(self, camera: str, start: int, end: int) -> List[Tuple[int, float]]:
        out = []
        for rec in self.recordings(camera, start, end):
            for second, value in self._db().rows("SELECT second, value FROM activity WHERE recording_id = ?"
                                                 " ORDER BY second", (rec.id,)):
                t = rec.start + int(second) * 1000
                if start <= t < end:
                    out.append((t, min(1.0, float(value) / 64.0)))
        return out

    def thumbnail(self, camera: str, at: int) -> Optional[bytes]:
        rec = self.at(camera, at)
        if rec is None:
            return None
        rows = self._db().rows("SELECT path FROM thumbnails WHERE recording_id = ? AND pts <= ? ORDER BY pts DESC"
                               " LIMIT 1", (rec.id, at - rec.start))
        if not rows:
            return None
        path = os.path.realpath(os.path.join(self.thumb_dir, rows[0][0]))
        if not path.startswith(self.thumb_dir + os.sep):  # the catalogue's own folder only
            return None
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def export(self, camera: str, start: int, end: int, out_path: str, progress: Callable[[float], None]) -> None:
        # The archive's export tells no progress: the page shows a running indicator until it ends.
        progress(-1.0)
        archive.export(self._db(), camera, _when(start), _when(end), out_path)
        progress(1.0)
