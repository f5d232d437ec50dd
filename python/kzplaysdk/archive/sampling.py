"""The pictures a scan decodes: key frames only, at most one a second, shrunk for activity and thumbnails.

Key frames decode alone, so nothing else is decoded; a recording whose key
frames are further apart than a second has activity for the seconds that
hold one."""
from __future__ import annotations

import os
from typing import Dict, List, Optional, Tuple

import numpy as np

from .records import Options, ThumbRow


def shrink(luma: np.ndarray, width: int) -> np.ndarray:
    """Block means down to about ``width`` samples across (as float32)."""
    step = max(1, luma.shape[1] // width)
    h, w = (luma.shape[0] // step) * step, (luma.shape[1] // step) * step
    return luma[:h, :w].reshape(h // step, step, w // step, step).mean(axis=(1, 3), dtype=np.float32)


class Sampler:
    """Takes the first key frame of each second; keeps activity figures and writes thumbnails."""

    def __init__(self, options: Options, stem: str) -> None:
        self.options = options
        self.stem = stem
        self.activity: List[Tuple[int, float]] = []
        self.thumbnails: List[ThumbRow] = []
        self.thumb_error: Optional[str] = None
        self._last: Optional[Tuple[int, np.ndarray]] = None
        self._seconds: Dict[int, bool] = {}
        self._next_thumb = 0

    def wants(self, pts: int) -> bool:
        return pts // 1000 not in self._seconds

    def take(self, pts: int, wall_clock: Optional[str], picture) -> None:
        second = pts // 1000
        self._seconds[second] = True
        small = shrink(picture.to_ndarray("gray"), self.options.activity_width)
        if self._last is not None and self._last[1].shape == small.shape:
            self.activity.append((second, float(np.abs(small - self._last[1]).mean())))
        self._last = (second, small)
        if self.options.thumb_dir is not None and pts >= self._next_thumb:
            self._next_thumb = (pts // (self.options.thumb_every * 1000) + 1) * self.options.thumb_every * 1000
            self._thumbnail(pts, wall_clock, picture)

    def _thumbnail(self, pts: int, wall_clock: Optional[str], picture) -> None:
        if self.thumb_error is not None:
            return
        ext = "webp" if self.options.thumb_format == "webp" else "jpg"
        name = os.path.join(self.stem, f"{pts:09d}.{ext}")
        path = os.path.join(self.options.thumb_dir, name)
        try:
            image = picture.to_image()
            image.thumbnail((self.options.thumb_width, self.options.thumb_width))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                image.save(f, "WEBP" if ext == "webp" else "JPEG", quality=80)
        except OSError as e:
            # A full disk loses the pictures, never the rows; the scan says so and scans it again next time.
            self.thumb_error = f"thumbnail {name}: {e.strerror or e}"
            try:
                os.remove(path)
            except OSError:
                pass
            return
        self.thumbnails.append(ThumbRow(pts, wall_clock, name))
