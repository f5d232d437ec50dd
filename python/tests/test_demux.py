"""Packets, key frames, figures and seeks against the writer's truth, for every family."""
from __future__ import annotations

import ctypes
import datetime as dt
import io
import os

import pytest

import kzplaysdk
from conftest import FILE_KINDS, LIBRARY

SOUND_CODECS = {"qfr1801-file": "pcm_alaw", "qfr1802-index": "adpcm_g722", "qfr1802-raw": "adpcm_g722",
                "palor-file": "pcm_alaw", "r520-file": None}


def packets_of(truth):
    with kzplaysdk.open(truth.path) as container:
        return list(container.demux())


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_video_packets_are_the_writers_frames_once_in_order(recordings, kind):
    truth = recordings[kind]
    data = truth.bytes()
    video = [p for p in packets_of(truth) if p.kind == kzplaysdk.PacketKind.VIDEO]
    assert [(p.number, p.pts, p.is_keyframe, p.offset, p.input_bytes) for p in video] == \
        [(f.number, f.time, f.key, f.offset, f.size) for f in truth.frames]
    for p, f in zip(video, truth.frames):
        assert (p.width, p.height) == (truth.width, truth.height)
        assert bytes(p) == data[f.offset:f.offset + f.size]
        assert p.payload == data[f.offset + f.size - f.payload:f.offset + f.size]


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_sound_packets_are_the_writers_chunks_whole(recordings, kind):
    truth = recordings[kind]
    data = truth.bytes()
    sound = [p for p in packets_of(truth) if p.kind == kzplaysdk.PacketKind.SOUND]
    assert [(p.offset, p.input_bytes, p.size) for p in sound] == [(s.offset, s.size, s.length) for s in truth.sound]
    for p, s in zip(sound, truth.sound):
        assert bytes(p) == data[s.offset + s.size - s.length:s.offset + s.size]


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_packets_tile_the_input_from_the_first_key_frame_to_its_end(recordings, kind):
    truth = recordings[kind]
    packets = packets_of(truth)
    assert not [p for p in packets if p.kind == kzplaysdk.PacketKind.DAMAGE]
    at = truth.frames[0].offset
    for p in packets:
        assert p.offset == at
        at += p.input_bytes
    assert at == len(truth.bytes())


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_key_frames_are_the_writers(recordings, kind):
    truth = recordings[kind]
    with kzplaysdk.open(truth.path) as container:
        keys = container.key_frames
    assert [(k.number, k.pts, k.offset) for k in keys] == [(f.number, f.time, f.offset) for f in truth.keys]


def players_figures(path):
    """(duration, frame span) as a player port gives them."""
    lib = ctypes.CDLL(str(LIBRARY))
    port = lib.KZ_PLAY_OpenFileEx(os.fsencode(path))
    assert port
    try:
        return lib.KZ_PLAY_GetFileTimeMilliSec(port), lib.KZ_PLAY_GetFileTotalFrames(port)
    finally:
        lib.KZ_PLAY_CloseFile(port)


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_figures_come_from_the_index(recordings, kind):
    truth = recordings[kind]
    with kzplaysdk.open(truth.path) as container:
        before = container.streams
        info = container.info
        after = container.streams
    assert info.path == truth.path and info.size == len(truth.bytes())
    assert (info.width, info.height) == (truth.width, truth.height)
    # The duration and span are the player's figures, which each family's reader finds its own way.
    assert (info.duration_ms, info.frame_span) == players_figures(truth.path)
    assert info.duration == info.duration_ms / 1000
    if kind.startswith("qfr"):
        assert (info.duration_ms, info.frame_span) == (truth.frames[-1].time, truth.frames[-1].number)
    assert info.frame_count == len(truth.frames) and info.key_frame_count == len(truth.keys)
    assert info.sound_codec == SOUND_CODECS[kind] and info.sound_chunks == len(truth.sound)
    assert info.damaged_ranges == 0
    assert info.frame_rate == 25
    # Streams cost no read: their frame count is known once the index is.
    assert before.video[0].frames == 0 and after.video[0].frames == len(truth.frames)
    assert (after.video[0].width, after.video[0].height) == (truth.width, truth.height)
    assert [a.codec_name for a in after.audio] == ([SOUND_CODECS[kind]] if SOUND_CODECS[kind] else [])


def test_the_recorders_clock(with_text):
    truth = with_text
    start = dt.datetime.strptime(truth.start, "%Y-%m-%d %H:%M:%S.%f")
    first_key = truth.frames[0]
    with kzplaysdk.open(truth.path) as container:
        info = container.info
        video = list(container.demux(video=0))
    assert info.wall_clock_start is not None
    # The clock runs with the time stamps, from the first key frame on.
    assert [p.wall_clock - info.wall_clock_start for p in video] == \
        [dt.timedelta(milliseconds=f.time) for f in truth.frames]
    assert info.wall_clock_end == info.wall_clock_start + dt.timedelta(milliseconds=truth.frames[-1].time)
    assert abs(info.wall_clock_start - start) < dt.timedelta(seconds=2)
    assert truth.leading and video[0].offset == first_key.offset


