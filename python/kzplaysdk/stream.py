"""Live input: a recorder's stream bytes pushed in as they arrive.

Two open modes, as the player's stream ports have: ``mode=1`` hands each
picture out as soon as its bytes are complete; ``mode=2`` paces them by
their time stamps (at ``speed``), with pause, resume and single steps.
There is no port, so what only a port's display did (at most one picture
per 33 ms on screen) has no counterpart here, and nothing is ever dropped:
a slow consumer holds back the pushed bytes, which stay queued in the
demuxer until read."""
from __future__ import annotations

import threading
import time
from typing import Iterator, Optional

from . import _abi
from ._closing import Closing
from .decoder import PacketDecoder, decode_options
from .demuxer import Demuxer
from .frame import VideoFrame, pixel_code
from .packet import Packet
from .records import RecordingInfo

MODES = (1, 2)
# A picture this close to its time is due: a clock's last fraction of a millisecond is not waited for.
_DUE_SECONDS = 0.0005


class Stream(Closing):
    """``feed()`` the bytes that follow ``header`` (the first bytes the recorder
    sends), call ``end()`` when the input is over, take ``frames()`` or ``packets()``.

    Feeding and reading may happen on two threads. ``frames()`` waits for bytes;
    it ends at ``end()``, or after ``timeout`` seconds in which nothing new was
    fed (None: wait for end())."""

    def __init__(self, header: bytes, format: str = "rgb24", mode: int = 1, speed: float = 1.0,  # noqa: A002
                 expand_range: bool = True, osd: bool = True, post_filter: bool = False) -> None:
        if mode not in MODES:
            raise ValueError(f"mode must be 1 (as they arrive) or 2 (paced), not {mode!r}")
        self._code = pixel_code(format)
        self.format, self.mode = format, mode
        self._demuxer = Demuxer.open_stream(bytes(header))
        self._cond = threading.Condition()
        self._fed = 0  # feeds so far: a waiting reader tells new bytes by it
        self._ended = False
        self._closed = False
        self._packet = _abi.Packet()
        self._decoder = PacketDecoder(self._demuxer.info().family, decode_options(expand_range, osd, post_filter))
        self._pace = _Pace(speed)

    # ---- input ------------------------------------------------------------------------------

    def feed(self, data: bytes) -> None:
        """Pushes a block of any size."""
        self._demuxer.push(bytes(data))
        with self._cond:
            self._fed += 1
            self._cond.notify_all()

    def end(self) -> None:
        """The input is over: what is left is read, then the frames end."""
        self._demuxer.end_input()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    @property
    def info(self) -> RecordingInfo:
        """The stream's figures: its family from the header (each packet carries its picture size)."""
        return self._demuxer.info()

    # ---- output -----------------------------------------------------------------------------

    def _next(self, timeout: Optional[float], want_packet: bool):
        """The next packet (as a Packet) or picture; None at the end, or after ``timeout`` s without a feed."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            with self._cond:
                fed = self._fed
            with self._demuxer.native.lock:
                rc = self._demuxer.read(self._packet)
                if rc == _abi.ERR_END:
                    return None
                if rc == _abi.ERR_NONE:
                    if want_packet:
                        return Packet(self._packet, self._decoder, self._code)
                    if self._packet.kind == _abi.PACKET_VIDEO:
                        frame = self._decoder.video(self._packet, self._code)
                        if frame is not None:
                            return frame
                    continue
            with self._cond:  # AGAIN: wait for the next feed
                while self._fed == fed and not self._ended and not self._closed:
                    left = None if deadline is None else deadline - time.monotonic()
                    if left is not None and left <= 0:
                        return None
                    self._cond.wait(left)
                if self._fed != fed and deadline is not None:
                    deadline = time.monotonic() + timeout

    def packets(self, timeout: Optional[float] = 0) -> Iterator[Packet]:
        """The packets complete so far (``timeout`` 0), or as they come."""
        while True:
            packet = self._next(timeout, True)
            if packet is None:
                return
            yield packet

    def get(self, timeout: Optional[float] = None) -> Optional[VideoFrame]:
        """The next picture, or None when none came (or the input ended) within ``timeout`` s."""
        frame = self._next(timeout, False)
        if frame is not None and self.mode == 2:
            self._pace.wait_for(frame.pts)
        return frame

    def frames(self, timeout: Optional[float] = None) -> Iterator[VideoFrame]:
        """The pictures until end() (or ``timeout`` s without a feed); paced in mode 2."""
        while True:
            frame = self.get(timeout)
            if frame is None:
                return
            yield frame

    # ---- pacing (mode 2) ----------------------------------------------------------------

    @property
    def speed(self) -> float:
        return self._pace.speed

    @speed.setter
    def speed(self, value: float) -> None:
        self._pace.set_speed(value)

    def pause(self) -> None:
        self._pace.pause()

    def resume(self) -> None:
        self._pace.resume()

    def step(self) -> None:
        """While paused: lets one picture out."""
        self._pace.step()

    def close(self) -> None:
        with self._cond:  # a reader waiting for bytes finds the demuxer closed
            self._closed = True
            self._cond.notify_all()
        self._pace.close()
        self._decoder.close()
        self._demuxer.close()


class Clock:
    """What pacing waits with (a test hands in one of its own)."""

    monotonic = staticmethod(time.monotonic)

    @staticmethod
    def wait(cond: threading.Condition, timeout: Optional[float]) -> None:
        cond.wait(timeout)


class _Pace:
    """The paced mode's clock: a picture goes out once its time stamp, less the
    first one's, has passed at ``speed``; a pause stops the clock."""

    def __init__(self, speed: float, clock: Clock = Clock()) -> None:
        self.clock = clock
        self.cond = threading.Condition()
        self.speed = _check_speed(speed)
        self.origin: Optional[tuple] = None  # (wall seconds, pts ms) the clock counts from
        self.paused = False
        self.steps = 0
        self.closed = False

    def _now_pts(self, now: float) -> float:
        wall, pts = self.origin
        return pts + (now - wall) * 1000.0 * self.speed

    def wait_for(self, pts: int) -> None:
        with self.cond:
            while not self.closed:
                now = self.clock.monotonic()
                if self.paused:
                    if self.steps:
                        self.steps -= 1
                        self.origin = (now, pts)
                        return
                    self.cond.wait()
                    continue
                if self.origin is None:
                    self.origin = (now, pts)
                ahead = (pts - self._now_pts(now)) / 1000.0 / self.speed
                if ahead < _DUE_SECONDS:
                    return
                self.clock.wait(self.cond, ahead)

    def _rebase(self) -> None:
        if self.origin is not None and not self.paused:
            now = self.clock.monotonic()
            self.origin = (now, self._now_pts(now))

    def set_speed(self, value: float) -> None:
        with self.cond:
            self._rebase()
            self.speed = _check_speed(value)
            self.cond.notify_all()

    def pause(self) -> None:
        with self.cond:
            self._rebase()
            self.paused = True
            self.cond.notify_all()

    def resume(self) -> None:
        with self.cond:
            if self.paused and self.origin is not None:
                self.origin = (self.clock.monotonic(), self.origin[1])
            self.paused = False
            self.cond.notify_all()

    def step(self) -> None:
        with self.cond:
            self.steps += 1
            self.cond.notify_all()

    def close(self) -> None:
        with self.cond:
            self.closed = True
            self.cond.notify_all()


def _check_speed(value: float) -> float:
    value = float(value)
    if not value > 0:
        raise ValueError("speed must be above 0")
    return value
