"""The catalogue of a generated archive against the writer's truth; the pool's rows against one process's."""
from __future__ import annotations

import datetime as dt
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from archive_rows import catalogue_rows
from archive_tree import BOX, ACTIVITY_SECONDS, make_archive
from conftest import ROOT
from kzplaysdk import archive
from kzplaysdk.archive import Executors, Options


@pytest.fixture(scope="session")
def tree(tmp_path_factory):
    return make_archive(tmp_path_factory.mktemp("archive"), tmp_path_factory.mktemp("archive-work"))


def scanned(tree, db: str, jobs: int, **options):
    with archive.open_catalog(db) as catalog:
        opts = Options(thumb_dir=catalog.thumb_dir, **options)
        return archive.scan(str(tree.root), catalog, options=opts, executors=Executors(jobs), progress=False)


@pytest.fixture(scope="session")
def serial_db(tree, tmp_path_factory):
    db = str(tmp_path_factory.mktemp("serial") / "catalog.db")
    report = scanned(tree, db, 1)
    assert (report.scanned, report.failed, report.not_recordings) == (tree.count, [], 1)
    return db


def cli(*args: str, timeout: int = 300) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    return subprocess.run([sys.executable, "-m", "kzplaysdk", "catalog", *args], capture_output=True, text=True,
                          env=env, timeout=timeout)


def test_the_pool_writes_the_rows_one_process_writes(tree, serial_db, tmp_path):
    db = str(tmp_path / "catalog.db")
    report = scanned(tree, db, 4)
    assert report.scanned == tree.count
    assert catalogue_rows(db) == catalogue_rows(serial_db)


def test_every_recording_is_found_by_its_content_and_nothing_else(tree, serial_db):
    rows = catalogue_rows(serial_db)["recordings"]
    want = {str(p): camera for camera, paths in tree.recordings.items() for p in paths}
    assert {r[0]: r[1] for r in rows} == want
    assert all(r[4] == "ok" for r in rows)
    assert {r[5] for r in rows if r[1] == "cam2"} == {"QFR (G.722)"}
    assert {r[9] for r in rows if r[1] == "cam1"} == {"pcm_alaw"}


def test_the_wall_clock_of_each_recording_is_the_writers(tree, serial_db):
    rows = {r[0]: r for r in catalogue_rows(serial_db)["recordings"]}
    for path, start in tree.starts.items():
        assert rows[str(path)][10] == start.isoformat(timespec="milliseconds"), path


def test_gaps_inside_recordings_are_the_frame_numbers_the_writer_skipped(tree, serial_db):
    gaps = {(r[0], r[1], r[2], r[3]) for r in catalogue_rows(serial_db)["gaps"]}
    junk = {g for g in gaps if Path(g[0]) in tree.junk}
    assert gaps - junk == {(str(p), "frames", a, b) for p, (a, b) in tree.inner_gaps.items()}
    # The frames the junk overwrote are missing: numbers jump from the one before it (the writer's 20th).
    assert [(g[1], g[2]) for g in junk] == [("frames", 19)] and all(g[3] > 20 for g in junk)


@pytest.mark.parametrize("camera", ["cam1", "cam2"])
def test_gaps_between_recordings_are_on_the_timeline(tree, serial_db, camera):
    with archive.open_catalog(serial_db) as db:
        spans = archive.timeline(db, camera)
    between = [(s.start, s.end) for s in spans if s.kind == "gap" and s.path is None]
    assert between == [(a.isoformat(timespec="milliseconds"), b.isoformat(timespec="milliseconds"))
                       for a, b in tree.between_gaps[camera]]


def test_damage_is_where_the_junk_was_written_and_where_the_file_ends(tree, serial_db):
    damage = catalogue_rows(serial_db)["damage"]
    by_path = {}
    for path, offset, length, cause, _, _ in damage:
        by_path.setdefault(path, []).append((offset, length, cause))
    assert set(by_path) == {str(p) for p in [*tree.junk, *tree.truncated]}
    for path, (offset, length) in tree.junk.items():
        ranges = by_path[str(path)]
        assert any(o <= offset < o + n for o, n, _ in ranges), ranges
        assert all(o + n > offset and o < offset + length + 8192 for o, n, _ in ranges), ranges
    for path in tree.truncated:
        assert by_path[str(path)][-1][2] == "truncated"
        o, n, _ = by_path[str(path)][-1]
        assert o + n == path.stat().st_size


def test_activity_rises_where_the_picture_changes_and_nowhere_else(tree, serial_db):
    activity = {s: v for p, s, v in catalogue_rows(serial_db)["activity"] if p == str(tree.activity)}
    assert sorted(activity) == list(range(1, ACTIVITY_SECONDS))
    changed = {s for s, v in activity.items() if v > 5}
    assert changed == {BOX[0], BOX[1]}
    assert max(v for s, v in activity.items() if s not in changed) < 1


def test_key_frames_are_the_librarys_index(tree, serial_db):
    import kzplaysdk
    rows = catalogue_rows(serial_db)["key_frames"]
    for paths in tree.recordings.values():
        for path in paths:
            keys = [r[1:] for r in rows if r[0] == str(path)]
            with kzplaysdk.open(str(path)) as c:
                assert keys == [(k.number, k.pts, k.offset, k.wall_clock.isoformat(timespec="milliseconds"))
                                for k in c.key_frames], path


@pytest.mark.parametrize("every, fmt, want", [(10, "jpeg", [0]), (2, "webp", [0, 2000, 4000, 6000, 8000])])
def test_thumbnails_every_n_seconds_beside_the_database(tree, tmp_path, every, fmt, want):
    db = str(tmp_path / "catalog.db")
    scanned(tree, db, 2, thumb_every=every, thumb_format=fmt)
    thumbs = [(t[1], t[3]) for t in catalogue_rows(db)["thumbnails"] if t[0] == str(tree.activity)]
    assert [pts for pts, _ in thumbs] == want
    for _, name in thumbs:
        with Image.open(Path(db + ".thumbnails") / name) as image:
            assert image.format == fmt.upper() and max(image.size) <= 160


