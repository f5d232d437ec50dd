"""Packets as the demuxer reads them: video frames, sound chunks, damage records."""
from __future__ import annotations

import ctypes
import datetime as _dt
import enum
from fractions import Fraction
from typing import TYPE_CHECKING, List, Optional, Union

from . import _abi
from ._clock import to_datetime
from .records import TIME_BASE, DamageCause

if TYPE_CHECKING:
    from .decoder import PacketDecoder
    from .frame import AudioFrame, VideoFrame


class PacketKind(enum.IntEnum):
    VIDEO = _abi.PACKET_VIDEO
    SOUND = _abi.PACKET_SOUND
    DAMAGE = _abi.PACKET_DAMAGE


class Packet:
    """One packet, with its header fields and a copy of its bytes.

    ``number`` and ``pts`` (ms) are the frame's own for video, those of the
    frame before for sound and damage. ``offset`` and ``input_bytes`` say
    where in the input the chunk (or the damaged range) lies. ``bytes(packet)``
    is the chunk as recorded (video: header, then the frame from
    ``payload_offset``; sound: the sound bytes); ``payload`` the frame alone.
    ``decode()`` decodes through the decoder of the container it came from;
    decode a key-frame group in order from its key frame."""

    __slots__ = ("kind", "is_keyframe", "number", "pts", "wall_clock", "width", "height", "offset", "input_bytes",
                 "payload_offset", "sound_codec", "damage_cause", "osd_count", "_data", "_c", "_decoder", "_code")
    time_base: Fraction = TIME_BASE

    def __init__(self, c: _abi.Packet, decoder: Optional["PacketDecoder"], code: int = _abi.PIXEL_YUY2) -> None:
        self.kind = PacketKind(c.kind)
        self.is_keyframe = bool(c.key)
        self.number, self.pts = c.frameNumber, c.timeMs
        self.wall_clock: Optional[_dt.datetime] = to_datetime(c.wallClock, bool(c.hasWallClock))
        self.width, self.height = c.width, c.height
        self.offset, self.input_bytes = c.offset, c.inputBytes
        self.payload_offset = c.payloadOffset
        self.sound_codec = c.soundCodec
        self.damage_cause = DamageCause(c.damageCause) if self.kind == PacketKind.DAMAGE else None
        self.osd_count = c.osdCount
        # A copy of the fields, pointing at a copy of the bytes: what decode() hands the library.
        self._data = (ctypes.c_uint8 * c.size)() if c.size and c.data else None
        if self._data is not None:
            ctypes.memmove(self._data, c.data, c.size)
        self._c = _abi.Packet.from_buffer_copy(c)
        self._c.data = self._data if self._data is not None else None
        self._decoder, self._code = decoder, code

    @property
    def size(self) -> int:
        return self._c.size

    @property
    def time(self) -> float:
        return self.pts / 1000.0

    def __bytes__(self) -> bytes:
        return bytes(self._data) if self._data is not None else b""

    @property
    def payload(self) -> bytes:
        """Video: the compressed frame without the chunk's header."""
        return bytes(self)[self.payload_offset:]

    def decode(self) -> List[Union["VideoFrame", "AudioFrame"]]:
        """The frames in this packet: one picture or one block of sound, none for damage
        (and none for a predicted frame before the decoder has seen a key frame)."""
        if self._decoder is None or self.kind == PacketKind.DAMAGE:
            return []
        if self.kind == PacketKind.SOUND:
            return [self._decoder.sound(self._c)]
        picture = self._decoder.video(self._c, self._code)
        return [picture] if picture is not None else []

    def __repr__(self) -> str:
        what = self.kind.name.lower()
        extra = f" {self.damage_cause.name.lower()}" if self.damage_cause is not None else ""
        key = " key" if self.is_keyframe else ""
        return f"<kzplaysdk.Packet {what} #{self.number} pts={self.pts} @{self.offset} {self.size} bytes{key}{extra}>"
