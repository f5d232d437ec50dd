"""One key-frame group of a recording as an H.264 (and AAC) fragment, through PyAV and libx264.

Each group is encoded on its own, so any segment can be made first and in parallel; the
fragment is then moved to the group's time (fmp4.shift), and every group of a recording
shares one initialisation segment, since the encoder's settings and picture size are the same."""
from __future__ import annotations

import dataclasses
import io
import threading
from collections import OrderedDict
from fractions import Fraction
from typing import List, Optional, Tuple

import av
import numpy as np

from .. import open as open_recording
from . import fmp4

SOUND_RATE = 8000
AAC_BLOCK = 1024  # samples in one AAC packet
VIDEO_TRACK, SOUND_TRACK = 1, 2  # the muxer's track ids, in the order the streams are added
_X264 = {"preset": "veryfast", "x264-params": "bframes=0:keyint=100000:min-keyint=100000:scenecut=0"}
_MOVFLAGS = {"movflags": "frag_keyframe+empty_moov+default_base_moof"}


@dataclasses.dataclass(frozen=True)
class Group:
    """Frames first_frame..next_frame-1, shown from start_ms to end_ms of the recording."""
    index: int
    first_frame: int
    next_frame: Optional[int]
    start_ms: int
    end_ms: int


@dataclasses.dataclass(frozen=True)
class Layout:
    width: int
    height: int
    frame_ms: int
    has_sound: bool
    groups: Tuple[Group, ...]


_layouts: "OrderedDict[str, Layout]" = OrderedDict()
_KEPT_LAYOUTS = 512  # recordings whose groups stay known (a few hundred bytes a minute each)
_lock = threading.Lock()


def layout(path: str) -> Layout:
    """The recording's key-frame groups (read once per path: the index)."""
    with _lock:
        if path in _layouts:
            _layouts.move_to_end(path)
            return _layouts[path]
    with open_recording(path) as rec:
        info = rec.info
        keys = rec.key_frames
    frame_ms = round(1000 / info.frame_rate) if info.frame_rate else 40
    end = info.duration_ms + frame_ms
    groups = tuple(Group(i, k.number, keys[i + 1].number if i + 1 < len(keys) else None, k.pts,
                         keys[i + 1].pts if i + 1 < len(keys) else end) for i, k in enumerate(keys))
    result = Layout(info.width, info.height, frame_ms, bool(info.sample_rate), groups)
    with _lock:
        _layouts[path] = result
        while len(_layouts) > _KEPT_LAYOUTS:
            _layouts.popitem(last=False)
    return result


def _sound_near(path: str, group: Group) -> Tuple[np.ndarray, int]:
    """(samples at SOUND_RATE, the recording's sample the first is) from the group before this one
    to a little past its end: a read of those groups' packets, whatever the recording's length."""
    shape = layout(path)
    since = shape.groups[max(0, group.index - 1)]
    pieces, anchor, rate = [], None, SOUND_RATE
    with open_recording(path) as rec:
        rec.seek(frame=since.first_frame)
        for block in rec.decode(audio=0):
            if block.pts > group.end_ms + 500:
                break
            if anchor is None:
                anchor = block.pts  # the blocks run on from here without holes
            pieces.append(block.to_ndarray()[0])
            rate = block.sample_rate or rate
    samples = np.concatenate(pieces) if pieces else np.zeros(0, np.int16)
    if rate != SOUND_RATE:
        samples = np.interp(np.arange(0, len(samples), rate / SOUND_RATE), np.arange(len(samples)),
                            samples).astype(np.int16)
    return samples, (anchor or 0) * SOUND_RATE // 1000


def _pictures(path: str, group: Group) -> List[Tuple[int, np.ndarray]]:
    out: List[Tuple[int, np.ndarray]] = []
    with open_recording(path) as rec:
        rec.seek(frame=group.first_frame)
        for frame in rec.decode(video=0):
            if group.next_frame is not None and frame.number >= group.next_frame:
                break
            if frame.number >= group.first_frame:
                out.append((frame.pts, frame.to_ndarray("rgb24")))
    return out


