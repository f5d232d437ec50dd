"""Bad input gets a clear error and loses nothing: an unreadable file, no recordings, a newer schema,
a full disk for thumbnails."""
from __future__ import annotations

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from archive_rows import catalogue_rows
from archive_tree import make_archive
from conftest import ROOT
from kzplaysdk import archive
from kzplaysdk.archive.schema import VERSION


@pytest.fixture(scope="module")
def shared_dir():
    """A folder an unprivileged user may use too (the tests may run as root, who reads everything)."""
    d = Path(tempfile.mkdtemp(prefix="kz-archive-"))
    d.chmod(0o777)
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def tree(shared_dir):
    work = shared_dir / "work"
    work.mkdir()
    t = make_archive(shared_dir / "tree", work)
    for folder, dirs, files in os.walk(t.root):
        os.chmod(folder, 0o777)
        for f in files:
            os.chmod(os.path.join(folder, f), 0o666)
    return t


def catalog_cli(*args: str, user: str = None) -> subprocess.CompletedProcess:
    command = [sys.executable, "-m", "kzplaysdk", "catalog", *args]
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    if user:
        command = ["runuser", "-u", user, "--", "env", f"PYTHONPATH={env['PYTHONPATH']}",
                   f"KZPLAYSDK_LIBRARY={env['KZPLAYSDK_LIBRARY']}", *command]
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)


def test_an_unreadable_recording_is_retried_then_recorded_as_failed(tree, shared_dir):
    victim = tree.recordings["cam2"][3]
    db = shared_dir / "unreadable.db"
    user = None
    if os.geteuid() == 0:
        if shutil.which("runuser") is None:
            pytest.skip("root reads every file, and runuser is missing")
        user = "nobody"
    victim.chmod(0)
    try:
        done = catalog_cli("scan", str(tree.root), "--db", str(db), "--jobs", "2", "--retries", "1", user=user)
    finally:
        victim.chmod(0o666)
    assert done.returncode == 1
    assert f"failed: {victim}: PermissionError" in done.stderr
    rows = {r[0]: r[4] for r in catalogue_rows(str(db))["recordings"]}
    assert len(rows) == tree.count and rows[str(victim)] == "failed"
    with archive.open_catalog(str(db)) as catalog:
        assert catalog.rows("SELECT error, attempts FROM recordings WHERE path = ?", (str(victim),)) == [
            (f"PermissionError: [Errno 13] Permission denied: '{victim}'", 2)]
        # Readable again: the next scan does it, and only it.
        report = archive.scan(str(tree.root), catalog, executors=archive.Executors(1), progress=False)
    assert (report.scanned, report.unchanged) == (1, tree.count - 1)


def test_a_tree_without_recordings_is_an_error(tmp_path):
    (tmp_path / "tree" / "sub").mkdir(parents=True)
    (tmp_path / "tree" / "sub" / "notes.kz").write_bytes(b"\x00" * 4096)
    (tmp_path / "tree" / "readme.txt").write_text("nothing here")
    db = tmp_path / "catalog.db"
    done = catalog_cli("scan", str(tmp_path / "tree"), "--db", str(db), "--jobs", "1")
    assert done.returncode == 1
    assert "no recordings found (2 files, none a recording)" in done.stderr
    assert catalogue_rows(str(db))["recordings"] == []
    missing = catalog_cli("scan", str(tmp_path / "nowhere"), "--db", str(db))
    assert missing.returncode == 1 and "not a folder" in missing.stderr


def test_a_catalogue_from_a_newer_schema_is_refused_untouched(tmp_path):
    db = tmp_path / "catalog.db"
    archive.open_catalog(str(db)).close()
    with sqlite3.connect(db) as c:
        c.execute("INSERT INTO schema_version (version) VALUES (?)", (VERSION + 1,))

    def contents():
        with sqlite3.connect(db) as c:
            return (c.execute("SELECT version FROM schema_version ORDER BY version").fetchall(),
                    c.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name").fetchall())
    before = contents()
    with pytest.raises(archive.SchemaTooNew, match=f"schema version {VERSION + 1}, newer"):
        archive.open_catalog(str(db))
    done = catalog_cli("--db", str(db), "cameras")
    assert done.returncode == 1 and "newer than this kzplaysdk reads" in done.stderr
    assert contents() == before


def test_an_old_catalogue_is_migrated(tmp_path):
    from kzplaysdk.archive.schema import MIGRATIONS
    db = tmp_path / "catalog.db"
    with sqlite3.connect(db) as c:
        c.execute("CREATE TABLE schema_version (version INTEGER NOT NULL)")
        for statement in MIGRATIONS[0]:
            c.execute(statement.replace("{id}", "INTEGER PRIMARY KEY"))
        c.execute("INSERT INTO schema_version (version) VALUES (1)")
    with archive.open_catalog(str(db)) as catalog:
        assert catalog.version() == VERSION
        assert catalog.rows("SELECT name FROM sqlite_master WHERE name = ?", ("recordings_by_camera",))


def test_a_full_disk_for_thumbnails_keeps_the_rows(tree, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    full = tmp_path / "full"
    full.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(full)], capture_output=True,
                             timeout=30)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
    try:
        db = tmp_path / "catalog.db"
        done = catalog_cli("scan", str(tree.root), "--db", str(db), "--jobs", "2", "--thumb-every", "1",
                           "--thumb-dir", str(full))
        assert done.returncode == 1
        assert "No space left on device" in done.stderr
        rows = catalogue_rows(str(db))
        assert len(rows["recordings"]) == tree.count
        statuses = {r[4] for r in rows["recordings"]}
        assert "partial" in statuses and statuses <= {"ok", "partial"}
        assert len(rows["key_frames"]) > 0 and len(rows["activity"]) > 0
        # Every thumbnail the catalogue names is a whole file.
        for _, _, _, name in rows["thumbnails"]:
            assert (full / name).stat().st_size > 0
    finally:
        subprocess.run(["umount", str(full)], timeout=30)
