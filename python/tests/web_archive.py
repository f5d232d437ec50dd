"""A generated archive for the review page: cameras of recordings whose pictures tell their time.

Each picture's left half is grey level 24 + 8*(s % 28), s the whole seconds since the
recording's start, and its right half 24 + 8*(f % 25), f the frame within that second; the
camera's number is a bar along the top. So a screenshot tells which picture is shown."""
from __future__ import annotations

import datetime as _dt
import subprocess
from pathlib import Path
from typing import Dict, List

import numpy as np

FPS = 25
WIDTH, HEIGHT = 352, 288


def grey_levels(frame: int) -> tuple:
    return 24 + 8 * ((frame // FPS) % 28), 24 + 8 * (frame % FPS)


def frame_at_levels(left: float, right: float) -> tuple:
    """(second, frame within it) a picture's two greys stand for (the nearest levels)."""
    return int(round((left - 24) / 8)) % 28, int(round((right - 24) / 8)) % 25


def _y4m(path: Path, frames: int, camera: int) -> None:
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n" % (WIDTH, HEIGHT, FPS))
        chroma = np.full((HEIGHT // 2) * (WIDTH // 2) * 2, 128, np.uint8).tobytes()
        for i in range(frames):
            left, right = grey_levels(i)
            y = np.empty((HEIGHT, WIDTH), np.uint8)
            y[:, :WIDTH // 2], y[:, WIDTH // 2:] = left, right
            y[:16, :16 * (camera + 1)] = 235
            f.write(b"FRAME\n" + y.tobytes() + chroma)


def write(directory: Path, kzenc: Path, kzrec: Path, name: str, camera: int, start: _dt.datetime,
          seconds: int, gop: int = 25) -> Path:
    frames = seconds * FPS
    raw, coded, out = directory / f"{name}.y4m", directory / f"{name}.m4w", directory / f"{name}.rec"
    _y4m(raw, frames, camera)
    subprocess.run([str(kzenc), "-g", str(gop), "-q", "3", str(raw), str(coded)], check=True, capture_output=True)
    subprocess.run([str(kzrec), "write", "qfr1801-file", str(out), "--frames-file", str(coded), "--width",
                    str(WIDTH), "--height", str(HEIGHT), "--frames", str(frames), "--osd", "none",
                    "--start", start.strftime("%Y-%m-%dT%H:%M:%S.000")], check=True, capture_output=True)
    raw.unlink()
    coded.unlink()
    return out


def damage(path: Path, key: int, junk: int = 100) -> None:
    """Junk between chunks, before the key-th key frame: a damaged range the library reports."""
    import kzplaysdk
    with kzplaysdk.open(str(path)) as rec:
        at = rec.key_frames[key].offset
    data = bytearray(path.read_bytes())
    data[at:at] = b"\x5a" * junk
    path.write_bytes(bytes(data))


def archive(directory: Path, kzenc: Path, kzrec: Path, cameras: int = 4, seconds: int = 12,
            day: _dt.datetime = _dt.datetime(2026, 5, 4, 10, 0, 0)) -> Dict[str, List[Path]]:
    """Each camera (a folder): two recordings 20 s apart, all cameras starting on the same second;
    the last camera's second recording is damaged before its key frame at 10 s."""
    out: Dict[str, List[Path]] = {}
    for c in range(cameras):
        folder = directory / f"cam{c}"  # the catalogue's camera is the folder
        folder.mkdir(parents=True, exist_ok=True)
        first = write(folder, kzenc, kzrec, "a", c, day, seconds)
        second = write(folder, kzenc, kzrec, "b", c, day + _dt.timedelta(seconds=seconds + 20), seconds)
        out[f"cam{c}"] = [first, second]
    damage(out[f"cam{cameras - 1}"][1], 10)
    return out
