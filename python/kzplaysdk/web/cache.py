"""Transcoded segments on disk under a size bound: the least recently used go first.

Names on disk are hashes of what the segment was made from (the recording's path, size and
modification time, and the group), never any part of a request."""
from __future__ import annotations

import hashlib
import os
import threading
from typing import Dict, Optional


class DiskCache:
    def __init__(self, directory: str, max_bytes: int) -> None:
        self.directory = directory
        self.max_bytes = max_bytes
        os.makedirs(directory, exist_ok=True)
        self._lock = threading.Lock()
        self._sizes: Dict[str, int] = {}
        for name in os.listdir(directory):
            full = os.path.join(directory, name)
            if os.path.isfile(full) and name.endswith(".seg"):
                self._sizes[full] = os.path.getsize(full)

    @staticmethod
    def key(*parts: object) -> str:
        return hashlib.sha256("\0".join(map(str, parts)).encode()).hexdigest()[:40]

    def _file(self, key: str) -> str:
        return os.path.join(self.directory, key + ".seg")

    def get(self, key: str) -> Optional[bytes]:
        path = self._file(key)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return None
        os.utime(path)  # recently used
        return data

    def put(self, key: str, data: bytes) -> None:
        path = self._file(key)
        temporary = f"{path}.{threading.get_ident()}.tmp"
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
        with self._lock:
            self._sizes[path] = len(data)
            self._evict()

    @property
    def size(self) -> int:
        with self._lock:
            return sum(self._sizes.values())

    def _evict(self) -> None:
        total = sum(self._sizes.values())
        if total <= self.max_bytes:
            return
        def used(p: str) -> float:
            try:
                return os.path.getmtime(p)
            except FileNotFoundError:
                return 0.0
        for path in sorted(self._sizes, key=used):
            if total <= self.max_bytes:
                break
            total -= self._sizes.pop(path)
            try:
                os.remove(path)
            except FileNotFoundError:
                pass
