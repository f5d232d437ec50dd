"""Decoded pictures from a port's play thread, handed over through a bounded queue."""
from __future__ import annotations

import ctypes
import datetime as _dt
import os
import queue
import threading
import time
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass
from typing import TYPE_CHECKING, Deque, Iterator, Optional

import numpy as np

from . import _lib
from ._closing import Closing
from ._tail import tail_frames
from .convert import convert, yuy2_array
from .errors import DamagedRecording, KZPlayError

if TYPE_CHECKING:
    from .recording import Recording

# Threads converting pictures to RGB while the library decodes the next ones.
_CONVERTERS = min(4, os.cpu_count() or 1)
#: Pictures waiting for the consumer; the play thread waits when it is full.
QUEUE_DEPTH = 8
# With no duration to tell where the end is, a player that has been quiet for
# this long is at it.
_IDLE_SECONDS = 3.0
# Before the end, only a player that has taken no frame and handed out no
# picture for this long has stopped: a loaded host starves it for seconds.
_STALLED_SECONDS = 30.0
# A poll that took this much longer than asked: the whole process was stopped
# (a loaded host, a suspended VM), and that time is no quiet time of the player.
_PROCESS_STOPPED_SECONDS = 0.5
# One poll of the picture queue.
_POLL_SECONDS = 0.002
# The fastest speed factor: the player then never waits for its clock.
_TOP_SPEED = 1024


@dataclass
class Frame:
    """One decoded picture.

    ``time`` is in ms from the first frame, ``number`` is the frame number
    from the first frame, ``key`` tells a key frame, ``image`` is a numpy
    array in the format asked for (H x W x 3 uint8 for rgb and bgr,
    H x W x 2 for yuy2, H*3/2 x W for i420)."""

    time: int
    number: int
    key: bool
    image: np.ndarray
    wall_time: Optional[_dt.datetime] = None
    width: int = 0
    height: int = 0


class _Picture:
    __slots__ = ("data", "width", "height", "time", "number")

    def __init__(self, data: bytes, width: int, height: int, time_ms: int, number: int) -> None:
        self.data, self.width, self.height, self.time, self.number = data, width, height, time_ms, number


def wait_for_index(port: int, timeout: float = 10.0) -> bool:
    """Waits for the port's background key-frame scan; the seeks need it.

    ``timeout`` counts only time the process ran: a stopped one has not waited."""
    entry = _lib.KeyFrameEntry()
    lib = _lib.library()
    waited, tick = 0.0, time.monotonic()
    while not lib.KZ_PLAY_GetNextKeyFramePos(port, 0, 1, ctypes.byref(entry)):
        if waited > timeout:
            return False
        time.sleep(0.002)
        now = time.monotonic()
        if now - tick < _PROCESS_STOPPED_SECONDS:
            waited += now - tick
        tick = now
    return True


