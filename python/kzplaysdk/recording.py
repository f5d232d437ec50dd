"""A recording opened on a library port."""
from __future__ import annotations

import ctypes
import datetime as _dt
import errno
import io
import os
import threading
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from . import _lib, sound as _sound
from ._closing import Closing
from .convert import check_format
from .errors import DamagedRecording, NotARecording
from .frames import Frame, FrameIterator, PlayPump, wait_for_index

SCHEMA_VERSION = 1

FAMILY_NAMES = {0x1501: "PALOR", 0x1801: "QFR", 0x1802: "QFR (index table)", 0x6001: "R520"}
# The magics of the families whose files announce themselves.
_MAGICS = (b"KZTMQFR ", b"PALORQFR")
# The background key-frame scan usually ends within milliseconds; allow a slow machine.
_INDEX_TIMEOUT = 10.0
_UNSET = 0xFFFFFFFF


def _check_path(path: str) -> None:
    if not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    with io.open(path, "rb"):
        pass  # PermissionError with its cause, before the library says only "no"


def _open_failure(path: str) -> Exception:
    """Why the library refused a file: a known magic means a recording too damaged to open."""
    with io.open(path, "rb") as f:
        head = f.read(64)
    size = os.path.getsize(path)
    if any(m in head for m in _MAGICS):
        return DamagedRecording(path, (0, size), "too damaged to open")
    return NotARecording(path)


