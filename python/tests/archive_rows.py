"""The catalogue's rows in a form two catalogues can be compared in: by path, without database ids."""
from __future__ import annotations

from typing import Dict, List, Tuple

from kzplaysdk.archive import open_catalog

_RECORDING = ("SELECT r.path, c.name, r.size, r.checksum, r.status, r.family, r.width, r.height, r.frame_rate,"
              " r.sound_codec, r.start_time, r.end_time, r.duration_ms, r.frame_count"
              " FROM recordings r JOIN cameras c ON c.id = r.camera_id")
_CHILDREN = {
    "gaps": "kind, after_frame, before_frame, from_ms, to_ms",
    "damage": "byte_offset, length, cause, after_frame, pts",
    "key_frames": "number, pts, byte_offset, wall_clock",
    "thumbnails": "t.pts, t.wall_clock, t.path",
    "activity": "second, value",
}


def catalogue_rows(url: str) -> Dict[str, List[Tuple]]:
    with open_catalog(url) as db:
        rows = {"recordings": sorted(db.rows(_RECORDING))}
        for table, columns in _CHILDREN.items():
            found = db.rows(f"SELECT r.path, {columns} FROM {table} t JOIN recordings r ON r.id = t.recording_id")
            # Activity is a float: compared to 4 places, as two databases may print it differently.
            rows[table] = sorted(tuple(round(v, 4) if isinstance(v, float) else v for v in row) for row in found)
    return rows