class PlayPump:
    """Plays a port at top speed and queues a copy of every decoded picture.

    The library calls ``_on_decoded`` on the port's play thread; it copies
    the picture (the pointer is valid only during the call) and waits for
    room in the queue, so a slow consumer slows the player instead of losing
    frames. ``stop`` releases a waiting play thread before it stops the port."""

    def __init__(self, port: int, path: Optional[str] = None, index: Optional[ctypes.Array] = None) -> None:
        """Plays ``port``; with ``path``, a port of its own opened on that file and closed by stop().
        ``index`` (key-frame entries) spares that port's reader its own scan of the file."""
        self.own_port = False
        if path is not None:
            lib = _lib.library()
            port = lib.KZ_PLAY_OpenFileEx(os.fsencode(path))
            if not port:
                raise OSError(f"{path}: no free port to play it on")
            self.own_port = True
            if index is not None and len(index):
                lib.KZ_PLAY_SetIndexInfo(port, index, len(index))
        self.port = port
        self.path = path
        self.queue: "queue.Queue[_Picture]" = queue.Queue(QUEUE_DEPTH)
        self.stopped = threading.Event()
        self.armed = False
        self.at_end = False
        self.last_delivery = time.monotonic()
        # A picture is on its way into the queue (which may wait for the consumer).
        self.handing = False
        self.key = _lib.registry.add(self._on_decoded)

    def _on_decoded(self, data, size: int, info) -> None:
        if self.stopped.is_set() or not self.armed or info.type != _lib.FRAME_YUY2 or not data:
            return
        self.handing = True
        try:
            lib = _lib.library()
            pic = _Picture(ctypes.string_at(data, size), info.width, info.height, info.stamp,
                           lib.KZ_PLAY_GetPlayedFrames(self.port))
            while not self.stopped.is_set():
                try:
                    self.queue.put(pic, timeout=0.05)
                    self.last_delivery = time.monotonic()
                    return
                except queue.Full:
                    continue
        finally:
            self.handing = False

    def start(self, seek_frame: int = 0) -> None:
        """Starts playback; with ``seek_frame`` > 0 from the frame after that one."""
        lib = _lib.library()
        lib.KZ_PLAY_SetDecCallBackEx(self.port, _lib.DEC_CALLBACK, self.key, 0, 0)
        # Armed before Play: the first picture may arrive before Play returns.
        # Pictures from before a seek are left out by their numbers.
        self.armed = True
        lib.KZ_PLAY_Play(self.port, 0)
        if seek_frame > 0 and wait_for_index(self.port):
            # A seek decodes up to its target without callbacks; the frame after it is shown next.
            lib.KZ_PLAY_Pause(self.port)
            lib.KZ_PLAY_SetCurrentFrameNum(self.port, seek_frame)
            lib.KZ_PLAY_Play(self.port, 0)
        lib.KZ_PLAY_SetPlaySpeed(self.port, _TOP_SPEED, 0)
        self.last_delivery = time.monotonic()

    def pictures(self, duration_ms: int) -> Iterator[_Picture]:
        """The queued pictures until the player reaches the end (``at_end`` then set) or goes idle there.

        Raises KZPlayError when the player stops moving before the end, rather
        than ending as if the recording held no more pictures."""
        lib = _lib.library()
        # Quiet time counts only while this process runs and the consumer is not
        # holding a picture: a stopped or starved process, or a slow consumer,
        # must not end the pictures early. Any frame the player takes is progress.
        tick = self.last_delivery = time.monotonic()
        played = lib.KZ_PLAY_GetPlayedFrames(self.port)
        while not self.stopped.is_set():
            try:
                picture = self.queue.get(timeout=_POLL_SECONDS)
            except queue.Empty:
                picture = None
            if picture is not None:
                yield picture
                tick = self.last_delivery = time.monotonic()
                continue
            now, now_played = time.monotonic(), lib.KZ_PLAY_GetPlayedFrames(self.port)
            if now - tick > _PROCESS_STOPPED_SECONDS or now_played != played or self.handing:
                self.last_delivery = now
            tick, played = now, now_played
            play_time = lib.KZ_PLAY_GetPlayTime(self.port)
            at_end = not duration_ms or play_time >= duration_ms
            # At its end the player pauses with the play time set to the duration; a
            # picture it showed before is in the queue by then.
            if duration_ms and at_end and self.queue.empty():
                self.at_end = True
                return
            # Negative when a picture came in after ``now`` was read.
            quiet = now - self.last_delivery
            if quiet > (_IDLE_SECONDS if at_end else _STALLED_SECONDS):
                if at_end:
                    return
                where = self.path if self.path is not None else f"port {self.port}"
                raise KZPlayError(f"{where}: the player stopped before the end (at {play_time} of {duration_ms} ms, "
                                  f"nothing for {_STALLED_SECONDS:g} s); the frames are incomplete")

    def stop(self) -> None:
        if self.stopped.is_set():
            return
        self.stopped.set()
        lib = _lib.library()
        lib.KZ_PLAY_SetDecCallBackEx(self.port, _lib.NO_DEC_CALLBACK, 0, 0, 0)
        lib.KZ_PLAY_Stop(self.port)
        while True:
            try:
                self.queue.get_nowait()
            except queue.Empty:
                break
        _lib.registry.remove(self.key)
        if self.own_port:
            lib.KZ_PLAY_CloseFile(self.port)


def make_frame(rec: "Recording", pic: _Picture, fmt: str) -> Frame:
    image = convert(yuy2_array(pic.data, pic.width, pic.height), fmt)
    start = rec.start_time
    wall = start + _dt.timedelta(milliseconds=pic.time) if start is not None else None
    return Frame(time=pic.time, number=pic.number, key=pic.number in rec._key_numbers, image=image,
                 wall_time=wall, width=pic.width, height=pic.height)


