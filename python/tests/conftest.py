"""Recordings written at test time by the project's writer, with their truth."""
from __future__ import annotations

import os
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KZ_BUILD_DIR", ROOT / "build" / "native"))
KZREC = BUILD / "tools" / "recwriter" / "kzrec"
KZPLAY = BUILD / "tools" / "kzplay" / "kzplay"
KZENC = BUILD / "tools" / "encoder" / "kzenc"
LIBRARY = BUILD / "src" / "api" / "libKZPlaySDK.so"

os.environ.setdefault("KZPLAYSDK_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import requirements  # noqa: E402  (the rule shared with the wine scripts)

if not LIBRARY.exists() or not KZREC.exists():
    pytest.exit(f"build the native preset first ({LIBRARY} or {KZREC} missing)", returncode=2)


@dataclass
class TruthFrame:
    index: int
    offset: int
    size: int
    key: bool
    number: int  # relative to the file's first frame
    time: int


@dataclass
class Truth:
    path: str
    kind: str
    frames: List[TruthFrame] = field(default_factory=list)
    index: List[tuple] = field(default_factory=list)  # (time, number, offset)
    audio_bytes: int = 0
    start: Optional[str] = None
    width: int = 0
    height: int = 0


_VIDEO = re.compile(r"video\s+(\d+) @(\d+)\s+size (\d+)\s+(key|pred)\s+type \d+ fn (\d+) ts (\d+) (\d+)x(\d+)")
_INDEX = re.compile(r"index offset 0x([0-9A-F]+) frame (\d+) time (\d+)")


def write_recording(directory: Path, kind: str, name: str, *options: str) -> Truth:
    """kzrec writes the recording; its truth gives every frame with numbers and times from the first frame."""
    path = directory / f"{name}.rec"
    out = subprocess.run([str(KZREC), "write", kind, str(path), "--truth", *options], check=True,
                         capture_output=True, text=True).stdout
    truth = Truth(str(path), kind)
    first_number = first_time = None
    m = re.search(r"fileInfo .* frames (\d+)-\d+ times (\d+)-\d+", out)
    if m:
        first_number, first_time = int(m.group(1)), int(m.group(2))
    m = re.search(r"^start (\S+ \S+)", out, re.M)
    truth.start = m.group(1) if m else None
    raw = [tuple(int(g) if g.isdigit() else g for g in v.groups()) for v in _VIDEO.finditer(out)]
    if first_number is None:
        first_key = next(r for r in raw if r[3] == "key")
        first_number, first_time = first_key[4], first_key[5]
    for i, off, size, key, fn, ts, w, h in raw:
        truth.frames.append(TruthFrame(i, off, size, key == "key", fn - first_number, ts - first_time))
        truth.width, truth.height = w, h
    truth.index = [(int(t), int(n), int(o, 16)) for o, n, t in _INDEX.findall(out)]
    truth.audio_bytes = sum(int(n) for n in re.findall(r"^audio .* length (\d+)$", out, re.M))
    return truth


# Every file family and header kind the library reads.
FILE_KINDS = {
    "qfr1801-file": ("--width", "352", "--height", "288"),
    "qfr1802-index": ("--width", "352", "--height", "288"),
    "qfr1802-raw": ("--width", "352", "--height", "288"),
    "palor-file": ("--width", "176", "--height", "144"),
    "r520-file": ("--width", "352", "--height", "288"),
}


@pytest.fixture(scope="session")
def recordings(tmp_path_factory) -> Dict[str, Truth]:
    d = tmp_path_factory.mktemp("recordings")
    return {kind: write_recording(d, kind, kind, "--frames", "60", "--gop", "12", "--encoded", "--osd", "none", *opts)
            for kind, opts in FILE_KINDS.items()}


@pytest.fixture(scope="session")
def qfr(recordings) -> Truth:
    return recordings["qfr1801-file"]


def need(available: bool, what: str, package: str) -> None:
    """Skips without it, or fails under CI=true, naming the package (tests/support/requirements.py)."""
    requirements.need(available, what, package, skip=pytest.skip, fail=lambda m: pytest.fail(m, pytrace=False))


def need_program(program: str, package: str) -> None:
    need(requirements.have_program(program), program, package)
