"""What every object that holds a library resource does: close on leaving a
``with`` block, and when it is dropped.

A dropped object is closed on a reaper thread, never where the garbage
collector happens to run: that may be a thread inside one of our own locks
or queues, or a decode worker waiting for room in its queue."""
from __future__ import annotations

import queue
import threading
from typing import Any, Callable, TypeVar

T = TypeVar("T", bound="Closing")

_dropped: "queue.SimpleQueue[Callable[[], None]]" = queue.SimpleQueue()  # put() is safe in __del__


def _reap() -> None:
    while True:
        close = _dropped.get()
        try:
            close()
        except Exception:
            pass
        del close


_reaper = threading.Thread(target=_reap, name="kzplaysdk-reaper", daemon=True)
_reaper.start()


def reap(close: Callable[[], None]) -> None:
    """Runs ``close`` on the reaper thread (safe from ``__del__``)."""
    _dropped.put(close)


class Closing:
    def close(self) -> None:  # pragma: no cover - every subclass has its own
        raise NotImplementedError

    def __enter__(self: T) -> T:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            reap(self.close)
        except Exception:  # the interpreter may be shutting down
            pass