class _Iteration:
    """What one iteration owns: its playback and its converter threads.

    The generator refers to this, never to the FrameIterator, so the
    iterator and its generator form no reference cycle: a dropped iterator
    is closed on the reaper thread (Closing.__del__), not by the cycle
    collector, which finalizes a generator on whatever thread it runs on
    (once a thread starting up and holding threading's own locks)."""

    def __init__(self, rec: "Recording", start: Optional[int], end: Optional[int], fmt: str, every: int,
                 from_key: bool) -> None:
        self.rec = rec
        self.from_key = from_key  # deliver from the key frame at or before start
        self.fmt = fmt
        self.every = max(1, int(every))
        self.start = start
        self.end = end
        self.pump: Optional[PlayPump] = None
        self.pool: Optional[ThreadPoolExecutor] = None
        self.closed = False

    def run(self) -> Iterator[Frame]:
        rec = self.rec
        seek, first = 0, 0
        if self.start is not None and self.start > 0:
            first, seek = rec._seek_plan(self.start)
        self.pump = pump = rec._begin_playback()
        pump.start(seek)
        last = -1
        index = 0

        def everything() -> Iterator[_Picture]:
            yield from pump.pictures(rec.duration)
            if pump.at_end and not pump.stopped.is_set():
                for picture, time_ms, number in tail_frames(rec, last):
                    yield _Picture(picture.tobytes(), picture.shape[1], picture.shape[0], time_ms, number)

        def selected() -> Iterator[_Picture]:
            nonlocal last, index
            shown = False
            for pic in everything():
                # Strictly increasing numbers: nothing from before a seek, nothing twice.
                if pic.number <= last and last >= 0 or pic.number < first:
                    continue
                last = pic.number
                shown = True
                if self.start is not None and pic.time < self.start and not self.from_key:
                    continue
                if self.end is not None and pic.time > self.end:
                    return
                if index % self.every == 0:
                    yield pic
                index += 1
            damaged = rec._damage["damaged"]
            if not shown and self.start is None and damaged:
                span = damaged[0]
                raise DamagedRecording(rec.path, (span["offset"], span["length"]), "no picture decodes",
                                       [(d["offset"], d["length"]) for d in damaged])

        try:
            yield from self.converted(selected())
        finally:
            self.release()

    def converted(self, pictures: Iterator[_Picture]) -> Iterator[Frame]:
        """Frames in order; colour conversions run on a few threads (numpy lets go of the GIL)."""
        if self.fmt not in ("rgb", "bgr") or _CONVERTERS < 2:
            for pic in pictures:
                yield make_frame(self.rec, pic, self.fmt)
            return
        self.pool = pool = ThreadPoolExecutor(_CONVERTERS, thread_name_prefix="kzplaysdk-convert")
        pending: Deque[Future] = deque()
        for pic in pictures:
            pending.append(pool.submit(make_frame, self.rec, pic, self.fmt))
            if len(pending) > 2 * _CONVERTERS:
                yield pending.popleft().result()
        while pending:
            yield pending.popleft().result()

    def release(self) -> None:
        self.closed = True
        pool, self.pool = self.pool, None
        if pool is not None:
            # Never joins: conversions still running finish on their own, and
            # a close must not wait on threads from inside another thread's start.
            pool.shutdown(wait=False, cancel_futures=True)
        pump, self.pump = self.pump, None
        if pump is not None:
            pump.stop()
            self.rec._end_playback(pump)


class FrameIterator(Closing):
    """An iterator of Frames that owns its playback; close() (or leaving a
    ``with`` block, or dropping it) stops the port."""

    def __init__(self, rec: "Recording", start: Optional[int], end: Optional[int], fmt: str, every: int,
                 from_key: bool = False) -> None:
        self._iteration = _Iteration(rec, start, end, fmt, every, from_key)
        self._gen: Optional[Iterator[Frame]] = None

    def __iter__(self) -> "FrameIterator":
        return self

    def __next__(self) -> Frame:
        if self._iteration.closed:
            raise StopIteration
        if self._gen is None:
            self._gen = self._iteration.run()
        return next(self._gen)

    def close(self) -> None:
        """Stops the playback behind the iterator; later next() calls end at once."""
        gen, self._gen = self._gen, None
        if gen is not None:
            try:
                gen.close()
            except ValueError:  # closed from inside its own iteration
                pass
        self._iteration.release()
