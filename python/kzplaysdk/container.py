"""A recording opened for reading, in PyAV's shape: demux(), decode(), seek().

The container has one read position, which demux(), decode() and seek()
share, as PyAV's do. The conveniences (frames(), frame_at(), sound(), the
damage survey) read through demuxers of their own, so they neither move
that position nor wait for each other."""
from __future__ import annotations

import datetime as _dt
import numbers
import os
import threading
import weakref
from typing import Any, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _abi
from ._closing import Closing
from .decoder import PacketDecoder, decode_options
from .demuxer import Demuxer, open_demuxer
from .errors import DamagedRecording
from .frame import AudioFrame, VideoFrame, pixel_code
from .frames import FrameIterator, Parallel, Plan, sequential
from .packet import Packet
from .records import AudioStream, Damage, DamageCause, Gap, KeyFrame, RecordingInfo, Streams, VideoStream
from . import sound as _sound

_KINDS = {"video": _abi.PACKET_VIDEO, "audio": _abi.PACKET_SOUND, "sound": _abi.PACKET_SOUND,
          "damage": _abi.PACKET_DAMAGE}


class Container(Closing):
    """A recording: ``with kzplaysdk.open("rec.kz") as container: ...``

    ``expand_range``, ``osd`` and ``post_filter`` choose the pictures: by
    default the player's (full range, with the recorder's on-screen text,
    without the post-filter). ``strict=True`` refuses a recording with damaged
    ranges (DamagedRecording, after reading it once without decoding)."""

    def __init__(self, source: Any, *, expand_range: bool = True, osd: bool = True, post_filter: bool = False,
                 strict: bool = False) -> None:
        self._demuxer = open_demuxer(source)
        self.name: Optional[str] = self._demuxer.path
        self._options = decode_options(expand_range, osd, post_filter)
        self._lock = threading.RLock()  # the shared read position: a read and its copy or decode go together
        self._packet = _abi.Packet()
        self._decoder: Optional[PacketDecoder] = None
        self._figures = self._demuxer.info()
        self._keys: Optional[List[KeyFrame]] = None
        self._survey: Optional[Tuple[List[Damage], List[Gap]]] = None
        self._iterations: "weakref.WeakSet[FrameIterator]" = weakref.WeakSet()
        if strict and self.damage:
            error = self._damaged("damaged recording")
            self.close()
            raise error

    # ---- lifetime ------------------------------------------------------------------------

    def close(self) -> None:
        """Closes the recording (again: no effect); waits for a read or decode in flight on it."""
        with self._lock:
            decoder, self._decoder = self._decoder, None
            self._demuxer.close()
            iterations = list(self._iterations)
        for iteration in iterations:
            iteration.orphan()
        if decoder is not None:
            decoder.close()

    @property
    def closed(self) -> bool:
        return not self._demuxer.native

    # ---- figures ---------------------------------------------------------------------------

    @property
    def family(self) -> int:
        return self._figures.family

    @property
    def size(self) -> int:
        """Bytes of the input."""
        return self._figures.size

    @property
    def streams(self) -> Streams:
        """PyAV's streams: ``streams.video[0]`` (``frames`` is 0 until the index is read) and
        ``streams.audio`` (empty for a family without sound). Costs no read."""
        f = self._figures
        video = VideoStream(f.width, f.height, f.frame_rate, f.frame_count, f.duration_ms)
        audio = (AudioStream(f.sound_codec, f.sample_rate),) if f.sound_codec else ()
        return Streams((video,), audio)

    @property
    def info(self) -> RecordingInfo:
        """The figures, with the index read first (a read of the file without decoding, once)."""
        self._demuxer.scan()
        self._figures = self._demuxer.info()
        return self._figures

    @property
    def key_frames(self) -> List[KeyFrame]:
        """Every key frame, in order (reads the index once)."""
        if self._keys is None:
            self._keys = self._demuxer.key_frames()
            self._figures = self._demuxer.info()
        return list(self._keys)

    @property
    def damage(self) -> List[Damage]:
        """The damaged byte ranges, in order (one read of the packets without decoding, once)."""
        return list(self._surveyed()[0])

    @property
    def gaps(self) -> List[Gap]:
        """Where the frame numbers jump (from the same read as ``damage``)."""
        return list(self._surveyed()[1])

    def _surveyed(self) -> Tuple[List[Damage], List[Gap]]:
        if self._survey is None:
            damage: List[Damage] = []
            gaps: List[Gap] = []
            demuxer = self._fork()
            packet, last = _abi.Packet(), None
            try:
                while demuxer.read_locked(packet) == _abi.ERR_NONE:
                    if packet.kind == _abi.PACKET_DAMAGE:
                        damage.append(Damage(packet.offset, packet.inputBytes, DamageCause(packet.damageCause),
                                             packet.frameNumber, packet.timeMs))
                    elif packet.kind == _abi.PACKET_VIDEO:
                        if last is not None and packet.frameNumber > last + 1:
                            gaps.append(Gap(last, packet.frameNumber))
                        last = packet.frameNumber
            finally:
                demuxer.close()
            self._survey = damage, gaps
        return self._survey

    def _fork(self) -> Demuxer:
        """A demuxer of its own on the same input, with the index handed over when it was read."""
        if self.closed:
            raise ValueError("I/O operation on a closed recording")
        demuxer = self._demuxer.reopen()
        if self._keys:
            demuxer.set_index(self._keys)
        return demuxer

    def _own_decoder(self) -> PacketDecoder:
        with self._lock:
            if self._decoder is None:
                if self.closed:
                    raise ValueError("I/O operation on a closed recording")
                self._decoder = PacketDecoder(self.family, self._options, self.name)
            return self._decoder

    # ---- PyAV's calls ----------------------------------------------------------------------

    def demux(self, *streams: Any, video: Optional[int] = None, audio: Optional[int] = None,
              damage: Optional[bool] = None) -> Iterator[Packet]:
        """The packets from the read position on, in input order. With no selection: all of them
        (video, sound, damage); ``demux(video=0)``, ``demux("video", "damage")``, ... pick kinds."""
        kinds = _kinds(streams, video, audio, damage)
        decoder = self._own_decoder()
        while True:
            with self._lock:
                with self._demuxer.native.lock:
                    if self._demuxer.read(self._packet) != _abi.ERR_NONE:
                        return
                    if self._packet.kind not in kinds:
                        continue
                    packet = Packet(self._packet, decoder)
            yield packet

    def decode(self, *streams: Any, video: Optional[int] = None, audio: Optional[int] = None,
               format: Optional[str] = None) -> Iterator[Union[VideoFrame, AudioFrame]]:  # noqa: A002
        """The frames from the read position on: pictures (held as ``format``, default yuyv422, which
        ``to_ndarray`` converts on request) and sound blocks. ``decode(video=0)`` for pictures alone."""
        kinds = _kinds(streams, video, audio, None) - {_abi.PACKET_DAMAGE}
        code = pixel_code(format)
        decoder = self._own_decoder()
        packet = self._packet
        while True:
            with self._lock:
                with self._demuxer.native.lock:
                    if self._demuxer.read(packet) != _abi.ERR_NONE:
                        return
                    if packet.kind not in kinds:
                        continue
                    frame = decoder.video(packet, code) if packet.kind == _abi.PACKET_VIDEO else decoder.sound(packet)
            if frame is not None:
                yield frame

    def seek(self, offset: Union[int, _dt.timedelta, _dt.datetime, None] = None, *,
             frame: Optional[int] = None) -> KeyFrame:
        """Moves the read position to the key frame at or before the target: ``seek(ms)`` (pts in the
        time base of 1/1000 s), ``seek(timedelta)``, ``seek(datetime)`` (the recorder's clock) or
        ``seek(frame=n)``. The next packet is that key frame; returns it."""
        if (offset is None) == (frame is None):
            raise TypeError("seek() takes one target: a time, a datetime, or frame=")
        with self._lock:
            with self._demuxer.native.lock:
                if frame is not None:
                    landed = self._demuxer.seek(frame=_index(frame))
                elif isinstance(offset, _dt.datetime):
                    landed = self._demuxer.seek(wall_clock=offset)
                elif isinstance(offset, _dt.timedelta):
                    landed = self._demuxer.seek(time_ms=_index(round(offset.total_seconds() * 1000)))
                else:
                    landed = self._demuxer.seek(time_ms=_index(offset))
            if self._decoder is not None:
                self._decoder.reset()
        return landed

    # ---- conveniences ----------------------------------------------------------------------

    def frames(self, start: Optional[int] = None, end: Optional[int] = None, format: str = "rgb24",  # noqa: A002
               every: int = 1, threads: int = 1) -> FrameIterator:
        """Every picture from ``start`` (ms, included) to ``end`` (ms, not included, as kzplay's
        ``--to`` and ffmpeg's ``-to``), once and in order, decoded
        straight to ``format``. ``every`` keeps every n-th of them. ``threads`` > 1 decodes
        key-frame groups on that many threads at once (each its own demuxer and decoder)."""
        if every < 1 or threads < 1:
            raise ValueError("every and threads must be 1 or more")
        if self.closed:
            raise ValueError("I/O operation on a closed recording")
        plan = Plan(start, end, pixel_code(format), int(every), self.family, self._options)
        keys = self.key_frames if threads > 1 else []
        f = self._figures

        def source(stop: threading.Event) -> Iterator[VideoFrame]:
            if threads > 1 and len(keys) > 1:
                return Parallel(self._fork, plan, keys, threads, f.width, f.height, stop).run()
            return sequential(self._fork, plan, stop)

        iteration = FrameIterator(source, int(every), self._no_picture if start is None else None)
        with self._lock:
            self._iterations.add(iteration)
        return iteration

    def _damaged(self, what: str) -> DamagedRecording:
        """What the damage survey found, as an error that says where."""
        spans = [(d.offset, d.length) for d in self.damage]
        where = f" at bytes {spans[0][0]}..{spans[0][0] + spans[0][1] - 1}" if spans else ""
        return DamagedRecording(f"{self.name}: {what}{where}", None, self.name, spans)

    def _no_picture(self) -> None:
        """A whole recording without a picture: damaged, when it says where."""
        if self.damage:
            raise self._damaged("no picture decodes; damaged")

    def frame_at(self, time_ms: int, format: str = "rgb24") -> VideoFrame:  # noqa: A002
        """The picture shown at ``time_ms``: the last one whose time is not after it."""
        code = pixel_code(format)
        if not 0 <= time_ms <= self._figures.duration_ms:
            raise ValueError(f"time {time_ms} ms is outside the recording (0..{self._figures.duration_ms} ms)")
        demuxer = self._fork()
        decoder = PacketDecoder(self.family, self._options, self.name)
        found: Optional[VideoFrame] = None
        packet = _abi.Packet()
        try:
            with demuxer.native.lock:
                demuxer.seek(time_ms=time_ms)
            while demuxer.read_locked(packet) == _abi.ERR_NONE:
                if packet.kind != _abi.PACKET_VIDEO:
                    continue
                if packet.timeMs > time_ms and found is not None:
                    break
                found = decoder.video(packet) or found
        finally:
            decoder.close()
            demuxer.close()
        if found is None:
            raise self._damaged(f"no picture decodes near {time_ms} ms")
        return found.converted(code)

    def sound(self, start: Optional[int] = None, end: Optional[int] = None) -> Tuple[np.ndarray, int]:
        """(int16 samples, sample rate) of the sound from ``start`` to ``end`` ms."""
        if not self._figures.sample_rate:
            return np.zeros(0, np.int16), 8000
        demuxer = self._fork()
        decoder = PacketDecoder(self.family, self._options, self.name)
        try:
            samples, rate = _sound.read_all(demuxer, decoder, self._figures.sample_rate)
        finally:
            decoder.close()
            demuxer.close()
        return _sound.cut(samples, rate, start, end), rate

    def save_wav(self, path: Union[str, os.PathLike], start: Optional[int] = None, end: Optional[int] = None) -> int:
        """Writes the sound as a 16-bit mono WAV file; returns the number of samples."""
        samples, rate = self.sound(start, end)
        _sound.write_wav(os.fspath(path), samples, rate)
        return len(samples)

    def __repr__(self) -> str:
        f = self._figures
        state = " closed" if self.closed else ""
        return f"<kzplaysdk.Container {self.name!r} {f.family_name} {f.width}x{f.height} {f.duration_ms} ms{state}>"


def _index(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if isinstance(value, numbers.Real):
            return int(value)
        raise TypeError(f"a number, not {type(value).__name__}")
    return int(value)


def _kinds(streams: tuple, video: Optional[int], audio: Optional[int], damage: Optional[bool]) -> frozenset:
    """The packet kinds a demux()/decode() selection asks for (all when none is named)."""
    chosen = set()
    for s in streams:
        name = s if isinstance(s, str) else getattr(s, "type", None)
        if name not in _KINDS:
            raise ValueError(f"no stream {s!r}: name video, audio or damage")
        chosen.add(_KINDS[name])
    if video is not None:
        chosen.add(_abi.PACKET_VIDEO)
    if audio is not None:
        chosen.add(_abi.PACKET_SOUND)
    if damage:
        chosen.add(_abi.PACKET_DAMAGE)
    return frozenset(chosen) if chosen else frozenset(_KINDS.values())


def open(source: Any, **options: Any) -> Container:  # noqa: A001 - PyAV's entry point
    """Opens a recording (a path, or a seekable binary file object): ``with kzplaysdk.open(p) as c:``"""
    return Container(source, **options)