def key_at_or_before(truth, time=None, number=None):
    return [f for f in truth.keys if (time is None or f.time <= time) and (number is None or f.number <= number)][-1]


@pytest.mark.parametrize("target", [0, 1, 479, 480, 481, 1234, 2359, 2360, 100000])
def test_seek_to_a_time_lands_on_the_key_frame_at_or_before_it(qfr, target):
    want = key_at_or_before(qfr, time=target)
    with kzplaysdk.open(qfr.path) as container:
        for way in (target, dt.timedelta(milliseconds=target)):
            landed = container.seek(way)
            first = next(container.demux())
            assert (landed.number, landed.offset) == (want.number, want.offset)
            assert (first.number, first.offset, first.is_keyframe) == (want.number, want.offset, True)


@pytest.mark.parametrize("target", [0, 11, 12, 13, 35, 59, 1000])
def test_seek_to_a_frame_number(qfr, target):
    want = key_at_or_before(qfr, number=target)
    with kzplaysdk.open(qfr.path) as container:
        landed = container.seek(frame=target)
        frames = [f.number for f in container.decode(video=0)]
    assert landed.number == want.number
    assert frames == [f.number for f in qfr.frames if f.number >= want.number]


@pytest.mark.parametrize("ms", [0, 500, 1000, 1599])
def test_seek_to_the_recorders_clock(with_text, ms):
    with kzplaysdk.open(with_text.path) as container:
        target = container.info.wall_clock_start + dt.timedelta(milliseconds=ms)
        landed = container.seek(target)
    want = key_at_or_before(with_text, time=ms)
    assert landed.number == want.number and landed.wall_clock <= target


def test_seeks_that_have_no_target(with_text):
    with kzplaysdk.open(with_text.path) as container:
        start = container.info.wall_clock_start
        with pytest.raises(kzplaysdk.SeekError) as e:
            container.seek(start - dt.timedelta(seconds=1))
        assert e.value.code == 207 and "no key frame" in str(e.value)
        with pytest.raises(ValueError):
            container.seek(start.replace(tzinfo=dt.timezone.utc))
        with pytest.raises(ValueError):
            container.seek(-1)
        with pytest.raises(TypeError):
            container.seek()
        with pytest.raises(TypeError):
            container.seek("10 s")
        # The read position is where it was: the first packet.
        assert next(container.demux()).offset == with_text.frames[0].offset


def test_demux_picks_kinds(qfr):
    with kzplaysdk.open(qfr.path) as container:
        everything = list(container.demux())
        container.seek(0)
        video = list(container.demux(video=0))
        container.seek(0)
        sound = list(container.demux("audio"))
        container.seek(0)
        streams = container.streams
        both = list(container.demux(streams.video[0], streams.audio[0]))
    kinds = kzplaysdk.PacketKind
    assert [p.offset for p in video] == [p.offset for p in everything if p.kind == kinds.VIDEO]
    assert [p.offset for p in sound] == [p.offset for p in everything if p.kind == kinds.SOUND]
    assert [p.offset for p in both] == [p.offset for p in everything]
    with pytest.raises(ValueError):
        next(kzplaysdk.open(qfr.path).demux("subtitles"))


class Unbuffered(io.RawIOBase):
    """A file object without a file descriptor: the library reads it through the callback."""

    def __init__(self, data: bytes, fail_after: int = -1) -> None:
        self._data, self._at, self._fail_after, self.reads = data, 0, fail_after, 0

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def seek(self, offset: int, whence: int = 0) -> int:
        self._at = [offset, self._at + offset, len(self._data) + offset][whence]
        return self._at

    def tell(self) -> int:
        return self._at

    def readinto(self, buffer) -> int:
        self.reads += 1
        if self.reads == self._fail_after:
            raise OSError(5, "the disk went away")
        chunk = self._data[self._at:self._at + len(buffer)]
        buffer[:len(chunk)] = chunk
        self._at += len(chunk)
        return len(chunk)


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
@pytest.mark.parametrize("how", ["file", "raw"])
def test_a_file_object_reads_as_the_path(recordings, kind, how):
    truth = recordings[kind]
    want = [(p.kind, p.offset, bytes(p)) for p in packets_of(truth)]
    source = open(truth.path, "rb") if how == "file" else Unbuffered(truth.bytes())
    with source, kzplaysdk.open(source) as container:
        got = [(p.kind, p.offset, bytes(p)) for p in container.demux()]
        frames = [f.number for f in container.frames(format="gray", threads=2)]
    assert got == want
    assert frames == [f.number for f in truth.frames]


def test_a_failing_read_is_a_read_error_with_its_cause(qfr):
    source = Unbuffered(qfr.bytes())
    with kzplaysdk.open(source) as container:
        source._fail_after = source.reads + 3
        with pytest.raises(kzplaysdk.ReadError) as e:
            list(container.demux())
    assert e.value.code == 203 and isinstance(e.value.__cause__, OSError)
    assert "the disk went away" in str(e.value.__cause__)
