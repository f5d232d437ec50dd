"""Frames: every picture once and in order, however it is asked for; layouts; ranges; frame_at."""
from __future__ import annotations

import datetime as dt
import subprocess

import numpy as np
import pytest

import kzplaysdk
from conftest import FILE_KINDS, KZPLAY

SHAPES = {"yuyv422": lambda h, w: (h, w, 2), "yuv420p": lambda h, w: (h * 3 // 2, w),
          "rgb24": lambda h, w: (h, w, 3), "bgr24": lambda h, w: (h, w, 3), "bgra": lambda h, w: (h, w, 4),
          "gray": lambda h, w: (h, w)}


def pictures(frames, fmt=None):
    return [(f.number, f.pts, f.key_frame, f.to_ndarray(fmt).tobytes()) for f in frames]


@pytest.mark.parametrize("kind", sorted(FILE_KINDS))
def test_every_way_of_decoding_gives_every_frame_once_in_order(recordings, kind):
    truth = recordings[kind]
    want = [(f.number, f.time, f.key) for f in truth.frames]
    with kzplaysdk.open(truth.path) as container:
        decoded = pictures(container.decode(video=0))
        container.seek(0)
        from_packets = pictures(f for p in container.demux(video=0) for f in p.decode())
        one = pictures(container.frames(format="yuyv422"))
        four = pictures(container.frames(format="yuyv422", threads=4))
    assert [d[:3] for d in decoded] == want
    assert from_packets == decoded and one == decoded and four == decoded


@pytest.mark.parametrize("fmt", sorted(SHAPES))
def test_a_layout_asked_late_is_the_layout_decoded_straight(qfr, fmt):
    """to_ndarray converts the held YUY2 with the library's colour code, the one the decoder uses."""
    with kzplaysdk.open(qfr.path) as container:
        late = [f.to_ndarray(fmt) for f in container.decode(video=0)]
        straight = [f.to_ndarray() for f in container.frames(format=fmt, threads=2)]
    h, w = qfr.height, qfr.width
    assert len(late) == len(straight) == len(qfr.frames)
    for a, b in zip(late, straight):
        assert a.shape == b.shape == SHAPES[fmt](h, w) and a.dtype == b.dtype == np.uint8
        assert np.array_equal(a, b)


def test_layouts_agree_with_each_other(qfr):
    with kzplaysdk.open(qfr.path) as container:
        frame = next(container.decode(video=0))
    yuyv, i420, gray = frame.to_ndarray(), frame.to_ndarray("yuv420p"), frame.to_ndarray("gray")
    rgb, bgr, bgra = frame.to_ndarray("rgb24"), frame.to_ndarray("bgr24"), frame.to_ndarray("bgra")
    assert np.array_equal(gray, yuyv[:, :, 0]) and np.array_equal(i420[:qfr.height], gray)
    assert np.array_equal(bgr, rgb[:, :, ::-1])
    assert np.array_equal(bgra[:, :, :3], bgr) and (bgra[:, :, 3] == 255).all()
    assert frame.to_image().size == (qfr.width, qfr.height)
    assert frame.format == "yuyv422" and frame.image is not None


def test_a_frame_decoded_to_one_layout_refuses_another(qfr):
    with kzplaysdk.open(qfr.path) as container:
        frame = next(iter(container.frames(format="rgb24")))
        assert frame.to_ndarray("rgb24").shape == (qfr.height, qfr.width, 3)
        with pytest.raises(ValueError, match="decoded to rgb24 only"):
            frame.to_ndarray("gray")
        with pytest.raises(ValueError, match="format must be one of"):
            frame.to_ndarray("hsv")
        with pytest.raises(ValueError):
            container.frames(format="yuv444p")


def expected(truth, start=None, end=None):
    return [f.number for f in truth.frames if (start is None or f.time >= start) and (end is None or f.time < end)]


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("start,end", [(None, None), (500, 1000), (480, 480), (480, 481), (1234, 1700), (None, 300),
                                       (2000, None), (2360, None), (2361, None)])
def test_ranges_include_the_start_and_leave_out_the_end(qfr, start, end, threads):
    with kzplaysdk.open(qfr.path) as container:
        got = [f.number for f in container.frames(start=start, end=end, format="gray", threads=threads)]
    assert got == expected(qfr, start, end)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("every", [2, 7, 25])
def test_every_nth_frame_of_the_range(qfr, every, threads):
    with kzplaysdk.open(qfr.path) as container:
        got = [f.number for f in container.frames(start=400, every=every, format="gray", threads=threads)]
    assert got == expected(qfr, 400)[::every]


@pytest.mark.parametrize("time", [0, 1, 39, 40, 479, 480, 1234, 2320, 2359, 2360])
def test_frame_at_is_the_frame_shown_at_that_time(qfr, time):
    with kzplaysdk.open(qfr.path) as container:
        frame = container.frame_at(time)
        full = next(f for f in container.frames(format="rgb24") if f.number == frame.number)
    want = [(f.number, f.time) for f in qfr.frames if f.time <= time][-1]
    assert (frame.number, frame.pts) == want
    assert frame.format == "rgb24" and np.array_equal(frame.to_ndarray(), full.to_ndarray())


def test_frame_at_outside_the_recording_is_an_error(qfr):
    with kzplaysdk.open(qfr.path) as container:
        with pytest.raises(ValueError, match="outside"):
            container.frame_at(container.info.duration_ms + 1)


def test_picture_options_change_the_pictures(with_text):
    """The recorder's text and the range expansion are on by default, as in the player."""
    def first(**options):
        with kzplaysdk.open(with_text.path, **options) as container:
            return next(container.decode(video=0)).to_ndarray()

    player, bare = first(), first(osd=False, expand_range=False)
    no_text, filtered = first(osd=False), first(post_filter=True)
    assert not np.array_equal(player, no_text)  # the text is drawn
    luma = bare[:, :, 0].astype(int)
    assert luma.min() >= 16 and luma.max() <= 235  # studio range as decoded
    assert no_text[:, :, 0].min() < 16 or no_text[:, :, 0].max() > 235
    assert not np.array_equal(filtered, player)


def test_frames_carry_the_recorders_clock(with_text):
    with kzplaysdk.open(with_text.path) as container:
        start = container.info.wall_clock_start
        frames = list(container.frames(format="gray"))
    assert start is not None and frames
    assert all(f.wall_clock == start + dt.timedelta(milliseconds=f.pts) for f in frames)


@pytest.mark.parametrize("keep", ["frames", "arrays", "views"])
def test_pictures_kept_from_a_parallel_run_stay_as_decoded(qfr, keep):
    """The workers reuse picture memory only once nothing refers to it: a kept frame, array or view stays."""
    with kzplaysdk.open(qfr.path) as container:
        want = [f.to_ndarray().copy() for f in container.frames(format="rgb24")]
        kept = []
        for frame in container.frames(format="rgb24", threads=4):
            array = frame.to_ndarray()
            kept.append({"frames": frame, "arrays": array, "views": array[1:, ::2]}[keep])
            del frame, array
        got = [k.to_ndarray() if keep == "frames" else k for k in kept]
    assert len(got) == len(want)
    for number, (g, w) in enumerate(zip(got, want)):
        assert np.array_equal(g, w[1:, ::2] if keep == "views" else w), number


def test_picture_memory_is_reused_only_when_nothing_refers_to_it():
    from kzplaysdk.frame import Buffers
    pool = Buffers(most=2)
    first = pool.take(1000)
    view = first[10:]
    del first
    second = pool.take(1000)
    assert second is not view.base  # a view keeps it
    del view
    assert pool.take(1000) is pool._all[0]  # free again: reused
    assert pool.take(500) is not pool._all[0]  # another size
    assert len(pool._all) == 2  # no more than it may keep


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("start,end", [(500, 1000), (480, 480), (480, 481), (1234, 1700), (0, 40), (2000, 2400)])
def test_ranges_are_the_frames_kzplay_exports(qfr, tmp_path, start, end, threads):
    """frames(start, end) and ``kzplay export --from --to --frames``: the same pictures, the end left out by both."""
    out = tmp_path / "frames"
    out.mkdir()
    r = subprocess.run([str(KZPLAY), "export", qfr.path, "--from", str(start), "--to", str(end), "--frames", str(out),
                        "--format", "bmp"], capture_output=True, text=True, timeout=120)
    if start == end:  # nothing between: kzplay says so, frames() has nothing
        assert r.returncode != 0 and "ends where it begins" in r.stderr, r.stderr
    else:
        assert r.returncode == 0, r.stderr
    exported = sorted(int(p.stem.rsplit("-", 1)[1]) for p in out.iterdir())
    with kzplaysdk.open(qfr.path) as container:
        got = [f.number for f in container.frames(start=start, end=end, format="gray", threads=threads)]
    assert got == exported == expected(qfr, start, end)
