"""A generated archive for the catalogue's tests: three cameras of kzrec recordings with the writer's truth.

cam1: 16 recordings of 2 s back to back, one missing hour-long stretch between recordings 8 and 9,
      frame numbers that jump inside two of them, a truncated copy and one with junk written into it.
cam2: 16 recordings of 2 s of the G.722 family, every third one followed by a 5 s pause.
cam3: 8 recordings; the first is ffmpeg's picture through kzenc: grey, with a white box from second 4 to 6.
Beside them: a text file, and a recording named .txt (found by content all the same)."""
from __future__ import annotations

import datetime as dt
import shutil
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Tuple

from conftest import KZENC, KZREC, Truth, parse_truth

RATE = 25
FRAMES = 50  # 2 s
BOX = (4, 6)  # seconds the box shows in cam3's first recording
ACTIVITY_SECONDS = 10
BASE = dt.datetime(2007, 5, 12, 10, 0, 0)


@dataclass
class ArchiveTruth:
    root: Path
    recordings: Dict[str, List[Path]] = field(default_factory=dict)  # camera -> paths
    starts: Dict[Path, dt.datetime] = field(default_factory=dict)
    inner_gaps: Dict[Path, Tuple[int, int]] = field(default_factory=dict)  # path -> (after, before) frame numbers
    junk: Dict[Path, Tuple[int, int]] = field(default_factory=dict)  # path -> (offset, length) written
    truncated: List[Path] = field(default_factory=list)
    between_gaps: Dict[str, List[Tuple[dt.datetime, dt.datetime]]] = field(default_factory=dict)
    activity: Path = None  # cam3's recording with the box
    not_recordings: List[Path] = field(default_factory=list)

    @property
    def count(self) -> int:
        return sum(len(v) for v in self.recordings.values())


def _write(path: Path, start: dt.datetime, *options: str, kind: str = "qfr1801-file") -> Truth:
    path.parent.mkdir(parents=True, exist_ok=True)
    coded = [] if "--frames-file" in options else ["--encoded", "--gop", str(RATE)]  # or the given frames
    out = subprocess.run([str(KZREC), "write", kind, str(path), "--truth", *coded, "--osd", "none",
                    "--width", "352", "--height", "288", "--start", start.isoformat(timespec="milliseconds"),
                    *options], check=True, capture_output=True, text=True, timeout=120).stdout
    return parse_truth(str(path), kind, out)


def _box_frames(d: Path) -> Path:
    y4m, frames = d / "box.y4m", d / "box.bin"
    drawbox = f"drawbox=x=96:y=80:w=160:h=128:color=white:t=fill:enable='between(t,{BOX[0]},{BOX[1]}-0.001)'"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    f"color=c=gray:size=352x288:rate={RATE}:d={ACTIVITY_SECONDS},{drawbox}",
                    "-pix_fmt", "yuv420p", "-y", str(y4m)], check=True, timeout=120)
    subprocess.run([str(KZENC), "-g", str(RATE), str(y4m), str(frames)], check=True, capture_output=True, timeout=120)
    return frames


def make_archive(root: Path, work: Path) -> ArchiveTruth:
    truth = ArchiveTruth(root)
    # cam1
    cam, t = "cam1", BASE
    paths = []
    for i in range(16):
        p = root / cam / f"rec{i:02d}.kz"
        options = ["--frames", str(FRAMES)]
        if i in (3, 11):
            options += ["--gap", "30:100"]  # frame 30 follows frame 29 with 100 numbers (4 s) skipped
            truth.inner_gaps[p] = (29, 130)
        written = _write(p, t, *options)
        if i == 5:
            junk_at = written.frames[20].offset  # over a chunk's header: the reader must skip it
        paths.append(p)
        truth.starts[p] = t
        length = FRAMES + (100 if i in (3, 11) else 0)
        end = t + dt.timedelta(milliseconds=40 * length)
        t = end
        if i == 8:
            t = end + dt.timedelta(hours=1)
            truth.between_gaps.setdefault(cam, []).append((end, t))
    truth.recordings[cam] = paths
    # the damaged copies, of recordings that then have no other role
    junk_target = paths[5]
    data = bytearray(junk_target.read_bytes())
    offset, length = junk_at, 4000
    data[offset:offset + length] = bytes((i * 37 + 11) % 256 for i in range(length))
    junk_target.write_bytes(bytes(data))
    truth.junk[junk_target] = (offset, length)
    cut = paths[13]
    cut.write_bytes(cut.read_bytes()[: int(cut.stat().st_size * 0.7)])
    truth.truncated.append(cut)
    # cam2
    cam, t = "cam2", BASE
    paths = []
    for i in range(16):
        p = root / cam / f"clip-{i:02d}.dat"
        _write(p, t, "--frames", str(FRAMES), kind="qfr1802-index")
        paths.append(p)
        truth.starts[p] = t
        end = t + dt.timedelta(milliseconds=40 * FRAMES)
        t = end + (dt.timedelta(seconds=5) if i % 3 == 2 else dt.timedelta(0))
        if i % 3 == 2 and i != 15:
            truth.between_gaps.setdefault(cam, []).append((end, t))
    truth.recordings[cam] = paths
    # cam3
    cam, t = "cam3", BASE
    paths = []
    p = root / cam / "box.kz"
    _write(p, t, "--frames-file", str(_box_frames(work)))
    truth.activity = p
    paths.append(p)
    truth.starts[p] = t
    t += dt.timedelta(seconds=ACTIVITY_SECONDS)
    for i in range(7):
        p = root / cam / (f"later-{i}.kz" if i else "notes-but-a-recording.txt")
        _write(p, t, "--frames", str(FRAMES))
        paths.append(p)
        truth.starts[p] = t
        t += dt.timedelta(milliseconds=40 * FRAMES)
    truth.recordings[cam] = paths
    readme = root / "README.txt"
    readme.write_text("not a recording\n")
    truth.not_recordings.append(readme)
    return truth


def copy_archive(truth: ArchiveTruth, to: Path) -> Path:
    shutil.copytree(truth.root, to, copy_function=shutil.copy2)
    return to
