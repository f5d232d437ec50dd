"""One MP4 of a camera's range, across recording boundaries, through ffmpeg's libx264."""
from __future__ import annotations

import datetime as _dt
import os
import subprocess
from typing import Optional

from ..container import open as open_recording
from .database import Catalog
from .queries import When, moment, recordings


class ExportError(Exception):
    pass


def export(catalog: Catalog, camera: str, start: When, end: When, out: str, ffmpeg: str = "ffmpeg") -> int:
    """Writes the pictures of ``camera`` from ``start`` up to (not including) ``end`` to ``out``, with the
    first picture's wall-clock time as the file's creation_time and wall_clock_start. Returns the number of frames."""
    lo, hi = moment(start), moment(end)
    if lo is None or hi is None or hi <= lo:
        raise ExportError("an export needs --from before --to")
    parts = recordings(catalog, camera, lo, hi)
    if not parts:
        raise ExportError(f"camera {camera!r} recorded nothing from {lo} to {hi}")
    first = parts[0]
    encoder: Optional[subprocess.Popen] = None
    frames = 0
    try:
        for rec in parts:
            if (rec.width, rec.height) != (first.width, first.height):
                raise ExportError(f"{rec.path}: {rec.width}x{rec.height}, not the range's {first.width}x{first.height}")
            begin = max(0, _ms(lo - rec.start))
            until = _ms(hi - rec.start)  # frames() leaves the end out
            if until <= begin:
                continue
            with open_recording(rec.path) as container:
                for frame in container.frames(begin, until, format="rgb24"):
                    if encoder is None:
                        encoder = _encoder(ffmpeg, first, rec.start + _dt.timedelta(milliseconds=frame.pts), out)
                    encoder.stdin.write(frame.to_ndarray().tobytes())
                    frames += 1
    except BrokenPipeError:
        pass  # ffmpeg stopped: its own message follows
    except BaseException:
        _finish(encoder)
        _remove(out)  # half a range is no export
        raise
    error = _finish(encoder)
    if error is not None:
        _remove(out)
        raise ExportError(f"ffmpeg failed: {error}")
    if frames == 0:
        raise ExportError(f"camera {camera!r}: no picture decodes from {lo} to {hi}")
    return frames


def _finish(encoder: Optional[subprocess.Popen]) -> Optional[str]:
    """Ends ffmpeg's input and waits for it; its message when it failed."""
    if encoder is None:
        return None
    try:
        encoder.stdin.close()
    except BrokenPipeError:
        pass
    error = encoder.stderr.read().decode(errors="replace").strip()
    return (error or "failed") if encoder.wait(timeout=600) != 0 else None


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def _ms(delta: _dt.timedelta) -> int:
    return int(delta.total_seconds() * 1000)


def _encoder(ffmpeg: str, first, wall_clock: _dt.datetime, out: str) -> subprocess.Popen:
    rate = first.frame_rate or "25/1"
    stamp = wall_clock.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    return subprocess.Popen(
        [ffmpeg, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{first.width}x{first.height}",
         "-framerate", rate, "-i", "-", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast",
         # MP4's creation_time keeps whole seconds; the tag of our own keeps the milliseconds.
         "-metadata", f"creation_time={stamp}", "-metadata", f"wall_clock_start={stamp}",
         "-movflags", "+faststart+use_metadata_tags", os.fspath(out)],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
