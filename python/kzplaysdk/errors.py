"""Exceptions that say why a recording cannot be read."""
from __future__ import annotations

from typing import Optional, Tuple


class KZPlayError(Exception):
    """Base of the package's own errors."""


class NotARecording(KZPlayError):
    """The file is not a recording of a family the library reads."""

    def __init__(self, path: str, reason: str = "not a recording this library reads") -> None:
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason


class DamagedRecording(KZPlayError):
    """The recording is damaged; ``byte_range`` is (offset, length) of the first bad span."""

    def __init__(self, path: str, byte_range: Tuple[int, int], reason: str = "damaged",
                 spans: Optional[list] = None) -> None:
        offset, length = byte_range
        super().__init__(f"{path}: {reason} at bytes {offset}..{offset + length - 1}")
        self.path = path
        self.byte_range = byte_range
        self.spans = spans or [byte_range]
