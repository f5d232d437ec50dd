"""The catalogue on real services: a Dask cluster on loopback, and PostgreSQL."""
from __future__ import annotations

import importlib.util
import os
import signal
import tempfile
import shutil
from pathlib import Path

import pytest

from archive_rows import catalogue_rows
from archive_services import DaskCluster, PostgresServer, postgres_bin
from archive_tree import make_archive
from conftest import ROOT, need, need_program
from kzplaysdk import archive
from kzplaysdk.archive import Executors, Options

pytestmark = pytest.mark.services


@pytest.fixture(scope="module")
def shared(tmp_path_factory):
    """A folder the workers (and PostgreSQL's unprivileged user) can read."""
    d = Path(tempfile.mkdtemp(prefix="kz-archive-services-"))
    d.chmod(0o755)
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def tree(shared):
    (shared / "work").mkdir()
    return make_archive(shared / "tree", shared / "work")


@pytest.fixture(scope="module")
def serial(tree, shared):
    db = str(shared / "serial.db")
    with archive.open_catalog(db) as catalog:
        archive.scan(str(tree.root), catalog, executors=Executors(1), progress=False,
                     options=Options(thumb_dir=str(shared / "thumbs")))
    return catalogue_rows(db)


@pytest.fixture(scope="module")
def cluster(shared):
    need(importlib.util.find_spec("distributed") is not None, "distributed", "python3-distributed")
    need_program("dask", "python3-distributed")
    d = shared / "dask"
    d.mkdir()
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    c = DaskCluster(d, env)
    yield c
    c.stop()


def test_a_dask_scan_writes_the_rows_of_a_serial_one(tree, serial, cluster, shared):
    db = str(shared / "dask.db")
    with archive.open_catalog(db) as catalog:
        report = archive.scan(str(tree.root), catalog, executors=Executors(scheduler_file=cluster.scheduler_file),
                              progress=False, options=Options(thumb_dir=str(shared / "thumbs")))
    assert (report.scanned, report.failed) == (tree.count, [])
    assert catalogue_rows(db) == serial


def test_a_pool_scan_writes_the_same_rows(tree, serial, shared):
    db = str(shared / "pool.db")
    with archive.open_catalog(db) as catalog:
        archive.scan(str(tree.root), catalog, executors=Executors(4), progress=False,
                     options=Options(thumb_dir=str(shared / "thumbs")))
    assert catalogue_rows(db) == serial


class _KillingCatalog:
    """Passes every write on; at the first, kills one Dask worker process by its pid, mid-scan."""

    def __init__(self, catalog, pid: int) -> None:
        self._catalog, self._pid, self.killed = catalog, pid, False

    def store(self, *args, **kwargs):
        if not self.killed:
            os.kill(self._pid, signal.SIGKILL)
            self.killed = True
        return self._catalog.store(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._catalog, name)


def test_a_worker_that_dies_mid_scan_loses_nothing(tree, serial, cluster, shared):
    db = str(shared / "killed.db")
    victim = cluster.worker_pids()[0]
    with archive.open_catalog(db) as catalog:
        killing = _KillingCatalog(catalog, victim)
        report = archive.scan(str(tree.root), killing, executors=Executors(scheduler_file=cluster.scheduler_file),
                              progress=False, options=Options(thumb_dir=str(shared / "thumbs"), thumb_every=1))
    assert killing.killed
    assert (report.scanned, report.failed) == (tree.count, [])
    rows = catalogue_rows(db)
    assert sorted(r[0] for r in rows["recordings"]) == sorted(r[0] for r in serial["recordings"])  # each once
    assert rows["recordings"] == serial["recordings"]
    assert rows["gaps"] == serial["gaps"] and rows["damage"] == serial["damage"]


def test_the_cli_scans_on_a_scheduler_address(tree, serial, cluster, shared):
    import json
    import subprocess
    import sys
    address = json.loads(Path(cluster.scheduler_file).read_text())["address"]
    db = str(shared / "address.db")
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    done = subprocess.run([sys.executable, "-m", "kzplaysdk", "catalog", "scan", str(tree.root), "--db", db,
                           "--scheduler", address, "--thumb-dir", str(shared / "thumbs")],
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert catalogue_rows(db) == serial


@pytest.fixture(scope="module")
def postgres():
    need(importlib.util.find_spec("psycopg") is not None, "psycopg", "python3-psycopg")
    bindir = postgres_bin()
    need(bindir is not None, "initdb", "postgresql")
    server = PostgresServer(bindir)
    yield server
    server.stop()


def test_postgresql_holds_the_rows_sqlite_holds(tree, serial, postgres, shared):
    postgres.reset()
    with archive.open_catalog(postgres.url) as catalog:
        report = archive.scan(str(tree.root), catalog, executors=Executors(2), progress=False,
                              options=Options(thumb_dir=str(shared / "thumbs")))
        assert report.scanned == tree.count
        again = archive.scan(str(tree.root), catalog, executors=Executors(2), progress=False,
                             options=Options(thumb_dir=str(shared / "thumbs")))
        assert (again.scanned, again.unchanged) == (0, tree.count)
        spans = archive.timeline(catalog, "cam1")
        assert [s.kind for s in spans].count("gap") == 4  # two skipped stretches, the junk, the hour
    assert catalogue_rows(postgres.url) == serial


def test_postgresql_refuses_a_newer_schema(postgres):
    postgres.reset()
    archive.open_catalog(postgres.url).close()
    import psycopg
    with psycopg.connect(postgres.url, autocommit=True) as c:
        c.execute("INSERT INTO schema_version (version) VALUES (%s)", (99,))
    with pytest.raises(archive.SchemaTooNew):
        archive.open_catalog(postgres.url)