class Recording(Closing):
    """A recording file on its own library port. Use as a context manager.

    ``strict=True`` makes opening a recording with damaged byte ranges raise
    DamagedRecording; otherwise the damage is listed in ``info['damaged']``
    and the player skips it."""

    def __init__(self, path: str, strict: bool = False) -> None:
        path = os.fspath(path)
        _check_path(path)
        self.path = path
        self._lib = _lib.library()
        self._lock = threading.RLock()
        self._pump: Optional[PlayPump] = None
        self._info: Optional[Dict[str, Any]] = None
        self._keys: Optional[List[Tuple[int, int, int]]] = None
        self.port = self._lib.KZ_PLAY_OpenFileEx(os.fsencode(path))
        if not self.port:
            raise _open_failure(path)
        lib = self._lib
        self.family = lib.KZ_PLAY_GetProductID(self.port)
        w, h = ctypes.c_int32(0), ctypes.c_int32(0)
        lib.KZ_PLAY_GetPictureSize(self.port, ctypes.byref(w), ctypes.byref(h))
        self.width, self.height = w.value, h.value
        #: Duration in ms, from the first frame's time stamp to the last's.
        self.duration: int = lib.KZ_PLAY_GetFileTimeMilliSec(self.port)
        #: File size in bytes.
        self.size: int = os.path.getsize(path)
        st = _lib.SystemTime()
        self.start_time: Optional[_dt.datetime] = None
        if lib.KZ_PLAY_GetFileStartTime(self.port, ctypes.byref(st)) and st.wYear:
            try:
                self.start_time = _dt.datetime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                               st.wMilliseconds * 1000)
            except ValueError:
                self.start_time = None
        self._damage = self._walk_chunks()
        if not self.width:
            # Families without a picture size in their header: the first picture's.
            first = next(iter(self.frames(format="yuy2")), None)
            if first is not None:
                self.width, self.height = first.width, first.height
        if strict and self._damage["damaged"]:
            spans = [(d["offset"], d["length"]) for d in self._damage["damaged"]]
            self.close()
            raise DamagedRecording(path, spans[0], "damaged recording", spans)

    # ---- lifetime ---------------------------------------------------------------

    def close(self) -> None:
        """Stops any playback and closes the port (again: no effect)."""
        with self._lock:
            pump, self._pump = self._pump, None
            port, self.port = self.port, 0
        if pump is not None:
            pump.stop()
        if port:
            self._lib.KZ_PLAY_Stop(port)
            self._lib.KZ_PLAY_CloseFile(port)

    @property
    def closed(self) -> bool:
        return not self.port


    def _require_open(self) -> int:
        if not self.port:
            raise ValueError("the recording is closed")
        return self.port

    # ---- what the recording holds -------------------------------------------------

    @property
    def frame_count(self) -> int:
        """Frame numbers the recording spans: last frame number - first + 1."""
        return self._lib.KZ_PLAY_GetFileTotalFrames(self._require_open()) + 1

    @property
    def key_frames(self) -> List[Tuple[int, int, int]]:
        """(time ms, frame number, file offset) of every key frame, in order."""
        if self._keys is None:
            self._keys = self._read_key_frames()
        return list(self._keys)

    @property
    def _key_numbers(self) -> frozenset:
        numbers = getattr(self, "_key_set", None)
        if numbers is None:
            numbers = self._key_set = frozenset(k[1] for k in self.key_frames)
        return numbers

    def _read_key_frames(self) -> List[Tuple[int, int, int]]:
        port = self._require_open()
        entry = _lib.KeyFrameEntry()
        if not wait_for_index(port, _INDEX_TIMEOUT) or \
                not self._lib.KZ_PLAY_GetNextKeyFramePos(port, 0, 1, ctypes.byref(entry)):
            return []
        keys = []
        while True:
            if keys and entry.frameNumber <= keys[-1][1]:
                break
            keys.append((entry.timeStamp, entry.frameNumber, entry.fileOffset))
            if not self._lib.KZ_PLAY_GetNextKeyFramePos(port, entry.frameNumber + 1, 1, ctypes.byref(entry)):
                break
        return keys

    def _index_entries(self) -> Optional[ctypes.Array]:
        """The key-frame index as the library keeps it, once its scan is complete (else None)."""
        if getattr(self, "_entries", None) is None:
            port = self._require_open()
            length = ctypes.c_uint32(0)
            if not self._lib.KZ_PLAY_GetIndexInfo(port, None, ctypes.byref(length)) or not length.value:
                return None
            entries = (_lib.KeyFrameEntry * (length.value // ctypes.sizeof(_lib.KeyFrameEntry)))()
            if not self._lib.KZ_PLAY_GetIndexInfo(port, entries, ctypes.byref(length)):
                return None
            self._entries = entries
        return self._entries

    def _seek_plan(self, start: int) -> Tuple[int, int]:
        """(the key frame's number at or before ``start``, the frame to seek to so that it is shown next)."""
        keys = self.key_frames
        before = [k for k in keys if k[0] <= start]
        if not before:
            return 0, 0
        at = keys.index(before[-1])
        if at == 0:
            return before[-1][1], 0
        # Seeking to the key frame before it shows everything after that one,
        # also when frame numbers jump just before the wanted key frame.
        return before[-1][1], keys[at - 1][1]

    def _walk_chunks(self) -> Dict[str, Any]:
        """Walks the chunks with the library's chunk search; what it skips is damaged."""
        port = self._require_open()
        position, size, kind = ctypes.c_uint32(_UNSET), ctypes.c_uint32(0), ctypes.c_uint32(0)
        lib = self._lib
        result: Dict[str, Any] = {"supported": False, "chunks": 0, "damaged": [], "video": [], "audio": []}
        if not lib.KZ_PLAY_GetKeyFramePosJD(port, 0, ctypes.byref(position), ctypes.byref(size)) \
                or position.value == _UNSET:
            return result  # a family without chunk ids
        result["supported"] = True
        start, expected = position.value, position.value + size.value
        result["video"].append((position.value, size.value))
        result["chunks"] = 1
        while True:
            position.value = _UNSET
            if not lib.KZ_PLAY_GetNextFramePosJD(port, ctypes.byref(position), ctypes.byref(size),
                                                 ctypes.byref(kind)) or position.value == _UNSET \
                    or position.value < expected:
                break
            if position.value > expected:
                result["damaged"].append({"offset": expected, "length": position.value - expected, "cut": False})
            start, expected = position.value, position.value + size.value
            result["chunks"] += 1
            result["video" if kind.value == 1 else "audio"].append((position.value, size.value))
        if expected > self.size:
            result["damaged"].append({"offset": start, "length": self.size - start, "cut": True})
        elif expected < self.size:
            result["damaged"].append({"offset": expected, "length": self.size - expected, "cut": False})
        return result

    @property
    def info(self) -> Dict[str, Any]:
        """What the recording holds, in ffprobe's vocabulary (format, streams)
        plus the family, key frames, frame-number gaps and damaged byte ranges.
        The first access decodes every frame once to find the gaps."""
        if self._info is None:
            self._info = self._build_info()
        return self._info

    def _build_info(self) -> Dict[str, Any]:
        numbers = [f.number for f in self.frames(format="yuy2")]
        gaps = [{"after_frame": a, "before_frame": b} for a, b in zip(numbers, numbers[1:]) if b > a + 1]
        seconds = self.duration / 1000.0
        tags = {"creation_time": self.start_time.isoformat(timespec="milliseconds")} if self.start_time else {}
        streams: List[Dict[str, Any]] = [{
            "index": 0, "codec_type": "video", "codec_name": "kz_mpeg4", "width": self.width,
            "height": self.height, "r_frame_rate": "25/1", "nb_frames": len(numbers),
            "duration": seconds}]
        codec = _sound.codec(self.family)
        if codec:
            streams.append({"index": 1, "codec_type": "audio", "codec_name": codec,
                            "sample_rate": _sound.nominal_rate(self.family), "channels": 1})
        return {
            "schema_version": SCHEMA_VERSION,
            "format": {"filename": self.path, "format_name": FAMILY_NAMES.get(self.family, "unknown"),
                       "size": self.size, "duration": seconds, "start_time": 0.0,
                       "bit_rate": int(self.size * 8 / seconds) if seconds else 0, "nb_streams": len(streams),
                       "tags": tags},
            "streams": streams,
            "family": f"0x{self.family:04x}",
            "family_name": FAMILY_NAMES.get(self.family, "unknown"),
            "key_frames": [{"frame": n, "time_ms": t, "offset": o} for t, n, o in self.key_frames],
            "decoded_frames": len(numbers),
            "gaps": gaps,
            "chunks": self._damage["chunks"],
            "damaged": self._damage["damaged"] if self._damage["supported"] else None,
        }

    # ---- pictures -----------------------------------------------------------------

    def _begin_playback(self) -> PlayPump:
        """The port plays for one iterator at a time: a new one stops the old."""
        port = self._require_open()
        with self._lock:
            old, self._pump = self._pump, None
        if old is not None:
            old.stop()
        pump = PlayPump(port, self.path, self._index_entries())
        with self._lock:
            self._pump = pump
        return pump

    def _end_playback(self, pump: PlayPump) -> None:
        with self._lock:
            if self._pump is pump:
                self._pump = None

    def frames(self, start: Optional[int] = None, end: Optional[int] = None, format: str = "rgb",
               every: int = 1) -> FrameIterator:
        """Every frame from ``start`` to ``end`` (ms, inclusive), once and in order, decoded as fast
        as the machine allows. ``every`` keeps every n-th frame of the range. Starting a new
        iteration on the same recording ends the previous one."""
        check_format(format)
        self._require_open()
        return FrameIterator(self, start, end, format, every)

    def frame_at(self, time_ms: int, format: str = "rgb") -> Frame:
        """The frame shown at ``time_ms``: the last one whose time is not after it."""
        check_format(format)
        if time_ms < 0 or time_ms > self.duration:
            raise ValueError(f"time {time_ms} ms is outside the recording (0..{self.duration} ms)")
        found: Optional[Frame] = None
        with FrameIterator(self, time_ms, time_ms, format, 1, from_key=True) as it:
            for frame in it:
                found = frame
        if found is None:
            raise DamagedRecording(self.path, (0, self.size), f"no picture decodes near {time_ms} ms")
        return found

    # ---- sound -----------------------------------------------------------------------

    def sound(self, start: Optional[int] = None, end: Optional[int] = None) -> Tuple[np.ndarray, int]:
        """(int16 samples, sample rate) of the recording's sound between ``start`` and ``end`` ms."""
        samples, rate = _sound.read(self)
        first = 0 if start is None else max(0, int(start * rate // 1000))
        last = len(samples) if end is None else min(len(samples), int(end * rate // 1000))
        return samples[first:last], rate

    def save_wav(self, path: str, start: Optional[int] = None, end: Optional[int] = None) -> int:
        """Writes the sound as a 16-bit mono WAV file; returns the number of samples."""
        samples, rate = self.sound(start, end)
        _sound.write_wav(path, samples, rate)
        return len(samples)

    def __repr__(self) -> str:
        return (f"<kzplaysdk.Recording {self.path!r} {FAMILY_NAMES.get(self.family, '?')} "
                f"{self.width}x{self.height} {self.duration} ms>")


def open(path: str, strict: bool = False) -> Recording:  # noqa: A001 - the package's entry point
    """Opens a recording file: ``with kzplaysdk.open("rec.kz") as rec: ...``"""
    return Recording(path, strict=strict)
