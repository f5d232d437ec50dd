"""The coordinator: walks the tree, hands one task per file to an executor, and alone writes the rows."""
from __future__ import annotations

import concurrent.futures as cf
import dataclasses
import os
import re
from collections import deque
from concurrent.futures.process import BrokenProcessPool
from typing import Deque, Dict, List, Optional, Tuple

from .database import Catalog
from .executors import Executors
from .progress import Progress
from .records import Known, Options, Result
from .task import catalogue


class NoRecordings(Exception):
    """The tree holds no file the library reads as a recording."""


@dataclasses.dataclass
class ScanReport:
    scanned: int = 0  # recordings catalogued (again) in this run
    unchanged: int = 0  # skipped: the catalogue already had them
    failed: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, cause) after the retries
    partial: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # rows kept, thumbnails not
    not_recordings: int = 0

    @property
    def recordings(self) -> int:
        return self.scanned + self.unchanged + len(self.failed)


def walk(root: str, skip: Tuple[str, ...] = ()) -> List[str]:
    """Every regular file under ``root``, in a stable order, without the catalogue's own files."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not os.path.join(folder, d).startswith(skip))
        for name in sorted(files):
            path = os.path.abspath(os.path.join(folder, name))
            if not path.startswith(skip) and os.path.isfile(path):
                found.append(path)
    return found


def camera_of(path: str, root: str, pattern: Optional[re.Pattern] = None) -> str:
    """The recording's camera: the pattern's ``camera`` group (or first group, or match) over the path
    below ``root``; by default its folder."""
    relative = os.path.relpath(path, root)
    if pattern is not None:
        m = pattern.search(relative)
        if m:
            if "camera" in pattern.groupindex:
                return m.group("camera")
            return m.group(1) if pattern.groups else m.group(0)
    folder = os.path.dirname(relative)
    return folder or os.path.basename(os.path.abspath(root))


def scan(root: str, catalog: Catalog, *, options: Optional[Options] = None, executors: Optional[Executors] = None,
         camera_pattern: Optional[str] = None, retries: int = 2, progress: bool = True) -> ScanReport:
    """Catalogues every recording under ``root`` into ``catalog``; returns what it did. Raises NoRecordings
    for a tree without any (after storing nothing)."""
    if not os.path.isdir(root):
        raise NotADirectoryError(f"{root}: not a folder")
    options = options or Options(thumb_dir=catalog.thumb_dir)
    pattern = re.compile(camera_pattern) if camera_pattern else None
    own = () if catalog.postgres else (os.path.abspath(catalog.url),)
    skip = own + ((os.path.abspath(options.thumb_dir),) if options.thumb_dir else ())
    paths = walk(root, skip)
    known = catalog.known()
    executors = executors or Executors()
    report = ScanReport()
    sizes = {p: _size(p) for p in paths}
    bar = Progress(len(paths), sum(sizes.values())) if progress else None
    pending: Deque[Tuple[str, int]] = deque((p, 0) for p in paths)
    running: Dict[cf.Future, Tuple[str, int]] = {}
    try:
        executors.prefer_readers_of(os.path.abspath(root))
        while pending or running:
            try:
                while pending and len(running) < executors.slots:
                    path, attempts = pending[0]
                    if attempts > retries:  # it was in flight each time a pool process died
                        pending.popleft()
                        _failed(catalog, root, pattern, path, "its worker process died on every try", attempts,
                                report)
                        if bar:
                            bar.advance(sizes[path])
                        continue
                    future = executors.executor.submit(catalogue, path, options, known.get(path))
                    running[future] = pending.popleft()[0], attempts + 1
            except BrokenProcessPool:
                _restart(executors, running, pending)
                continue
            done, _ = cf.wait(list(running), timeout=5, return_when=cf.FIRST_COMPLETED)
            for future in done:
                path, attempts = running.pop(future)
                try:
                    result = future.result()
                except BrokenProcessPool:
                    running[future] = path, attempts
                    _restart(executors, running, pending)
                    break
                except Exception as e:  # the task's own failure, or its worker's (Dask: KilledWorker)
                    if attempts <= retries:
                        pending.append((path, attempts))
                        continue
                    _failed(catalog, root, pattern, path, f"{type(e).__name__}: {e}", attempts, report)
                else:
                    _stored(catalog, root, pattern, result, attempts, report)
                if bar:
                    bar.advance(sizes[path])
    finally:
        if bar:
            bar.close()
        executors.close()
    if report.recordings == 0:
        raise NoRecordings(f"{root}: no recordings found ({report.not_recordings} files, none a recording)")
    return report


def _restart(executors: Executors, running: Dict[cf.Future, Tuple[str, int]], pending: Deque[Tuple[str, int]]) -> None:
    """A pool process died: every task in flight goes again, on a fresh pool (each a try, so that a recording
    that kills its worker ends as failed)."""
    pending.extendleft(reversed(list(running.values())))
    running.clear()
    executors.restart()


def _size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def _stored(catalog: Catalog, root: str, pattern, result: Result, attempts: int, report: ScanReport) -> None:
    if result.status == "none":
        report.not_recordings += 1
        return
    if result.status == "unchanged":
        report.unchanged += 1
        return
    catalog.store(camera_of(result.path, root, pattern), result, attempts)
    report.scanned += 1
    if result.status == "partial":
        report.partial.append((result.path, result.error or ""))


def _failed(catalog: Catalog, root: str, pattern, path: str, cause: str, attempts: int, report: ScanReport) -> None:
    try:
        st = os.stat(path)
        size, mtime = st.st_size, st.st_mtime_ns
    except OSError:
        size = mtime = 0
    catalog.store(camera_of(path, root, pattern), Result(path, size, mtime, status="failed", error=cause), attempts)
    report.failed.append((path, cause))


__all__ = ["scan", "ScanReport", "NoRecordings", "walk", "camera_of", "Known"]
