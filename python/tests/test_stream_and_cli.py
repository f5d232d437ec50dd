"""Pushed data, and the command line."""
from __future__ import annotations

import itertools
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import kzplaysdk
from conftest import KZREC, ROOT


@pytest.fixture(scope="module")
def stream(tmp_path_factory):
    d = tmp_path_factory.mktemp("stream")
    path = d / "live.rec"
    subprocess.run([str(KZREC), "write", "qfr1801-stream", str(path), "--frames", "30", "--gop", "10", "--width", "352",
                    "--height", "288", "--encoded", "--osd", "none", "--split"], check=True)
    header, data = (d / "live.rec.hdr").read_bytes(), path.read_bytes()
    whole = d / "whole.rec"
    whole.write_bytes(header + data)
    return header, data, str(whole)


def test_pushed_bytes_give_the_pictures_of_the_file(stream):
    header, data, whole = stream
    with kzplaysdk.open(whole) as rec:
        want = list(rec.frames(format="yuy2"))
    # All but the newest frame, which waits for a successor that never comes.
    count = len(want) - 1
    with kzplaysdk.Stream(header, format="yuy2") as s:
        for i in range(0, len(data), 3000):
            s.feed(data[i:i + 3000])
        # Ends at the count: a stalled host only makes the wait longer.
        got = list(itertools.islice(s.frames(timeout=30.0), count))
        assert s.get(timeout=0.5) is None
    assert len(got) == count
    assert [f.number for f in got] == list(range(len(got)))
    for a, b in zip(got, want):
        assert np.array_equal(a.image, b.image)


def test_a_stream_header_of_no_family_is_refused():
    with pytest.raises(kzplaysdk.NotARecording):
        kzplaysdk.Stream(b"\x00" * 64)


def run_cli(*args: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    return subprocess.run([sys.executable, "-m", "kzplaysdk", *args], capture_output=True, text=True, env=env)


def test_cli_info_frames_and_thumb(qfr, tmp_path):
    info = run_cli("info", qfr.path)
    assert info.returncode == 0, info.stderr
    assert json.loads(info.stdout)["streams"][0]["nb_frames"] == len(qfr.frames)
    frames = run_cli("frames", qfr.path, "--start", "480", "--end", "600")
    assert frames.returncode == 0, frames.stderr
    assert [line.split("\t") for line in frames.stdout.splitlines()] == [
        ["12", "480", "key"], ["13", "520", "-"], ["14", "560", "-"], ["15", "600", "-"]]
    out = tmp_path / "thumb.png"
    thumb = run_cli("thumb", qfr.path, "--time", "1000", "--out", str(out))
    assert thumb.returncode == 0, thumb.stderr
    assert out.exists() or out.with_suffix(".ppm").exists()


def test_cli_reports_errors_with_their_cause(tmp_path):
    r = run_cli("info", str(tmp_path / "missing.rec"))
    assert r.returncode == 1 and "No such file" in r.stderr
    junk = tmp_path / "junk.rec"
    junk.write_bytes(b"junk" * 100)
    r = run_cli("info", str(junk))
    assert r.returncode == 1 and "not a recording" in r.stderr


def test_the_example_runs(qfr, tmp_path):
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    strip = tmp_path / "strip.png"
    r = subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "motion_and_thumbnails.py"), qfr.path,
                        "--out", str(strip)], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert "most motion at frame" in r.stdout
    try:
        import cv2  # noqa: F401  (the strip needs OpenCV)
    except ImportError:
        return
    assert strip.exists()
