"""ctypes declarations of libKZPlaySDK and where the library is found.

Only this module knows the C signatures. The callback user values are one
type, ``USER_VALUE``: the library hands them back unchanged, and the package
passes small integer keys into a Python registry, so the bindings work
whether the header declares them 32-bit or pointer-wide.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import Any, Callable, Dict, Optional

#: The C type of the callback user values (one definition for all of them).
USER_VALUE = ctypes.c_int32

_LIBRARY_NAME = "libKZPlaySDK.so"

BOOL = ctypes.c_int32
PORT = ctypes.c_int32
u8p = ctypes.POINTER(ctypes.c_uint8)
u32p = ctypes.POINTER(ctypes.c_uint32)
i32p = ctypes.POINTER(ctypes.c_int32)

FRAME_YUY2 = 258
FRAME_YV12 = 256
FRAME_AUDIO = 1538
FORMAT_YUY2 = 0x102
FORMAT_RGB32 = 0x204
FORMAT_RGB24 = 0x303
# Decode flag: the picture as decoded, without the deblocking filter (what the player shows).
DECODE_NO_POST_FILTER = 1


class FrameInfo(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("stamp", ctypes.c_int32),
                ("type", ctypes.c_int32), ("frameRate", ctypes.c_int32)]


class KeyFrameEntry(ctypes.Structure):
    _fields_ = [("fileOffset", ctypes.c_uint32), ("frameNumber", ctypes.c_uint32), ("timeStamp", ctypes.c_uint32)]


class SystemTime(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint16) for name in
                ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond", "wMilliseconds")]


DecCallback = ctypes.CFUNCTYPE(None, ctypes.c_int32, u8p, ctypes.c_int32, ctypes.POINTER(FrameInfo),
                               USER_VALUE, USER_VALUE)
IndexCallback = ctypes.CFUNCTYPE(None, ctypes.c_int32, USER_VALUE)

_PROTOTYPES: Dict[str, tuple] = {
    "KZ_PLAY_GetSdkVersion": (ctypes.c_int32, [PORT]),
    "KZ_PLAY_GetLastError": (ctypes.c_int32, [PORT]),
    "KZ_PLAY_OpenFileEx": (ctypes.c_int32, [ctypes.c_char_p]),
    "KZ_PLAY_CloseFile": (BOOL, [PORT]),
    "KZ_PLAY_Play": (BOOL, [PORT, ctypes.c_ulong]),
    "KZ_PLAY_PlayEx": (BOOL, [PORT, ctypes.c_ulong]),
    "KZ_PLAY_Pause": (BOOL, [PORT]),
    "KZ_PLAY_Stop": (BOOL, [PORT]),
    "KZ_PLAY_SetPlaySpeed": (BOOL, [PORT, ctypes.c_int32, ctypes.c_int32]),
    "KZ_PLAY_SetCurrentFrameNum": (BOOL, [PORT, ctypes.c_uint32]),
    "KZ_PLAY_GetPlayTime": (ctypes.c_uint32, [PORT]),
    "KZ_PLAY_GetNextKeyFramePos": (BOOL, [PORT, ctypes.c_uint32, ctypes.c_int32, ctypes.POINTER(KeyFrameEntry)]),
    "KZ_PLAY_GetKeyFramePosJD": (ctypes.c_int32, [PORT, ctypes.c_uint32, u32p, u32p]),
    "KZ_PLAY_GetNextFramePosJD": (ctypes.c_int32, [PORT, u32p, u32p, u32p]),
    "KZ_PLAY_GetIndexInfo": (BOOL, [PORT, ctypes.POINTER(KeyFrameEntry), u32p]),
    "KZ_PLAY_SetIndexInfo": (BOOL, [PORT, ctypes.POINTER(KeyFrameEntry), ctypes.c_uint32]),
    "KZ_PLAY_SetIndexInfoCallBack": (BOOL, [PORT, IndexCallback, USER_VALUE]),
    "KZ_PLAY_OpenStreamEx": (ctypes.c_int32, [u8p, ctypes.c_uint32, ctypes.c_uint32]),
    "KZ_PLAY_CloseStream": (BOOL, [PORT]),
    "KZ_PLAY_InputData": (BOOL, [PORT, u8p, ctypes.c_uint32, ctypes.c_int32]),
    "KZ_PLAY_GetSourceBufferRemain": (ctypes.c_uint32, [PORT]),
    "KZ_PLAY_SetDecCallBackEx": (BOOL, [PORT, DecCallback, USER_VALUE, USER_VALUE, ctypes.c_int32]),
    "KZ_PLAY_GetPlayedFrames": (ctypes.c_uint32, [PORT]),
    "KZ_PLAY_GetFileTimeMilliSec": (ctypes.c_uint32, [PORT]),
    "KZ_PLAY_GetFileTotalFrames": (ctypes.c_uint32, [PORT]),
    "KZ_PLAY_GetFileStartTime": (BOOL, [PORT, ctypes.POINTER(SystemTime)]),
    "KZ_PLAY_GetPictureSize": (BOOL, [PORT, i32p, i32p]),
    "KZ_PLAY_GetProductID": (ctypes.c_int32, [PORT]),
    "KZ_PLAY_OpenSound": (BOOL, [PORT]),
    "KZ_PLAY_CloseSound": (BOOL, [PORT]),
    "KZ_PLAY_DecInitEx": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]),
    "KZ_PLAY_DecFrame": (ctypes.c_int32, [ctypes.c_void_p, u8p, u8p]),
    "KZ_PLAY_DecFrameEx": (ctypes.c_int32, [ctypes.c_void_p, u8p, u8p, ctypes.c_int32]),
    "KZ_PLAY_DecFree": (None, [ctypes.c_void_p]),
}


def _candidates() -> list:
    """Where to look, in order: KZPLAYSDK_LIBRARY, next to the package, the
    project's native build (for a checkout), then the loader path."""
    found = []
    env = os.environ.get("KZPLAYSDK_LIBRARY")
    if env:
        found.append(env)
    here = Path(__file__).resolve().parent
    found.append(str(here / _LIBRARY_NAME))
    for up in (here.parent.parent, here.parent.parent.parent):
        found.append(str(up / "build" / "native" / "src" / "api" / _LIBRARY_NAME))
    found.append(ctypes.util.find_library("KZPlaySDK") or _LIBRARY_NAME)
    return found


