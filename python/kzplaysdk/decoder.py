"""The library's packet decoder: pictures and sound of one recording family."""
from __future__ import annotations

import ctypes
from typing import Optional

import numpy as np

from . import _abi, _lib
from ._clock import to_datetime
from ._closing import Closing
from ._native import Native
from .errors import error_for
from .frame import AudioFrame, Buffers, VideoFrame, copy_picture, pixel_code


def decode_options(expand_range: bool = True, osd: bool = True, post_filter: bool = False) -> int:
    """KZ_DECODE_ flags; the defaults give the picture the player shows."""
    return ((_abi.DECODE_EXPAND_RANGE if expand_range else 0) | (_abi.DECODE_OSD if osd else 0)
            | (_abi.DECODE_POST_FILTER if post_filter else 0))


class PacketDecoder(Closing):
    """Decodes the packets of one family, in order from a key frame.

    Video packets before the first key frame (after opening or a reset) give
    no picture, as a decoder that has nothing to predict from. Thread-safe:
    calls hold the handle's lock, so a close waits for a decode in flight."""

    def __init__(self, family: int, options: int, path: Optional[str] = None) -> None:
        self._lib = lib = _lib.library()
        self.path = path
        self._native = Native(lib.KZ_DEMUX_DecoderClose)
        rc = lib.KZ_DEMUX_DecoderOpen(family, options, ctypes.byref(self._native.ptr))
        if rc:
            raise error_for(rc, f"making a decoder for family 0x{family:04x}", path)
        self._picture = _abi.Picture()
        self._sound = _abi.SoundBlock()
        self._have_key = False

    def video(self, packet: _abi.Packet, code: int = _abi.PIXEL_YUY2,
              buffers: Optional[Buffers] = None) -> Optional[VideoFrame]:
        """The picture of a video packet (a KZ_PACKET, read or copied); None before the first key frame.
        ``buffers``: memory to reuse for it."""
        with self._native.lock:
            if not self._native:
                raise ValueError("the decoder is closed")
            if not packet.key and not self._have_key:
                return None
            rc = self._lib.KZ_DEMUX_DecodeVideo(self._native.ptr, ctypes.byref(packet), code,
                                                ctypes.byref(self._picture))
            if rc:
                self._have_key = False  # what follows predicts from a picture that is not there
                raise error_for(rc, f"decoding frame {packet.frameNumber} (chunk at byte {packet.offset})",
                                self.path, frame=packet.frameNumber, offset=packet.offset)
            self._have_key = True
            pic = self._picture
            data = copy_picture(pic, buffers)
        return VideoFrame(data, code, pic.width, pic.height, packet.frameNumber, packet.timeMs, bool(packet.key),
                          to_datetime(packet.wallClock, bool(packet.hasWallClock)))

    def sound(self, packet: _abi.Packet) -> AudioFrame:
        """The samples of a sound packet (G.722 carries its state from packet to packet)."""
        with self._native.lock:
            if not self._native:
                raise ValueError("the decoder is closed")
            rc = self._lib.KZ_DEMUX_DecodeSound(self._native.ptr, ctypes.byref(packet), ctypes.byref(self._sound))
            if rc:
                raise error_for(rc, f"decoding the sound chunk at byte {packet.offset}", self.path)
            block = self._sound
            samples = np.ctypeslib.as_array(block.samples, (block.count,)).copy() if block.count \
                else np.zeros(0, np.int16)
            rate = block.sampleRate
        return AudioFrame(samples, rate, packet.timeMs, packet.frameNumber)

    def reset(self) -> None:
        """Forgets the pictures and sound state (after a seek): the next picture needs a key frame."""
        with self._native.lock:
            if self._native:
                self._lib.KZ_DEMUX_DecoderReset(self._native.ptr)
            self._have_key = False

    def close(self) -> None:
        self._native.close()


class Decoder(Closing):
    """The library's decoder for compressed frames that come from elsewhere (no recording).

    ``decode(frame)`` takes the bytes of one frame; the first should be a key
    frame. ``format`` is a PyAV pixel format name; ``deblock`` turns the
    post-filter on (the player plays without it, and expands to full range:
    ``expand_range``)."""

    def __init__(self, width: int, height: int, format: str = "bgr24", deblock: bool = True,
                 expand_range: bool = False) -> None:
        if not 0 < width <= 4080 or not 0 < height <= 4080:
            raise ValueError("width and height must be 1..4080")
        self.width, self.height, self.format = width, height, format
        self._code = pixel_code(format)
        # The family whose frames carry no header of their own: size and key come from the packet.
        self._decoder = PacketDecoder(_abi.FAMILY_R520, decode_options(expand_range, False, deblock))
        self._count = 0

    def decode(self, frame: bytes, key: bool = True) -> np.ndarray:
        """One compressed frame's picture as a new array (PyAV's shape for ``format``)."""
        data = (ctypes.c_uint8 * len(frame)).from_buffer_copy(frame)
        packet = _abi.Packet(kind=_abi.PACKET_VIDEO, key=int(key), data=data, size=len(frame), payloadOffset=0,
                             width=self.width, height=self.height, frameNumber=self._count, timeMs=0)
        self._count += 1
        picture = self._decoder.video(packet, self._code)
        if picture is None:
            raise ValueError("the first frame must be a key frame")
        return picture.to_ndarray()

    def close(self) -> None:
        self._decoder.close()