def encode_group(path: str, group: Group) -> Tuple[bytes, bytes]:
    """(initialisation segment, media fragment at its place on the recording's timeline)."""
    shape = layout(path)
    buffer = io.BytesIO()
    with av.open(buffer, "w", format="mp4", options=_MOVFLAGS) as out:
        video = out.add_stream("libx264", rate=round(1000 / shape.frame_ms), options=_X264)
        video.width, video.height, video.pix_fmt = shape.width, shape.height, "yuv420p"
        video.codec_context.time_base = Fraction(1, 1000)
        audio = None
        if shape.has_sound:
            audio = out.add_stream("aac", rate=SOUND_RATE)
            audio.layout, audio.bit_rate = "mono", 32000  # the encoder's default is for 44.1 kHz stereo
        packets = []
        for pts, rgb in _pictures(path, group):
            frame = av.VideoFrame.from_ndarray(rgb, format="rgb24")
            frame.pts, frame.time_base = pts - group.start_ms, Fraction(1, 1000)
            packets.extend(video.encode(frame))
        packets.extend(video.encode())
        sound_start = 0
        if audio is not None:
            sound, sound_start = _encode_sound(audio, *_sound_near(path, group), group)
            packets.extend(sound)
        # In time order: the muxer stretches a track's first sample when another track's come first.
        packets.sort(key=lambda p: float(p.dts * p.time_base) if p.dts is not None else 0.0)
        for packet in packets:
            out.mux(packet)
    init, media = fmp4.split(buffer.getvalue())
    scales = fmp4.timescales(init)
    starts = {VIDEO_TRACK: group.start_ms * scales[VIDEO_TRACK] // 1000}
    if audio is not None:
        starts[SOUND_TRACK] = sound_start * scales[SOUND_TRACK] // SOUND_RATE
    return init, fmp4.shift(media, starts, group.index + 1)


def _encode_sound(audio, samples: np.ndarray, offset: int, group: Group) -> Tuple[list, int]:
    """The AAC packets that start inside the group, on one grid of AAC_BLOCK samples for the whole
    recording, each from an encoder that has seen the blocks before it: the packets of neighbouring
    groups then join as if encoded in one go, and no packet starts before the group's pictures.
    ``samples`` start at the recording's sample ``offset``. Returns the packets (times from 0) and
    the sample the first one starts at."""
    first = group.start_ms * SOUND_RATE // 1000
    last = group.end_ms * SOUND_RATE // 1000
    j0, j1 = -(-first // AAC_BLOCK), -(-last // AAC_BLOCK)
    lead = 2  # blocks of warm-up before the first kept one
    begin = (j0 - lead) * AAC_BLOCK
    padded = np.zeros((j1 - j0 + lead + 2) * AAC_BLOCK, np.int16)
    have = samples[max(0, begin - offset):max(0, begin - offset + len(padded))]
    into = max(0, offset - begin)
    have = have[:max(0, len(padded) - into)]
    padded[into:into + len(have)] = have
    kept = []
    for at in range(0, len(padded), AAC_BLOCK):
        frame = av.AudioFrame.from_ndarray(padded[at:at + AAC_BLOCK].reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate, frame.pts, frame.time_base = SOUND_RATE, begin + at, Fraction(1, SOUND_RATE)
        kept.extend(audio.encode(frame))
    kept.extend(audio.encode())
    out = []
    for packet in kept:
        if packet.pts is not None and j0 * AAC_BLOCK <= packet.pts < j1 * AAC_BLOCK:
            # From 0: the muxer stretches a track's first sample to any later start.
            packet.pts = packet.dts = packet.pts - j0 * AAC_BLOCK
            out.append(packet)
    return out, j0 * AAC_BLOCK
