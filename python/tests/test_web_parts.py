"""The review server's parts that need no browser: the segment cache's bound, export jobs' bound
and place, the fragments' times."""
from __future__ import annotations

import os
import struct
import threading

import pytest

from web_service import needs


@pytest.fixture(autouse=True)
def _modules():
    needs()


def test_the_cache_keeps_under_its_bound_and_drops_the_least_recently_used(tmp_path):
    from kzplaysdk.web.cache import DiskCache
    cache = DiskCache(str(tmp_path), max_bytes=250)
    keys = [DiskCache.key("rec", i) for i in range(4)]
    for i, key in enumerate(keys[:2]):
        cache.put(key, bytes([i]) * 100)
        os.utime(os.path.join(str(tmp_path), key + ".seg"), (1000 + i, 1000 + i))
    assert cache.get(keys[0]) == b"\0" * 100  # now the most recently used
    cache.put(keys[2], b"\2" * 100)
    assert cache.size <= 250
    assert cache.get(keys[1]) is None and cache.get(keys[0]) is not None and cache.get(keys[2]) is not None
    assert all(len(name) == 44 and name.endswith(".seg") for name in os.listdir(str(tmp_path)))


class _Held:
    """A catalogue whose exports wait until released."""

    def __init__(self) -> None:
        self.release = threading.Event()

    def export(self, camera, start, end, out_path, progress) -> None:
        progress(0.5)
        assert self.release.wait(30)
        with open(out_path, "wb") as f:
            f.write(b"mp4")
        progress(1.0)


def test_exports_are_bounded_in_number_and_written_under_their_folder(tmp_path):
    from kzplaysdk.web.exports import Exports, TooManyJobs
    held = _Held()
    exports = Exports(held, str(tmp_path / "exports"), running=2)
    jobs = [exports.start("cam../../x", 0, 1000), exports.start("/etc", 0, 1000)]
    with pytest.raises(TooManyJobs):
        exports.start("cam0", 0, 1000)
    held.release.set()
    for job in jobs:
        for _ in range(300):
            if job.done:
                break
            threading.Event().wait(0.1)
        assert job.done and job.error is None and job.progress == 1.0
        assert os.path.dirname(job.path) == str(tmp_path / "exports")
        assert os.path.isfile(job.path)
    exports.start("cam0", 0, 1000)  # room again


def _fragment(track: int, decode_time: int) -> bytes:
    tfhd = struct.pack(">I4sII", 16, b"tfhd", 0, track)
    tfdt = struct.pack(">I4sIq", 20, b"tfdt", 1 << 24, decode_time)
    traf = struct.pack(">I4s", 8 + len(tfhd) + len(tfdt), b"traf") + tfhd + tfdt
    mfhd = struct.pack(">I4sII", 16, b"mfhd", 0, 1)
    moof = struct.pack(">I4s", 8 + len(mfhd) + len(traf), b"moof") + mfhd + traf
    return moof + struct.pack(">I4s", 12, b"mdat") + b"data"


@pytest.mark.parametrize("track,start,decode_time", [(1, 0, 0), (1, 16000 * 7, 640), (2, 8192, 0)])
def test_a_fragment_moves_to_its_time(track, start, decode_time):
    from kzplaysdk.web import fmp4
    moved = fmp4.shift(_fragment(track, decode_time), {track: start}, 9)
    kinds = [k for k, _, _ in fmp4.boxes(moved)]
    assert kinds == [b"moof", b"mdat"]
    at = moved.index(b"tfdt")
    assert struct.unpack_from(">q", moved, at + 8)[0] == start + decode_time
    assert struct.unpack_from(">I", moved, moved.index(b"mfhd") + 8)[0] == 9


def test_the_segments_of_a_recording_play_as_one_file(tmp_path):
    """ffprobe (an independent reader) on the initialisation segment and every group's fragment
    in a row: every picture once, 40 ms apart from 0, and sound along the whole of it."""
    import datetime as _dt
    import json
    import subprocess

    import web_archive
    from conftest import KZENC, KZREC
    from kzplaysdk.web import transcode
    path = str(web_archive.write(tmp_path, KZENC, KZREC, "one", 0, _dt.datetime(2026, 1, 2, 3, 4, 5), 4))
    shape = transcode.layout(path)
    parts = [transcode.encode_group(path, g) for g in shape.groups]
    assert len({init for init, _ in parts}) == 1  # one initialisation segment serves them all
    whole = tmp_path / "whole.mp4"
    whole.write_bytes(parts[0][0] + b"".join(media for _, media in parts))
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts", "-show_entries",
         "stream=index,codec_name,time_base", "-of", "json", str(whole)],
        capture_output=True, text=True, check=True, timeout=60).stdout)
    codecs = {s["index"]: s["codec_name"] for s in probe["streams"]}
    assert sorted(codecs.values()) == ["aac", "h264"]
    video = [s["index"] for s in probe["streams"] if s["codec_name"] == "h264"][0]
    scale = int(next(s for s in probe["streams"] if s["index"] == video)["time_base"].split("/")[1])
    times = sorted(int(p["pts"]) * 1000 // scale for p in probe["packets"] if p["stream_index"] == video)
    assert times == [40 * i for i in range(4 * web_archive.FPS)]
    sound = sorted(int(p["pts"]) for p in probe["packets"] if p["stream_index"] != video)
    assert sound == [1024 * i for i in range(len(sound))]  # one grid, nothing missing or twice
    assert abs(len(sound) * 1024 / transcode.SOUND_RATE - 4.0) < 0.2


def test_the_segments_sound_is_the_recordings(tmp_path):
    """Noise through the recording, each group's AAC encoded on its own: decoded by ffmpeg (through
    PyAV) and laid out by the packets' times, it is the recording's sound, within a frame's shift
    (a sound block's time is the frame's before it) and with no seam where groups meet."""
    import subprocess
    import wave

    import av
    import numpy as np
    from conftest import KZREC
    from kzplaysdk import open as open_recording
    from kzplaysdk.web import transcode
    noise = np.convolve(np.random.default_rng(30).standard_normal(8000 * 6), np.ones(4) / 4, "same") * 6000
    with wave.open(str(tmp_path / "noise.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(noise.astype("<i2").tobytes())
    path = str(tmp_path / "noise.rec")
    subprocess.run([str(KZREC), "write", "qfr1801-file", path, "--frames", "125", "--gop", "25", "--encoded",
                    "--sound-wav", str(tmp_path / "noise.wav")], check=True, capture_output=True, timeout=60)
    with open_recording(path) as rec:
        truth, rate = rec.sound()
    assert rate == transcode.SOUND_RATE
    parts = [transcode.encode_group(path, g) for g in transcode.layout(path).groups]
    whole = tmp_path / "whole.mp4"
    whole.write_bytes(parts[0][0] + b"".join(media for _, media in parts))
    heard = np.zeros(len(truth) + 8 * transcode.AAC_BLOCK)
    with av.open(str(whole)) as container:
        for block in container.decode(audio=0):
            samples = block.to_ndarray()[0]
            heard[block.pts:block.pts + len(samples)] = samples[:max(0, len(heard) - block.pts)]
    a, inner = truth.astype(float), slice(2000, len(truth) - 2000)
    lag = max(range(-800, 800), key=lambda k: float(np.dot(a[inner], np.roll(heard[:len(a)], k)[inner])))
    assert abs(lag) <= 400
    assert np.corrcoef(a[inner], np.roll(heard[:len(a)], lag)[inner])[0, 1] > 0.98
