"""Where libKZPlaySDK is found, and its pull API declared once.

Order: ``KZPLAYSDK_LIBRARY`` (a path; an explicit choice that fails is not
replaced), the SONAME on the loader path, a copy next to the package, then
a checkout's native build. ctypes lets go of the GIL for every call, so
several threads decode at once."""
from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import List, Optional

from ._abi import PROTOTYPES

SONAME = "libKZPlaySDK.so.1"


def _candidates() -> List[str]:
    here = Path(__file__).resolve().parent
    found = [SONAME, str(here / SONAME)]
    for up in (here.parent.parent, here.parent.parent.parent):
        found.append(str(up / "build" / "native" / "src" / "api" / SONAME))
    return found


_lib: Optional[ctypes.CDLL] = None
_lock = threading.Lock()


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, (restype, argtypes) in PROTOTYPES.items():
        fn = getattr(lib, name)  # AttributeError: a library from before the pull API
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def library() -> ctypes.CDLL:
    """The loaded library with the pull API declared (loaded once)."""
    global _lib
    with _lock:
        if _lib is not None:
            return _lib
        explicit = os.environ.get("KZPLAYSDK_LIBRARY")
        errors = []
        for path in [explicit] if explicit else _candidates():
            if path.startswith("/") and not os.path.exists(path):
                continue
            try:
                _lib = _declare(ctypes.CDLL(path))
                return _lib
            except (OSError, AttributeError) as e:
                errors.append(f"{path}: {e}")
        raise OSError(f"{SONAME} with the pull API not found (set KZPLAYSDK_LIBRARY): " + "; ".join(errors))
