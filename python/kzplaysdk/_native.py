"""One native handle (a demuxer or a decoder) and the lock that guards it.

The library wants each handle used by one thread at a time, and a handle
freed while another thread is inside a call on it would be used after its
free. So every call holds the handle's lock, and close takes the same lock:
it waits for the call in flight (one decode at most) and frees nothing
under it. The handle's out-variable lives in this object from before the
open call, so an exception that lands just after the open (a
KeyboardInterrupt) still leaves the handle to be freed here."""
from __future__ import annotations

import ctypes
import threading
import weakref
from typing import Callable

from ._closing import reap

_live: "weakref.WeakSet[Native]" = weakref.WeakSet()
_live_lock = threading.Lock()


def live_handles() -> int:
    """Native handles open now (for tests of leaks)."""
    with _live_lock:
        return sum(1 for h in list(_live) if h)


class Native:
    __slots__ = ("ptr", "lock", "_free", "__weakref__")

    def __init__(self, free: Callable[[int], None]) -> None:
        self.ptr = ctypes.c_void_p()  # filled by the open call, through ctypes.byref(self.ptr)
        self.lock = threading.Lock()
        self._free = free
        with _live_lock:
            _live.add(self)

    def __bool__(self) -> bool:
        return bool(self.ptr.value)

    def close(self) -> None:
        """Frees the handle once the call in flight has returned (again: no effect)."""
        with self.lock:
            self._release()

    def _release(self) -> None:
        value, self.ptr.value = self.ptr.value, None
        if value:
            self._free(value)

    def __del__(self) -> None:
        # Nobody can hold the lock of an object nobody refers to; a non-blocking
        # try keeps the collector from ever waiting here all the same.
        try:
            if self.lock.acquire(blocking=False):
                try:
                    self._release()
                finally:
                    self.lock.release()
            else:
                reap(self.close)
        except Exception:  # the interpreter may be shutting down
            pass
