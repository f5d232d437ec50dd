"""Export jobs: a bounded number at once, each writing under the cache directory only."""
from __future__ import annotations

import concurrent.futures
import dataclasses
import logging
import os
import threading
import uuid
from typing import Dict, Optional

from .catalog_view import CatalogView

log = logging.getLogger("kzplaysdk.web")


class TooManyJobs(Exception):
    pass


@dataclasses.dataclass
class Job:
    id: str
    camera: str
    start: int
    end: int
    path: str
    progress: float = 0.0
    done: bool = False
    error: Optional[str] = None


class Exports:
    def __init__(self, catalog: CatalogView, directory: str, running: int = 2, kept: int = 8) -> None:
        self.catalog = catalog
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.running = running
        self.kept = kept
        self._pool = concurrent.futures.ThreadPoolExecutor(max_workers=running, thread_name_prefix="export")
        self._jobs: Dict[str, Job] = {}
        self._lock = threading.Lock()

    def start(self, camera: str, start: int, end: int) -> Job:
        with self._lock:
            if sum(not j.done for j in self._jobs.values()) >= self.running:
                raise TooManyJobs(f"{self.running} exports are running already")
            self._forget_old()
            job_id = uuid.uuid4().hex
            job = Job(job_id, camera, start, end, os.path.join(self.directory, job_id + ".mp4"))
            self._jobs[job_id] = job
        self._pool.submit(self._run, job)
        return job

    def get(self, job_id: str) -> Optional[Job]:
        with self._lock:
            return self._jobs.get(job_id)

    def _forget_old(self) -> None:
        finished = [j for j in self._jobs.values() if j.done]
        while len(self._jobs) >= self.kept and finished:
            old = finished.pop(0)
            del self._jobs[old.id]
            try:
                os.remove(old.path)
            except FileNotFoundError:
                pass

    def _run(self, job: Job) -> None:
        def progress(value: float) -> None:
            job.progress = value

        try:
            self.catalog.export(job.camera, job.start, job.end, job.path, progress)
        except Exception as e:  # reported to the page, which shows it
            log.warning("export %s failed: %s", job.id, e)
            job.error = str(e) or type(e).__name__
        finally:
            job.done = True
