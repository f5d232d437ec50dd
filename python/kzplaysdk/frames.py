"""frames(): every picture of a time range, in order, on one thread or on
several, each decoding whole key-frame groups with a demuxer and a decoder
of its own.

Workers are daemon threads that never block for long: each waits for room
in its group's bounded queue in short steps and checks the stop flag, so a
closed, dropped or interrupted iteration ends them within one decode, and
interpreter exit never waits for them. Memory is bounded by the window of
groups in flight times the frames each queue holds."""
from __future__ import annotations

import queue
import threading
from dataclasses import dataclass
from typing import Callable, Dict, Iterator, List, Optional

from . import _abi
from ._closing import Closing
from .decoder import PacketDecoder
from .demuxer import Demuxer
from .frame import Buffers, VideoFrame, picture_bytes
from .records import KeyFrame

# Decoded pictures the queues of one parallel iteration may hold in all.
_BUDGET_BYTES = 192 << 20
# The steps in which a worker waits for room, and the consumer for a picture.
_STEP_SECONDS = 0.05
# Pictures a worker hands over at once: each hand-over wakes a thread and takes the GIL,
# which costs a fair part of a picture's decode when done for every one.
_BATCH = 8


@dataclass(frozen=True)
class Plan:
    """What one frames() call asks for."""

    start: Optional[int]  # ms, included
    end: Optional[int]  # ms, not included (as kzplay's --to and ffmpeg's -to)
    code: int  # KZ_PIXEL_ layout
    every: int
    family: int
    options: int

    def before(self, pts: int) -> bool:
        return self.start is not None and pts < self.start

    def after(self, pts: int) -> bool:
        return self.end is not None and pts >= self.end


def _video_packets(demuxer: Demuxer, packet: _abi.Packet, stop: threading.Event,
                   decoder: PacketDecoder, plan: Plan, until_offset: Optional[int] = None,
                   from_offset: int = 0, buffers: Optional[Buffers] = None) -> Iterator[VideoFrame]:
    """Decodes video packets from the read position on: those from ``from_offset`` to
    before ``until_offset``, up to the end of the plan's range; yields the pictures in it."""
    while not stop.is_set():
        with demuxer.native.lock:
            rc = demuxer.read(packet)
            if rc != _abi.ERR_NONE:
                return
            if packet.kind != _abi.PACKET_VIDEO or packet.offset < from_offset:
                continue
            if until_offset is not None and packet.offset >= until_offset or plan.after(packet.timeMs):
                return
            # Pictures before the range are decoded (the next ones predict from them), not converted.
            code = _abi.PIXEL_YUY2 if plan.before(packet.timeMs) else plan.code
            frame = decoder.video(packet, code, buffers)
        if frame is not None and not plan.before(frame.pts):
            yield frame


def sequential(open_demuxer: Callable[[], Demuxer], plan: Plan, stop: threading.Event) -> Iterator[VideoFrame]:
    demuxer = open_demuxer()
    decoder = PacketDecoder(plan.family, plan.options, demuxer.path)
    try:
        if plan.start:
            with demuxer.native.lock:
                demuxer.seek(time_ms=plan.start)
        yield from _video_packets(demuxer, _abi.Packet(), stop, decoder, plan)
    finally:
        decoder.close()
        demuxer.close()


class _End:
    """A group's last item: its worker is through (``error`` when it failed)."""

    def __init__(self, error: Optional[BaseException] = None) -> None:
        self.error = error


