"""An export across recording boundaries, measured by ffprobe."""
from __future__ import annotations

import datetime as dt
import json
import os
import subprocess
import sys

import pytest

from archive_tree import BASE, FRAMES, RATE, make_archive
from conftest import ROOT, need_program
from kzplaysdk import archive


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    tree = make_archive(tmp_path_factory.mktemp("archive"), tmp_path_factory.mktemp("work"))
    db = str(tmp_path_factory.mktemp("db") / "catalog.db")
    with archive.open_catalog(db) as catalog:
        archive.scan(str(tree.root), catalog, executors=archive.Executors(2), progress=False)
    return tree, db


def probe(path) -> dict:
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                          str(path)], capture_output=True, text=True, check=True, timeout=120).stdout
    return json.loads(out)


# (from, to) in seconds after BASE: cam1's recordings are 2 s each, back to back.
@pytest.mark.parametrize("start, end", [(1.0, 3.0), (0.4, 5.2), (2.0, 4.0)])
def test_an_export_across_recordings_holds_the_range(catalogue, tmp_path, start, end):
    need_program("ffprobe", "ffmpeg")
    tree, db = catalogue
    out = tmp_path / "range.mp4"
    lo, hi = BASE + dt.timedelta(seconds=start), BASE + dt.timedelta(seconds=end)
    with archive.open_catalog(db) as catalog:
        frames = archive.export(catalog, "cam1", lo, hi, str(out))
    want = round((end - start) * RATE)
    assert frames == want
    info = probe(out)
    video = info["streams"][0]
    assert (video["codec_name"], int(video["nb_read_frames"])) == ("h264", want)
    assert float(info["format"]["duration"]) == pytest.approx(want / RATE, abs=0.05)
    tags = info["format"]["tags"]
    assert tags["creation_time"].startswith(lo.isoformat(timespec="seconds"))
    assert tags["wall_clock_start"] == lo.isoformat(timespec="milliseconds") + "Z"


def test_the_cli_exports_and_refuses_an_empty_range(catalogue, tmp_path):
    need_program("ffprobe", "ffmpeg")
    _, db = catalogue
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    out = tmp_path / "cli.mp4"
    run = [sys.executable, "-m", "kzplaysdk", "catalog", "--db", db, "export", "cam2"]
    done = subprocess.run([*run, str(out), "--from", "2007-05-12T10:00:01", "--to", "2007-05-12T10:00:03"],
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert int(probe(out)["streams"][0]["nb_read_frames"]) == 2 * RATE
    empty = subprocess.run([*run, str(tmp_path / "none.mp4"), "--from", "2001-01-01T00:00:00",
                            "--to", "2001-01-01T00:01:00"], capture_output=True, text=True, env=env, timeout=300)
    assert empty.returncode == 1 and "recorded nothing" in empty.stderr
    assert not (tmp_path / "none.mp4").exists()


assert FRAMES == 2 * RATE  # the ranges above count on 2-s recordings


def test_a_failed_encoder_leaves_no_file(catalogue, tmp_path):
    _, db = catalogue
    out = tmp_path / "broken.mp4"
    out.write_bytes(b"left by an earlier try")
    with archive.open_catalog(db) as catalog, pytest.raises(archive.ExportError, match="ffmpeg failed"):
        archive.export(catalog, "cam1", BASE, BASE + dt.timedelta(seconds=3), str(out), ffmpeg="false")
    assert not out.exists()
