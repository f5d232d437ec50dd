"""A recording's whole sound, decoded by the library, and WAV files of it."""
from __future__ import annotations

import wave
from typing import Optional, Tuple

import numpy as np

from . import _abi
from .decoder import PacketDecoder
from .demuxer import Demuxer


def read_all(demuxer: Demuxer, decoder: PacketDecoder, rate: int) -> Tuple[np.ndarray, int]:
    """(int16 samples, rate) of every sound packet from the read position on; ``rate`` is the
    family's, for a recording without a sound packet."""
    pieces = []
    packet = _abi.Packet()
    while True:
        with demuxer.native.lock:
            if demuxer.read(packet) != _abi.ERR_NONE:
                break
            if packet.kind != _abi.PACKET_SOUND:
                continue
            block = decoder.sound(packet)
        pieces.append(block.to_ndarray()[0])
        rate = block.sample_rate or rate
    return (np.concatenate(pieces) if pieces else np.zeros(0, np.int16)), rate


def cut(samples: np.ndarray, rate: int, start: Optional[int], end: Optional[int]) -> np.ndarray:
    """The samples from ``start`` to ``end`` ms of the sound's own time line."""
    first = 0 if start is None else max(0, int(start) * rate // 1000)
    last = len(samples) if end is None else min(len(samples), int(end) * rate // 1000)
    return samples[first:last]


def write_wav(path: str, samples: np.ndarray, rate: int) -> None:
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())
