"""Where tasks run: in this process, a local process pool, or a Dask cluster; all as concurrent.futures."""
from __future__ import annotations

import concurrent.futures as cf
import os
import signal
from typing import Any, Callable, Optional


class SerialExecutor(cf.Executor):
    """Runs each task as it is submitted (one process; for debugging and as the reference)."""

    def submit(self, fn: Callable, *args: Any, **kwargs: Any) -> cf.Future:
        future: cf.Future = cf.Future()
        try:
            future.set_result(fn(*args, **kwargs))
        except Exception as e:  # the task's failure is the future's, as in a pool
            future.set_exception(e)
        return future


def _ignore_interrupt() -> None:
    # Ctrl-C is the coordinator's to handle; workers are shut down by it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


class Executors:
    """Makes the executor a scan asks for, and a fresh one when a local pool broke (a worker died)."""

    def __init__(self, jobs: Optional[int] = None, scheduler: Optional[str] = None,
                 scheduler_file: Optional[str] = None) -> None:
        self.jobs = jobs if jobs is not None else (os.cpu_count() or 1)
        self.scheduler, self.scheduler_file = scheduler, scheduler_file
        self._client = None
        self._near: Optional[list] = None
        self.executor: cf.Executor = self._make()

    @property
    def distributed(self) -> bool:
        return bool(self.scheduler or self.scheduler_file)

    def _make(self) -> cf.Executor:
        if self.distributed:
            try:
                from distributed import Client
            except ImportError as e:
                raise RuntimeError("a Dask scan needs distributed (Debian: python3-distributed)") from e
            if self._client is None:
                self._client = (Client(self.scheduler, timeout=30) if self.scheduler else
                                Client(scheduler_file=self.scheduler_file, timeout=30))
            return self._client.get_executor(pure=False, workers=self._near, allow_other_workers=bool(self._near))
        if self.jobs <= 1:
            return SerialExecutor()
        return cf.ProcessPoolExecutor(self.jobs, initializer=_ignore_interrupt)

    def prefer_readers_of(self, root: str) -> None:
        """On Dask, sends tasks to the workers that see ``root`` (others only when those are busy or gone);
        refuses a tree that no worker can read."""
        if self._client is None:
            return
        seeing = [address for address, ok in self._client.run(os.path.isdir, root).items() if ok]
        if not seeing:
            raise RuntimeError(f"{root}: no Dask worker can read this folder")
        self._near = seeing
        self.executor.shutdown(wait=False)
        self.executor = self._make()

    @property
    def slots(self) -> int:
        """How many tasks to keep in flight."""
        if self._client is not None:
            threads = sum(self._client.nthreads().values())
            return max(1, 2 * threads)
        return max(1, 2 * self.jobs)

    def _shutdown(self, wait: bool) -> None:
        if self._client is not None:
            self.executor.shutdown(wait=wait)  # Dask's executor cancels nothing on request
        else:
            self.executor.shutdown(wait=wait, cancel_futures=True)

    def restart(self) -> None:
        self._shutdown(wait=False)
        self.executor = self._make()

    def close(self) -> None:
        self._shutdown(wait=True)
        if self._client is not None:
            self._client.close()
            self._client = None
