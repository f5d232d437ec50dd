"""The catalogue's tables, as numbered migrations; one text for SQLite and PostgreSQL.

``{id}`` is the one word the two spell differently (an integer key the
database assigns); everything else is common SQL."""
from __future__ import annotations

from typing import List

MIGRATIONS: List[List[str]] = [
    [  # 1: cameras, recordings and what each recording holds
        "CREATE TABLE cameras (id {id}, name TEXT NOT NULL UNIQUE)",
        "CREATE TABLE recordings (id {id}, path TEXT NOT NULL UNIQUE, camera_id BIGINT NOT NULL REFERENCES cameras(id),"
        " size BIGINT NOT NULL, mtime_ns BIGINT NOT NULL, checksum TEXT NOT NULL, status TEXT NOT NULL, error TEXT,"
        " family TEXT, width INTEGER, height INTEGER, frame_rate TEXT, sound_codec TEXT, start_time TEXT,"
        " end_time TEXT, duration_ms BIGINT, frame_count BIGINT, attempts INTEGER NOT NULL)",
        "CREATE TABLE gaps (recording_id BIGINT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL, after_frame BIGINT, before_frame BIGINT, from_ms BIGINT, to_ms BIGINT)",
        "CREATE TABLE damage (recording_id BIGINT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,"
        " byte_offset BIGINT NOT NULL, length BIGINT NOT NULL, cause TEXT NOT NULL, after_frame BIGINT, pts BIGINT)",
        "CREATE TABLE key_frames (recording_id BIGINT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,"
        " number BIGINT NOT NULL, pts BIGINT NOT NULL, byte_offset BIGINT NOT NULL, wall_clock TEXT)",
        "CREATE TABLE thumbnails (recording_id BIGINT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,"
        " pts BIGINT NOT NULL, wall_clock TEXT, path TEXT NOT NULL)",
        "CREATE TABLE activity (recording_id BIGINT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,"
        " second BIGINT NOT NULL, value DOUBLE PRECISION NOT NULL)",
    ],
    [  # 2: the lookups the queries make
        "CREATE INDEX recordings_by_camera ON recordings (camera_id, start_time)",
        "CREATE INDEX gaps_by_recording ON gaps (recording_id)",
        "CREATE INDEX damage_by_recording ON damage (recording_id)",
        "CREATE INDEX key_frames_by_recording ON key_frames (recording_id)",
        "CREATE INDEX thumbnails_by_recording ON thumbnails (recording_id)",
        "CREATE INDEX activity_by_recording ON activity (recording_id)",
    ],
]

VERSION = len(MIGRATIONS)
CHILD_TABLES = ("gaps", "damage", "key_frames", "thumbnails", "activity")