_lib: Optional[ctypes.CDLL] = None
_lib_lock = threading.Lock()


def library() -> ctypes.CDLL:
    """The loaded library with its prototypes declared (loaded once)."""
    global _lib
    with _lib_lock:
        if _lib is not None:
            return _lib
        errors = []
        env = os.environ.get("KZPLAYSDK_LIBRARY")
        for path in _candidates():
            if path.startswith("/") and not os.path.exists(path):
                continue
            try:
                lib = ctypes.CDLL(path)
            except OSError as e:
                errors.append(f"{path}: {e}")
                if env and path == env:
                    break  # an explicit choice that fails is not silently replaced
                continue
            for name, (restype, argtypes) in _PROTOTYPES.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _lib = lib
            return lib
        raise OSError("libKZPlaySDK.so not found (set KZPLAYSDK_LIBRARY): " + "; ".join(errors))


class Registry:
    """Small integer keys for Python objects that C callbacks must reach.

    The keys travel as the callbacks' user values; 0 is never handed out, so
    a callback with user value 0 belongs to nobody."""

    def __init__(self) -> None:
        self._lock = threading.RLock()
        self._items: Dict[int, Any] = {}
        self._next = 1

    def add(self, item: Any) -> int:
        with self._lock:
            key = self._next
            self._next = self._next + 1 if self._next < 0x7FFFFFFF else 1
            self._items[key] = item
            return key

    def get(self, key: int) -> Any:
        with self._lock:
            return self._items.get(key)

    def remove(self, key: int) -> None:
        with self._lock:
            self._items.pop(key, None)

    def __len__(self) -> int:
        with self._lock:
            return len(self._items)


registry = Registry()


def _dispatch_decoded(port: int, data: Any, size: int, info: Any, user1: int, user2: int) -> None:
    sink: Optional[Callable] = registry.get(user1)
    if sink is not None and info:
        try:
            sink(data, size, info.contents)
        except Exception:  # an exception must not unwind into the library's thread
            pass


#: One C function for every port: the user value says whose frames these are.
DEC_CALLBACK = DecCallback(_dispatch_decoded)
NO_DEC_CALLBACK = ctypes.cast(None, DecCallback)
