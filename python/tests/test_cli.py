"""The command line and the example."""
from __future__ import annotations

import json
import os
import subprocess
import sys

from conftest import ROOT


def run_cli(*args: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    return subprocess.run([sys.executable, "-m", "kzplaysdk", *args], capture_output=True, text=True, env=env,
                          timeout=120)


def test_cli_info_frames_and_thumb(qfr, tmp_path):
    info = run_cli("info", qfr.path)
    assert info.returncode == 0, info.stderr
    doc = json.loads(info.stdout)
    assert doc["frame_count"] == len(qfr.frames) and doc["family_name"] == "QFR"
    assert [k["number"] for k in doc["key_frames"]] == [f.number for f in qfr.keys]
    assert doc["damage"] == [] and doc["gaps"] == [] and doc["frame_rate"] == "25/1"
    frames = run_cli("frames", qfr.path, "--start", "480", "--end", "600", "--threads", "2")
    assert frames.returncode == 0, frames.stderr
    assert [line.split("\t") for line in frames.stdout.splitlines()] == [
        ["12", "480", "key"], ["13", "520", "-"], ["14", "560", "-"]]  # the end left out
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
                        "--out", str(strip)], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, r.stderr
    assert "most motion at frame" in r.stdout
    try:
        import cv2  # noqa: F401  (the strip needs OpenCV)
    except ImportError:
        return
    assert strip.exists()


def test_help_lists_every_command():
    r = run_cli("--help")
    assert r.returncode == 0, r.stderr
    listed = r.stdout.split("positional arguments:")[1]
    for command in ("catalog", "info", "frames", "thumb", "serve"):
        assert f"\n    {command} " in listed, r.stdout
    serve = run_cli("serve", "--help")
    assert serve.returncode == 0 and "CATALOG" in serve.stdout.upper(), serve.stderr
