"""One library demuxer: a recording by path, a file object read through the
read-at callback, or pushed stream bytes."""
from __future__ import annotations

import ctypes
import datetime as _dt
import os
import threading
from typing import Any, List, Optional

from . import _abi, _lib
from ._clock import from_datetime
from ._native import Native
from .errors import error_for, os_error_of
from .records import KeyFrame, RecordingInfo


class _FileReader:
    """Serves the library's read-at callback from a Python file object.

    With a file descriptor, reads are positioned (os.pread), so several
    demuxers may read one file object from several threads; without one, a
    lock keeps each seek with its read. An exception in the file object is
    kept and becomes the ReadError's cause."""

    def __init__(self, source: Any) -> None:
        self.source = source
        self.lock = threading.Lock()
        try:
            self.fd: Optional[int] = source.fileno()
        except (AttributeError, OSError, ValueError):
            self.fd = None
        self.failure: Optional[BaseException] = None

    def size(self) -> int:
        if self.fd is not None:
            return os.fstat(self.fd).st_size
        with self.lock:
            here = self.source.tell()
            end = self.source.seek(0, os.SEEK_END)
            self.source.seek(here)
        return end

    def callback(self) -> Any:
        def read_at(user: int, offset: int, buffer: Any, size: int) -> int:
            try:
                view = memoryview((ctypes.c_uint8 * size).from_address(ctypes.addressof(buffer.contents))).cast("B")
                if self.fd is not None:
                    data = os.pread(self.fd, size, offset)
                    view[:len(data)] = data
                    return len(data)
                with self.lock:
                    self.source.seek(offset)
                    done = 0
                    while done < size:
                        n = self.source.readinto(view[done:])
                        if not n:
                            break
                        done += n
                return done
            except BaseException as e:  # nothing may unwind into the library
                self.failure = e
                return -1
        return _abi.ReadAtCallback(read_at)


