"""Frames, ranges, key frames and frame_at against the writer's truth."""
from __future__ import annotations

import datetime as dt

import numpy as np
import pytest

import kzplaysdk
from conftest import FILE_KINDS


def expected(truth, start=None, end=None):
    """(number, time, key) of the frames the player shows: from the first key frame on."""
    first_key = next(i for i, f in enumerate(truth.frames) if f.key)
    frames = truth.frames[first_key:]
    return [(f.number, f.time, f.key) for f in frames
            if (start is None or f.time >= start) and (end is None or f.time <= end)]


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_every_frame_once_in_order_with_number_time_and_key(recordings, kind):
    truth = recordings[kind]
    with kzplaysdk.open(truth.path) as rec:
        got = [(f.number, f.time, f.key) for f in rec.frames(format="yuy2")]
        assert got == expected(truth)
        assert (rec.width, rec.height) == (truth.width, truth.height)


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_key_frames_are_the_index(recordings, kind):
    truth = recordings[kind]
    with kzplaysdk.open(truth.path) as rec:
        assert [(t, n) for t, n, _ in rec.key_frames] == [(t, n) for t, n, _ in truth.index]
        assert [o for _, _, o in rec.key_frames] == [o for _, _, o in truth.index]


@pytest.mark.parametrize("start,end", [(0, None), (500, 1000), (480, 480), (1234, 1700), (None, 300),
                                       (2000, None), (2360, None)])
def test_ranges_start_and_end_inclusive(qfr, start, end):
    with kzplaysdk.open(qfr.path) as rec:
        got = [(f.number, f.time, f.key) for f in rec.frames(start=start, end=end, format="yuy2")]
    assert got == expected(qfr, start, end)


@pytest.mark.parametrize("every", [2, 7, 25])
def test_every_nth_frame_of_the_range(qfr, every):
    with kzplaysdk.open(qfr.path) as rec:
        got = [f.number for f in rec.frames(start=400, every=every, format="yuy2")]
    assert got == [n for n, _, _ in expected(qfr, 400)][::every]


@pytest.mark.parametrize("time", [0, 1, 39, 40, 479, 480, 1234, 2320, 2359, 2360])
def test_frame_at_is_the_frame_shown_at_that_time(qfr, time):
    with kzplaysdk.open(qfr.path) as rec:
        frame = rec.frame_at(time)
        # The same picture as the full pass gives for that frame.
        full = next(f for f in rec.frames(format="rgb") if f.number == frame.number)
    want = [(n, t) for n, t, _ in expected(qfr) if t <= time][-1]
    assert (frame.number, frame.time) == want
    assert np.array_equal(frame.image, full.image)


def test_frame_at_outside_the_recording_is_an_error(qfr):
    with kzplaysdk.open(qfr.path) as rec:
        with pytest.raises(ValueError):
            rec.frame_at(rec.duration + 1)


def test_images_are_shaped_for_opencv(qfr):
    with kzplaysdk.open(qfr.path) as rec:
        shapes = {fmt: next(iter(rec.frames(format=fmt))).image for fmt in ("rgb", "bgr", "yuy2", "i420")}
    h, w = qfr.height, qfr.width
    assert shapes["rgb"].shape == (h, w, 3) and shapes["rgb"].dtype == np.uint8
    assert np.array_equal(shapes["bgr"], shapes["rgb"][:, :, ::-1])
    assert shapes["yuy2"].shape == (h, w, 2)
    assert shapes["i420"].shape == (h * 3 // 2, w)
    with pytest.raises(ValueError):
        kzplaysdk.open(qfr.path).frames(format="hsv")


def test_recording_figures(qfr):
    with kzplaysdk.open(qfr.path) as rec:
        last = qfr.frames[-1]
        assert rec.duration == last.time
        assert rec.size == len(open(qfr.path, "rb").read())
        assert rec.start_time == dt.datetime.strptime(qfr.start, "%Y-%m-%d %H:%M:%S.%f")
        first = next(iter(rec.frames(start=1000)))
        assert first.wall_time == rec.start_time + dt.timedelta(milliseconds=first.time)


def test_info_uses_ffprobes_names(recordings):
    truth = recordings["qfr1801-file"]
    with kzplaysdk.open(truth.path) as rec:
        info = rec.info
    assert info["schema_version"] == 1
    fmt = info["format"]
    assert fmt["filename"] == truth.path and fmt["size"] > 0
    assert fmt["duration"] == pytest.approx(truth.frames[-1].time / 1000)
    assert fmt["bit_rate"] > 0 and fmt["start_time"] == 0.0
    assert fmt["tags"]["creation_time"].startswith(truth.start.split()[0])
    video, audio = info["streams"]
    assert video["codec_type"] == "video" and (video["width"], video["height"]) == (352, 288)
    assert video["r_frame_rate"] == "25/1" and video["nb_frames"] == len(truth.frames)
    assert audio["codec_type"] == "audio" and audio["sample_rate"] == 8000 and audio["channels"] == 1
    assert info["family"] == "0x1801"
    assert [k["frame"] for k in info["key_frames"]] == [n for _, n, _ in truth.index]
    assert info["gaps"] == [] and info["damaged"] == []


def test_gaps_in_the_frame_numbers(tmp_path):
    from conftest import write_recording
    truth = write_recording(tmp_path, "qfr1801-file", "gap", "--frames", "40", "--gop", "10", "--gap", "15:30",
                            "--width", "352", "--height", "288")
    with kzplaysdk.open(truth.path) as rec:
        got = [f.number for f in rec.frames(format="yuy2")]
        gaps = rec.info["gaps"]
    assert got == [f.number for f in truth.frames]
    assert gaps == [{"after_frame": truth.frames[14].number, "before_frame": truth.frames[15].number}]


@pytest.mark.parametrize("kind", ["qfr1801-file", "palor-file"])
def test_the_last_frames_decode_as_the_player_shows_them(recordings, kind):
    """The bindings decode the frames the player never shows; the same way, every frame matches the player's."""
    from kzplaysdk import _tail
    truth = recordings[kind]
    with kzplaysdk.open(truth.path) as rec:
        shown = {f.number: (f.time, f.image) for f in rec.frames(format="yuy2")}
        decoded = _tail.tail_frames(rec, -1)
    assert [(n, t) for _, t, n in decoded] == [(n, shown[n][0]) for n in sorted(shown)]
    for picture, _, number in decoded:
        assert np.array_equal(picture, shown[number][1]), number
