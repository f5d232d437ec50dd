"""Pushed data (a recorder's live stream) and the standalone decoder."""
from __future__ import annotations

import ctypes
import queue
import time
from typing import Iterator, List, Optional

import numpy as np

from . import _lib
from ._closing import Closing
from ._tail import expand_range
from .convert import check_format, convert, yuy2_array
from .errors import NotARecording
from .frames import _PROCESS_STOPPED_SECONDS, Frame, PlayPump, _Picture

# One wait for the next picture; frames() adds up the quiet time wait by wait.
_POLL_SECONDS = 0.05


class Stream(Closing):
    """A port fed with bytes as they arrive: ``feed()`` them, take ``Frame``s from ``frames()``.

    ``header`` is the first bytes the recorder sends (for a recording file:
    its first bytes). Pictures come as they arrive (the port's open mode 1:
    the paced mode is chosen per port before the open, which would touch
    ports other Streams use). Frame numbers count the pictures shown; times
    are the port's play time. The newest picture waits for the next bytes."""

    def __init__(self, header: bytes, format: str = "rgb") -> None:
        check_format(format)
        self._lib = lib = _lib.library()
        self.format = format
        buf = (ctypes.c_uint8 * len(header)).from_buffer_copy(header)
        self.port = lib.KZ_PLAY_OpenStreamEx(buf, len(header), 0)
        if self.port in (-1, 0):
            self.port = 0
            raise NotARecording("<stream>", "the header is not one of a stream this library reads")
        self._pump = PlayPump(self.port)
        self._pump.armed = True
        lib.KZ_PLAY_SetDecCallBackEx(self.port, _lib.DEC_CALLBACK, self._pump.key, 0, 0)
        lib.KZ_PLAY_Play(self.port, 0)
        self._count = 0

    def feed(self, data: bytes, timeout: float = 10.0) -> None:
        """Pushes a block; waits (up to ``timeout`` s) while the port's buffer is full."""
        port = self._require_open()
        buf = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
        deadline = time.monotonic() + timeout
        while not self._lib.KZ_PLAY_InputData(port, buf, len(data), 0):
            if time.monotonic() > deadline:
                raise TimeoutError("the stream's buffer stayed full")
            time.sleep(0.005)

    @property
    def buffered(self) -> int:
        """Bytes pushed and not yet played."""
        return self._lib.KZ_PLAY_GetSourceBufferRemain(self._require_open())

    def get(self, timeout: Optional[float] = None) -> Optional[Frame]:
        """The next picture, or None when none came within ``timeout`` seconds."""
        self._require_open()
        try:
            pic: _Picture = self._pump.queue.get(timeout=timeout)
        except queue.Empty:
            return None
        # Only the file play loop expands pictures to full range; a stream's come in studio range.
        picture = expand_range(yuy2_array(pic.data, pic.width, pic.height))
        frame = Frame(time=pic.time, number=self._count, key=False, image=convert(picture, self.format),
                      width=pic.width, height=pic.height)
        self._count += 1
        return frame

    def frames(self, timeout: float = 1.0) -> Iterator[Frame]:
        """Pictures until none has come for ``timeout`` seconds."""
        # Seconds this process ran without a picture: a stopped or starved
        # process must not look like the end of the stream.
        quiet = 0.0
        while True:
            asked = _POLL_SECONDS if timeout is None else min(_POLL_SECONDS, timeout - quiet)
            began = time.monotonic()
            frame = self.get(asked)
            if frame is not None:
                quiet = 0.0
                yield frame
                continue
            took = time.monotonic() - began
            if self._pump.handing:
                quiet = 0.0
            elif took < asked + _PROCESS_STOPPED_SECONDS:
                quiet += max(took, asked)
            if timeout is not None and quiet >= timeout:
                return

    def _require_open(self) -> int:
        if not self.port:
            raise ValueError("the stream is closed")
        return self.port

    def close(self) -> None:
        port, self.port = self.port, 0
        if port:
            self._pump.stop()
            self._lib.KZ_PLAY_CloseStream(port)



_DECODER_FORMATS = {"yuy2": (_lib.FORMAT_YUY2, 2), "bgr": (_lib.FORMAT_RGB24, 3), "bgra": (_lib.FORMAT_RGB32, 4)}


class Decoder(Closing):
    """The library's standalone decoder for compressed frames (no port, no file).

    ``format``: "yuy2" (H x W x 2, as decoded), "bgr" (H x W x 3) or "bgra"
    (H x W x 4), converted by the library. Width and height are multiples
    of 16. The first frame given should be a key frame. ``deblock=False``
    gives the pictures without the deblocking filter, as the player shows them."""

    def __init__(self, width: int, height: int, format: str = "bgr", deblock: bool = True) -> None:
        if width <= 0 or height <= 0 or width % 16 or height % 16:
            raise ValueError("width and height must be positive multiples of 16")
        if format not in _DECODER_FORMATS:
            raise ValueError(f"format must be one of {', '.join(_DECODER_FORMATS)}")
        self._lib = _lib.library()
        self.width, self.height, self.format = width, height, format
        self._flags = 0 if deblock else _lib.DECODE_NO_POST_FILTER
        code, self._bpp = _DECODER_FORMATS[format]
        self._handle = self._lib.KZ_PLAY_DecInitEx(width, height, code)
        if not self._handle:
            raise MemoryError("the decoder could not be created")
        self._out = (ctypes.c_uint8 * (width * height * self._bpp))()

    def decode(self, frame: bytes) -> np.ndarray:
        """Decodes one compressed frame; returns a new picture array."""
        if not self._handle:
            raise ValueError("the decoder is closed")
        if len(frame) < 8:
            raise ValueError("a frame is at least 8 bytes")
        length = frame_length(frame)
        if length > len(frame):
            raise ValueError(f"the frame says {length} bytes, {len(frame)} were given")
        # The extended call takes the decode flags; its frame starts 16 bytes into the buffer.
        data = (ctypes.c_uint8 * (16 + len(frame))).from_buffer_copy(bytes(16) + frame)
        result = self._lib.KZ_PLAY_DecFrameEx(self._handle, data, self._out, self._flags)
        if result <= 0:
            raise ValueError(f"the frame does not decode (result {result})")
        array = np.frombuffer(self._out, dtype=np.uint8).reshape(self.height, self.width, self._bpp)
        return array.copy()

    def close(self) -> None:
        handle, self._handle = self._handle, None
        if handle:
            self._lib.KZ_PLAY_DecFree(handle)



def frame_length(frame: bytes) -> int:
    """Length in bytes that a compressed frame's first word gives (word or byte form)."""
    word = int.from_bytes(frame[:4], "little" if frame[0] & 1 else "big")
    return word & 0x3FFFC


def split_frames(data: bytes) -> List[bytes]:
    """Cuts a sequence of compressed frames (as an encoder writes them) into frames."""
    frames, at = [], 0
    while at + 8 <= len(data):
        n = frame_length(data[at:at + 4])
        if n < 8 or at + n > len(data):
            break
        frames.append(data[at:at + n])
        at += n
    return frames