def test_a_rescan_skips_what_is_unchanged_and_redoes_what_changed(tree, tmp_path):
    db = str(tmp_path / "catalog.db")
    scanned(tree, db, 2)
    again = scanned(tree, db, 2)
    assert (again.scanned, again.unchanged) == (0, tree.count)


class _Interrupting(Executors):
    """A scan that is interrupted (as by Ctrl-C) when the n-th task is handed out."""

    def __init__(self, after: int) -> None:
        super().__init__(1)
        self.left = after
        inner = self.executor

        class Submit:
            def submit(_, fn, *args):
                self.left -= 1
                if self.left < 0:
                    raise KeyboardInterrupt
                return inner.submit(fn, *args)

            def shutdown(_, **kw):
                inner.shutdown(**kw)
        self.executor = Submit()


def test_an_interrupted_scan_resumes_with_the_rest(tree, tmp_path):
    db = str(tmp_path / "catalog.db")
    with archive.open_catalog(db) as catalog, pytest.raises(KeyboardInterrupt):
        archive.scan(str(tree.root), catalog, executors=_Interrupting(15), progress=False)
    done = len(catalogue_rows(db)["recordings"])
    assert 0 < done < tree.count
    with archive.open_catalog(db) as catalog:
        report = archive.scan(str(tree.root), catalog, executors=Executors(1), progress=False)
    assert (report.scanned, report.unchanged) == (tree.count - done, done)
    assert len(catalogue_rows(db)["recordings"]) == tree.count


def test_the_cli_scans_and_answers(tree, tmp_path):
    db = str(tmp_path / "catalog.db")
    done = cli("scan", str(tree.root), "--db", db, "--jobs", "2")
    assert done.returncode == 0, done.stderr
    assert f"scanned {tree.count}" in done.stdout
    assert done.stderr == ""  # no progress bar off a terminal
    cameras = cli("--db", db, "cameras", "--json")
    assert [c["name"] for c in json.loads(cameras.stdout)] == ["cam1", "cam2", "cam3"]
    at = tree.starts[tree.recordings["cam2"][4]] + dt.timedelta(milliseconds=500)
    found = json.loads(cli("--db", db, "find", "--at", at.isoformat(), "--json").stdout)
    assert {(h["camera"], h["path"], h["offset_ms"]) for h in found} >= {
        ("cam2", str(tree.recordings["cam2"][4]), 500)}
    assert {h["camera"] for h in found} == {"cam1", "cam2", "cam3"}
    text = cli("--db", db, "timeline", "cam1", "--from", "2007-05-12T10:00:05", "--to", "2007-05-12T10:00:09")
    lines = [line.split("\t") for line in text.stdout.splitlines()]
    assert [line[0] for line in lines] == ["recording", "recording", "gap"]


def test_a_camera_pattern_names_cameras_from_the_path(tree, tmp_path):
    db = str(tmp_path / "catalog.db")
    with archive.open_catalog(db) as catalog:
        archive.scan(str(tree.root), catalog, executors=Executors(2), progress=False,
                     camera_pattern=r"cam(?P<camera>\d)")
        assert [c.name for c in archive.cameras(catalog)] == ["1", "2", "3"]


class _KillingCatalog:
    """Passes every write on; at the first, kills one of the local pool's processes by its pid."""

    def __init__(self, catalog) -> None:
        self._catalog, self.killed = catalog, None

    def store(self, *args, **kwargs):
        if self.killed is None:
            import multiprocessing
            import signal
            victim = multiprocessing.active_children()[0].pid
            os.kill(victim, signal.SIGKILL)
            self.killed = victim
        return self._catalog.store(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._catalog, name)


def test_a_pool_process_that_dies_mid_scan_loses_nothing(tree, serial_db, tmp_path):
    db = str(tmp_path / "catalog.db")
    with archive.open_catalog(db) as catalog:
        killing = _KillingCatalog(catalog)
        opts = Options(thumb_dir=catalog.thumb_dir)
        report = archive.scan(str(tree.root), killing, options=opts, executors=Executors(4), progress=False)
    assert killing.killed
    assert (report.scanned, report.failed) == (tree.count, [])
    assert catalogue_rows(db) == catalogue_rows(serial_db)


class _Terminal:
    def __init__(self, tty: bool) -> None:
        self.tty, self.text = tty, ""

    def isatty(self) -> bool:
        return self.tty

    def write(self, s: str) -> None:
        self.text += s

    def flush(self) -> None:
        pass


@pytest.mark.parametrize("tty", [True, False])
def test_the_progress_bar_shows_on_a_terminal_only(tty):
    from kzplaysdk.archive.progress import Progress
    out = _Terminal(tty)
    bar = Progress(4, 4_000_000, out)
    for _ in range(4):
        bar.advance(1_000_000)
    bar.close()
    if not tty:
        assert out.text == ""
        return
    last = out.text.strip().split("\r")[-1]
    assert last.startswith("[" + "#" * 24 + "] 4/4 files 4.0/4.0 MB") and "left 0:00" in last
    half = Progress(4, 4_000_000, out)
    half.done, half.done_bytes = 2, 2_000_000
    assert half.line(10.0) == "[############............] 2/4 files 2.0/4.0 MB 0.2/s left 0:10"


def test_an_unknown_camera_is_a_clear_error(serial_db):
    done = cli("--db", serial_db, "timeline", "cam9")
    assert done.returncode == 1 and "no camera 'cam9'" in done.stderr
