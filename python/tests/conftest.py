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
INCLUDE = ROOT / "include"

os.environ.setdefault("KZPLAYSDK_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import requirements  # noqa: E402  (the rule shared with the wine scripts)

if not LIBRARY.exists() or not KZREC.exists():
    pytest.exit(f"build the native preset first ({LIBRARY} or {KZREC} missing)", returncode=2)


@dataclass
class TruthFrame:
    index: int
    offset: int  # of its chunk
    size: int  # of its chunk
    key: bool
    number: int  # relative to the first key frame
    time: int  # ms from the first key frame
    payload: int  # bytes of the compressed frame (the chunk's last ones)


@dataclass
class TruthSound:
    offset: int
    size: int  # of its chunk
    length: int  # of its sound bytes (the chunk's last ones)


@dataclass
class Truth:
    path: str
    kind: str
    frames: List[TruthFrame] = field(default_factory=list)  # from the first key frame on
    sound: List[TruthSound] = field(default_factory=list)  # from the first key frame on
    start: Optional[str] = None
    width: int = 0
    height: int = 0
    leading: List[TruthFrame] = field(default_factory=list)  # chunks before the first key frame

    @property
    def keys(self) -> List[TruthFrame]:
        return [f for f in self.frames if f.key]

    def bytes(self) -> bytes:
        return Path(self.path).read_bytes()


_VIDEO = re.compile(r"^video\s+(\d+) @(\d+)\s+size (\d+)\s+(key|pred)\s+type \d+ fn (\d+) ts (\d+) (\d+)x(\d+) "
                    r"hl \d+ pl (\d+)", re.M)
_AUDIO = re.compile(r"^audio\s+\d+ @(\d+)\s+size (\d+)\s+length (\d+)", re.M)


def parse_truth(path: str, kind: str, out: str) -> Truth:
    """kzrec's truth, with numbers and times counted from the first key frame, as the pull API counts."""
    truth = Truth(str(path), kind)
    m = re.search(r"^start (\S+ \S+)", out, re.M)
    truth.start = m.group(1) if m else None
    raw = [tuple(int(g) if g.isdigit() else g for g in v.groups()) for v in _VIDEO.finditer(out)]
    first = next(r for r in raw if r[3] == "key")
    for i, off, size, key, fn, ts, w, h, pl in raw:
        frame = TruthFrame(i, off, size, key == "key", fn - first[4], ts - first[5], pl)
        (truth.frames if off >= first[1] else truth.leading).append(frame)
        truth.width, truth.height = w, h
    truth.sound = [TruthSound(int(o), int(s), int(n)) for o, s, n in _AUDIO.findall(out) if int(o) > first[1]]
    return truth


def write_recording(directory: Path, kind: str, name: str, *options: str) -> Truth:
    """kzrec writes the recording (a stream kind: header and data in one file) and tells its truth."""
    path = directory / f"{name}.rec"
    out = subprocess.run([str(KZREC), "write", kind, str(path), "--truth", *options], check=True,
                         capture_output=True, text=True).stdout
    return parse_truth(str(path), kind, out)


# Every family and header kind the library reads from a file.
FILE_KINDS = {
    "qfr1801-file": ("--width", "352", "--height", "288"),
    "qfr1802-index": ("--width", "352", "--height", "288"),
    "qfr1802-raw": ("--width", "352", "--height", "288"),
    "palor-file": ("--width", "176", "--height", "144"),
    "r520-file": ("--width", "352", "--height", "288"),
}
STREAM_KINDS = ("qfr1801-stream", "palor-stream")
COMMON = ("--frames", "60", "--gop", "12", "--encoded", "--osd", "none")


@pytest.fixture(scope="session")
def recordings(tmp_path_factory) -> Dict[str, Truth]:
    d = tmp_path_factory.mktemp("recordings")
    return {kind: write_recording(d, kind, kind, *COMMON, *opts) for kind, opts in FILE_KINDS.items()}


@pytest.fixture(scope="session")
def qfr(recordings) -> Truth:
    return recordings["qfr1801-file"]


@pytest.fixture(scope="session")
def with_text(tmp_path_factory) -> Truth:
    """A recording with the recorder's on-screen text, a leading predicted frame or two, and a clock."""
    return write_recording(tmp_path_factory.mktemp("osd"), "qfr1801-file", "osd", "--frames", "40", "--gop", "10",
                           "--lead", "2", "--encoded", "--osd", "date,ascii", "--width", "352", "--height", "288",
                           "--start", "2021-03-04T05:06:07.250")


def need(available: bool, what: str, package: str) -> None:
    """Skips without it, or fails under CI=true, naming the package (tests/support/requirements.py)."""
    requirements.need(available, what, package, skip=pytest.skip, fail=lambda m: pytest.fail(m, pytrace=False))


def need_program(program: str, package: str) -> None:
    need(requirements.have_program(program), program, package)