class Parallel:
    """Key-frame groups decoded by ``threads`` workers, handed out in order."""

    def __init__(self, open_demuxer: Callable[[], Demuxer], plan: Plan, keys: List[KeyFrame], threads: int,
                 width: int, height: int, stop: threading.Event) -> None:
        self.open_demuxer, self.plan, self.stop = open_demuxer, plan, stop
        first = max((i for i, k in enumerate(keys) if plan.start is not None and k.pts <= plan.start), default=0)
        last = max((i for i, k in enumerate(keys) if plan.end is None or k.pts < plan.end), default=0)
        self.groups = [(keys[i], keys[i + 1].offset if i + 1 < len(keys) else None) for i in range(first, last + 1)]
        self.threads = max(1, min(threads, len(self.groups)))
        self.window = self.threads + 1
        frame_bytes = max(1, picture_bytes(plan.code, max(width, 16), max(height, 16)))
        # Batches each group's queue holds: at most 64 pictures, within the budget.
        self.depth = max(2, min(64, _BUDGET_BYTES // (frame_bytes * self.window)) // _BATCH)
        # Room for what the queues hold, what the workers and the consumer have in hand, and some.
        self.buffers = Buffers(self.window * (self.depth + 1) * _BATCH + 2 * self.threads + 16)
        self.cond = threading.Condition()
        self.queues: Dict[int, "queue.Queue"] = {}
        self.next_group = 0
        self.consumed = 0  # the group the consumer is on

    def _take(self) -> Optional[int]:
        """The next group to decode, once the window has room for it; None at the end or a stop."""
        with self.cond:
            while not self.stop.is_set():
                g = self.next_group
                if g >= len(self.groups):
                    return None
                if g < self.consumed + self.window:
                    self.next_group += 1
                    self.queues[g] = queue.Queue(self.depth)
                    self.cond.notify_all()
                    return g
                self.cond.wait(_STEP_SECONDS)
            return None

    def _put(self, q: "queue.Queue", item: object) -> bool:
        while not self.stop.is_set():
            try:
                q.put(item, timeout=_STEP_SECONDS)
                return True
            except queue.Full:
                continue
        return False

    def _work(self) -> None:
        demuxer = decoder = None
        g = None
        try:
            demuxer = self.open_demuxer()
            decoder = PacketDecoder(self.plan.family, self.plan.options, demuxer.path)
            packet = _abi.Packet()
            while True:
                g = self._take()
                if g is None:
                    return
                key, until = self.groups[g]
                with demuxer.native.lock:
                    demuxer.seek(frame=key.number)
                decoder.reset()
                batch: List[VideoFrame] = []
                for frame in _video_packets(demuxer, packet, self.stop, decoder, self.plan, until, key.offset,
                                            self.buffers):
                    batch.append(frame)
                    if len(batch) == _BATCH:
                        if not self._put(self.queues[g], batch):
                            return
                        batch = []
                if batch and not self._put(self.queues[g], batch):
                    return
                self._put(self.queues[g], _End())
                g = None
        except BaseException as e:  # handed to the consumer, which raises it
            with self.cond:
                if g is None:  # failed before taking a group: the next one the consumer waits for
                    g = self.next_group
                    self.next_group += 1
                    self.queues[g] = queue.Queue(self.depth)
                    self.cond.notify_all()
            self._put(self.queues[g], _End(e))
        finally:
            if decoder is not None:
                decoder.close()
            if demuxer is not None:
                demuxer.close()

    def run(self) -> Iterator[VideoFrame]:
        """Starts the workers and yields the pictures; stops the workers however it ends."""
        try:
            for i in range(self.threads):
                threading.Thread(target=self._work, name=f"kzplaysdk-decode-{i}", daemon=True).start()
            yield from self._frames()
        finally:
            self.stop.set()

    def _queue(self, g: int) -> Optional["queue.Queue"]:
        with self.cond:
            while g not in self.queues and not self.stop.is_set():
                self.cond.wait(_STEP_SECONDS)
            return self.queues.get(g)

    def _frames(self) -> Iterator[VideoFrame]:
        for g in range(len(self.groups)):
            q = self._queue(g)
            while q is not None and not self.stop.is_set():
                try:
                    item = q.get(timeout=_STEP_SECONDS)
                except queue.Empty:
                    continue
                if isinstance(item, _End):
                    if item.error is not None:
                        raise item.error
                    break
                yield from item
            with self.cond:
                self.queues.pop(g, None)
                self.consumed = g + 1
                self.cond.notify_all()


class FrameIterator(Closing):
    """The pictures of one frames() call. close() (or leaving a ``with`` block,
    or dropping it) ends it: its workers stop after their current decode."""

    def __init__(self, source: Callable[[threading.Event], Iterator[VideoFrame]], every: int,
                 on_empty: Optional[Callable[[], None]] = None) -> None:
        self._stop = threading.Event()
        self._orphaned = False  # its recording was closed under it
        self._frames = _select(source(self._stop), every, on_empty, self._stop)

    def __iter__(self) -> "FrameIterator":
        return self

    def __next__(self) -> VideoFrame:
        if self._stop.is_set():
            if self._orphaned:
                raise ValueError("I/O operation on a closed recording")
            raise StopIteration
        frame = next(self._frames)
        if self._orphaned:  # closed while this one was on its way
            raise ValueError("I/O operation on a closed recording")
        return frame

    def orphan(self) -> None:
        """Its recording closes: the workers stop, and the next call says why."""
        self._orphaned = True
        self._stop.set()

    def close(self) -> None:
        self._stop.set()
        try:
            self._frames.close()
        except ValueError:  # closed from inside its own iteration
            pass


def _select(frames: Iterator[VideoFrame], every: int, on_empty: Optional[Callable[[], None]],
            stop: threading.Event) -> Iterator[VideoFrame]:
    """Every ``every``-th picture; ``on_empty`` runs (and may raise) when a whole run had none."""
    count = 0
    for frame in frames:
        if count % every == 0:
            yield frame
        count += 1
    if not count and on_empty is not None and not stop.is_set():
        on_empty()