class Demuxer:
    """A demuxer handle with the calls the package makes on it.

    Each call holds the handle's lock; ``read`` returns the code and fills
    ``packet``, whose data stays valid until the next read, seek or close, so
    whoever reads copies what it keeps before letting go of the lock it
    holds for the read (see Container)."""

    def __init__(self, path: Optional[str], reader: Optional[_FileReader] = None) -> None:
        self._lib = _lib.library()
        self.path = path
        self.reader = reader
        self._callback = None  # the C callback object lives as long as the demuxer
        self.native = Native(self._lib.KZ_DEMUX_Close)

    # ---- opening --------------------------------------------------------------------

    @classmethod
    def open_path(cls, path: str) -> "Demuxer":
        d = cls(path)
        rc = d._lib.KZ_DEMUX_Open(os.fsencode(path), ctypes.byref(d.native.ptr))
        if rc:
            if rc in (_abi.ERR_NOT_RECORDING, _abi.ERR_CANNOT_OPEN):
                failure = os_error_of(path)
                if failure is not None:
                    raise failure
            raise error_for(rc, "opening", path)
        return d

    @classmethod
    def open_reader(cls, reader: _FileReader, name: Optional[str]) -> "Demuxer":
        d = cls(name, reader)
        d._callback = reader.callback()
        rc = d._lib.KZ_DEMUX_OpenCallbacks(d._callback, 0, reader.size(), ctypes.byref(d.native.ptr))
        if rc:
            d._raise(rc, "opening")
        return d

    @classmethod
    def open_stream(cls, header: bytes) -> "Demuxer":
        d = cls(None)
        buf = (ctypes.c_uint8 * max(1, len(header))).from_buffer_copy(header or b"\0")
        rc = d._lib.KZ_DEMUX_OpenStream(buf, len(header), ctypes.byref(d.native.ptr))
        if rc:
            raise error_for(rc, "opening a stream from its header")
        return d

    def reopen(self) -> "Demuxer":
        """Another demuxer on the same input, with a read position of its own."""
        if self.reader is not None:
            return Demuxer.open_reader(self.reader, self.path)
        if self.path is None:
            raise ValueError("pushed input cannot be opened twice")
        return Demuxer.open_path(self.path)

    # ---- calls ----------------------------------------------------------------------

    def _raise(self, rc: int, what: str) -> None:
        failure = self.reader.failure if self.reader is not None else None
        if rc == _abi.ERR_READ and failure is not None:
            self.reader.failure = None
            error = error_for(rc, what, self.path)
            raise error from failure
        raise error_for(rc, what, self.path)

    def _handle(self) -> ctypes.c_void_p:
        """The handle, for a caller that holds ``native.lock``."""
        if not self.native:
            raise ValueError("I/O operation on a closed recording")
        return self.native.ptr

    def read(self, packet: _abi.Packet) -> int:
        """KZ_DEMUX_Read; the caller holds ``native.lock``. Errors other than the end and AGAIN raise."""
        rc = self._lib.KZ_DEMUX_Read(self._handle(), ctypes.byref(packet))
        if rc not in (_abi.ERR_NONE, _abi.ERR_END, _abi.ERR_AGAIN):
            self._raise(rc, "reading")
        return rc

    def read_locked(self, packet: _abi.Packet) -> int:
        """As read(), taking the lock itself: for a demuxer only one thread uses."""
        with self.native.lock:
            return self.read(packet)

    def info(self) -> RecordingInfo:
        out = _abi.DemuxInfo()
        with self.native.lock:
            rc = self._lib.KZ_DEMUX_GetInfo(self._handle(), ctypes.byref(out))
        if rc:
            self._raise(rc, "reading the figures")
        return RecordingInfo._from_c(self.path, out)

    def scan(self) -> None:
        with self.native.lock:
            rc = self._lib.KZ_DEMUX_ScanIndex(self._handle())
        if rc:
            self._raise(rc, "scanning the key-frame index")

    def key_frames(self) -> List[KeyFrame]:
        count = ctypes.c_uint32(0)
        with self.native.lock:
            handle = self._handle()
            rc = self._lib.KZ_DEMUX_GetKeyFrames(handle, None, 0, ctypes.byref(count))
            entries = (_abi.KeyFrame * count.value)()
            if not rc and count.value:
                rc = self._lib.KZ_DEMUX_GetKeyFrames(handle, entries, count.value, ctypes.byref(count))
        if rc:
            self._raise(rc, "reading the key-frame index")
        return [KeyFrame._from_c(k) for k in entries[:count.value]]

    def set_index(self, keys: List[KeyFrame]) -> bool:
        """Imports a key-frame table in place of a scan; False when it does not fit the saved form."""
        if not keys or any(k.offset > 0xFFFFFFFF for k in keys):
            return False
        table = (_abi.KeyFrameEntry * len(keys))(*[(k.offset, k.number, k.pts) for k in keys])
        with self.native.lock:
            rc = self._lib.KZ_DEMUX_SetIndex(self._handle(), table, len(keys))
        return rc == _abi.ERR_NONE

    def seek(self, frame: Optional[int] = None, time_ms: Optional[int] = None,
             wall_clock: Optional[_dt.datetime] = None) -> KeyFrame:
        """To the key frame at or before one target; the caller holds ``native.lock``."""
        landed = _abi.KeyFrame()
        if wall_clock is not None:
            target = from_datetime(wall_clock)
            rc = self._lib.KZ_DEMUX_SeekWallClock(self._handle(), ctypes.byref(target), ctypes.byref(landed))
            what = f"seeking to {wall_clock.isoformat()}"
        elif frame is not None:
            rc = self._lib.KZ_DEMUX_SeekFrame(self._handle(), _u32(frame), ctypes.byref(landed))
            what = f"seeking to frame {frame}"
        else:
            rc = self._lib.KZ_DEMUX_SeekTime(self._handle(), _u32(time_ms), ctypes.byref(landed))
            what = f"seeking to {time_ms} ms"
        if rc:
            self._raise(rc, what)
        return KeyFrame._from_c(landed)

    def push(self, data: bytes) -> None:
        if not data:
            return
        buf = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
        with self.native.lock:
            rc = self._lib.KZ_DEMUX_Push(self._handle(), buf, len(data))
        if rc:
            raise error_for(rc, "pushing stream bytes")

    def end_input(self) -> None:
        with self.native.lock:
            rc = self._lib.KZ_DEMUX_EndInput(self._handle())
        if rc:
            raise error_for(rc, "ending the stream input")

    def close(self) -> None:
        self.native.close()


def _u32(value: Any) -> int:
    value = int(value)
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{value} is outside 0..4294967295")
    return value


def open_demuxer(source: Any) -> Demuxer:
    """A path (str, bytes, PathLike) or a binary file object with read/readinto and seek."""
    if isinstance(source, (str, bytes, os.PathLike)):
        return Demuxer.open_path(os.fsdecode(source))
    if hasattr(source, "seek") and (hasattr(source, "readinto") or hasattr(source, "fileno")):
        name = getattr(source, "name", None)
        return Demuxer.open_reader(_FileReader(source), name if isinstance(name, str) else None)
    raise TypeError(f"a path or a seekable binary file object, not {type(source).__name__}")

