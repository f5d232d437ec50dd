"""Exceptions that say why, with the library's error code and its text.

Each library code maps to one class; the classes also derive from the
built-in exception a caller would catch for that kind of failure
(``except ValueError`` catches a frame that does not decode, as in PyAV)."""
from __future__ import annotations

import errno
import os
from typing import List, Optional, Tuple

from . import _abi

#: The texts KZ_ErrorText() gives (an inline helper of the header, not a library function).
ERROR_TEXTS = {
    _abi.ERR_NONE: "no error (or a file no reader recognises)",
    1: "no file name",
    _abi.ERR_CANNOT_OPEN: "file cannot be opened (or empty BMP file name)",
    _abi.ERR_FIRST_READ: "first bytes cannot be read",
    _abi.ERR_BAD_FILE: "not a valid recording of its family",
    _abi.ERR_END_SEEK: "seek near the end of the file failed",
    9: "BMP file cannot be created",
    _abi.ERR_NO_KEY_FRAME: "no key frame in the recording",
    _abi.ERR_EMPTY_NAME: "empty file name",
    _abi.ERR_FIRST_AFTER_LAST: "first key frame lies after the last frame",
    _abi.ERR_NOT_RECORDING: "not a recording of a known family",
    _abi.ERR_ARGUMENT: "invalid argument",
    _abi.ERR_NO_MEMORY: "out of memory",
    _abi.ERR_READ: "reading the input failed",
    _abi.ERR_AGAIN: "more input needed",
    _abi.ERR_END: "end of the recording",
    _abi.ERR_NOT_SEEKABLE: "pushed input cannot seek",
    _abi.ERR_NO_TARGET: "no key frame at or before the target",
    _abi.ERR_FRAME_LENGTH: "frame claims more bytes than it holds",
    _abi.ERR_UNDECODABLE: "the decoder refused the frame",
    _abi.ERR_FORMAT: "unknown output format",
    _abi.ERR_NO_SOUND: "the recording's family carries no sound",
}


def error_text(code: int) -> str:
    return ERROR_TEXTS.get(code, "unknown error")


class KZPlayError(Exception):
    """Base of the package's errors. ``code`` is the library's KZ_ERR_ code
    (None when the package found the fault itself), ``cause`` its text,
    ``path`` the input (None for pushed input)."""

    def __init__(self, message: str, code: Optional[int] = None, path: Optional[str] = None) -> None:
        super().__init__(message)
        self.code = code
        self.cause = error_text(code) if code is not None else message
        self.path = path


class NotARecording(KZPlayError):
    """The input is no recording of a family the library reads."""


class DamagedRecording(KZPlayError):
    """A recording too damaged to open, or (``strict``) one with damaged ranges.
    ``byte_range`` is (offset, length) of the first bad span; ``spans`` all of them."""

    def __init__(self, message: str, code: Optional[int] = None, path: Optional[str] = None,
                 spans: Optional[List[Tuple[int, int]]] = None) -> None:
        super().__init__(message, code, path)
        self.spans = list(spans or [])
        self.byte_range = self.spans[0] if self.spans else None


class DecodeError(KZPlayError, ValueError):
    """A frame the decoder refuses; ``frame`` is its number, ``offset`` where its chunk starts."""

    def __init__(self, message: str, code: Optional[int] = None, path: Optional[str] = None,
                 frame: Optional[int] = None, offset: Optional[int] = None) -> None:
        super().__init__(message, code, path)
        self.frame = frame
        self.offset = offset


class SeekError(KZPlayError, ValueError):
    """No key frame at or before the target (or none with the recorder's clock)."""


class NotSeekable(KZPlayError, OSError):
    """Pushed input: it cannot seek or be indexed."""


class ReadError(KZPlayError, OSError):
    """Reading the input failed; ``__cause__`` is the read callback's exception, when it raised one."""


class NoSound(KZPlayError, ValueError):
    """A sound packet for a family that carries no sound."""


# A reader's refusal of a file it recognised: the recording is there, but damaged.
_DAMAGED_CODES = (_abi.ERR_FIRST_READ, _abi.ERR_BAD_FILE, _abi.ERR_END_SEEK, _abi.ERR_NO_KEY_FRAME,
                  _abi.ERR_FIRST_AFTER_LAST)
_CLASSES = {_abi.ERR_NOT_RECORDING: NotARecording, _abi.ERR_READ: ReadError, _abi.ERR_NOT_SEEKABLE: NotSeekable,
            _abi.ERR_NO_TARGET: SeekError, _abi.ERR_FRAME_LENGTH: DecodeError, _abi.ERR_UNDECODABLE: DecodeError,
            _abi.ERR_NO_SOUND: NoSound}


def error_for(code: int, what: str, path: Optional[str] = None, **details) -> Exception:
    """The exception for a library code: ``what`` says what was being done."""
    where = f"{path}: " if path else ""
    message = f"{where}{what}: {error_text(code)} (KZ_ERR {code})"
    if code == _abi.ERR_NO_MEMORY:
        return MemoryError(message)
    if code in (_abi.ERR_ARGUMENT, _abi.ERR_FORMAT):
        return ValueError(message)
    if code == _abi.ERR_CANNOT_OPEN and path is not None:
        return os_error_of(path) or OSError(errno.EIO, message, path)
    if code in _DAMAGED_CODES:
        size = os.path.getsize(path) if path and os.path.isfile(path) else 0
        return DamagedRecording(f"{where}too damaged to open: {error_text(code)} (KZ_ERR {code})", code, path,
                                [(0, size)])
    cls = _CLASSES.get(code, KZPlayError)
    if cls is DecodeError:
        return DecodeError(message, code, path, details.get("frame"), details.get("offset"))
    return cls(message, code, path)


def os_error_of(path: str) -> Optional[OSError]:
    """Why a path cannot be read, as the OS says it (None when it can)."""
    try:
        with open(path, "rb"):
            pass
    except OSError as e:
        return e
    if os.path.isdir(path):
        return IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    return None
