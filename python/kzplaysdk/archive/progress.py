"""A one-line progress bar on stderr, when stderr is a terminal."""
from __future__ import annotations

import sys
import time
from typing import TextIO


class Progress:
    def __init__(self, recordings: int, total_bytes: int, stream: TextIO = sys.stderr) -> None:
        self.recordings, self.total_bytes = recordings, total_bytes
        self.done = self.done_bytes = 0
        self.stream = stream
        self.on = stream.isatty()
        self.started = time.monotonic()
        self._shown = 0.0

    def advance(self, size: int) -> None:
        self.done += 1
        self.done_bytes += size
        now = time.monotonic()
        if self.on and (now - self._shown > 0.2 or self.done == self.recordings):
            self._shown = now
            self.stream.write("\r" + self.line(now - self.started))
            self.stream.flush()

    def line(self, elapsed: float) -> str:
        rate = self.done / elapsed if elapsed > 0 else 0.0
        byte_rate = self.done_bytes / elapsed if elapsed > 0 else 0.0
        left = (self.total_bytes - self.done_bytes) / byte_rate if byte_rate > 0 else 0.0
        width = 24
        filled = int(width * self.done_bytes / self.total_bytes) if self.total_bytes else width
        return (f"[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.recordings} files "
                f"{self.done_bytes / 1e6:.1f}/{self.total_bytes / 1e6:.1f} MB {rate:.1f}/s "
                f"left {int(left) // 60}:{int(left) % 60:02d}")

    def close(self) -> None:
        if self.on:
            self.stream.write("\n")
            self.stream.flush()
