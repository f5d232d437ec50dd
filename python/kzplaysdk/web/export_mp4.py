"""A wall-clock range of one camera as one MP4 across its recordings (H.264 at the recordings'
rate; the time between recordings is left out)."""
from __future__ import annotations

from fractions import Fraction
from typing import Callable, Sequence

import av

from .. import open as open_recording


def write_range(recordings: Sequence, start: int, end: int, out_path: str, progress: Callable[[float], None]) -> int:
    """Writes the pictures of [start, end) to out_path; returns how many."""
    total = max(1, sum(min(end, r.end) - max(start, r.start) for r in recordings))
    done, written, clock = 0, 0, 0
    with av.open(out_path, "w", format="mp4") as out:
        stream = None
        for rec in recordings:
            first, last = max(start, rec.start) - rec.start, min(end, rec.end) - rec.start
            with open_recording(rec.path) as c:
                info = c.streams.video[0]
                if stream is None:
                    stream = out.add_stream("libx264", rate=info.average_rate or 25,
                                            options={"preset": "veryfast", "x264-params": "bframes=0"})
                    stream.width, stream.height, stream.pix_fmt = info.width, info.height, "yuv420p"
                    stream.codec_context.time_base = Fraction(1, 1000)
                step = round(1000 / info.average_rate) if info.average_rate else 40
                base = None
                for frame in c.frames(first, last - 1, format="rgb24"):
                    if base is None:
                        base = frame.pts
                    picture = av.VideoFrame.from_ndarray(frame.to_ndarray(), format="rgb24")
                    picture.pts, picture.time_base = clock + frame.pts - base, Fraction(1, 1000)
                    for packet in stream.encode(picture):
                        out.mux(packet)
                    written += 1
                    progress(min(0.99, (done + frame.pts - first) / total))
                if base is not None:
                    clock = picture.pts + step
            done += last - first
        if stream is not None:
            for packet in stream.encode():
                out.mux(packet)
    progress(1.0)
    return written
