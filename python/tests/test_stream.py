"""Live input: pushed bytes in any block sizes give the file's packets and pictures; both open modes."""
from __future__ import annotations

import random
import threading
from pathlib import Path

import numpy as np
import pytest

import kzplaysdk
from kzplaysdk import stream as stream_module
from conftest import COMMON, STREAM_KINDS, write_recording

SIZES = {"qfr1801-stream": ("--width", "352", "--height", "288"), "palor-stream": ("--width", "352", "--height", "288")}


@pytest.fixture(scope="module", params=STREAM_KINDS)
def live(request, tmp_path_factory):
    """A stream as the recorder sends it (header, then data), and the same bytes as one file."""
    d = tmp_path_factory.mktemp(request.param)
    truth = write_recording(d, request.param, "live", *COMMON, *SIZES[request.param], "--split")
    header, data = Path(truth.path + ".hdr").read_bytes(), truth.bytes()
    whole = d / "whole.rec"
    whole.write_bytes(header + data)
    return truth, header, data, str(whole)


def fields(packets):
    return [(p.kind, p.number, p.pts, p.is_keyframe, bytes(p)) for p in packets]


def push_in_blocks(stream, data, seed, take):
    rng = random.Random(seed)
    at = 0
    while at < len(data):
        n = rng.choice([1, 7, rng.randrange(1, 300), rng.randrange(1, 20000)])
        stream.feed(data[at:at + n])
        at += n
        take()
    stream.end()
    take()


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_pushed_blocks_give_the_packets_of_the_file(live, seed):
    truth, header, data, whole = live
    with kzplaysdk.open(whole) as container:
        want = fields(container.demux())
    got = []
    with kzplaysdk.Stream(header) as stream:
        push_in_blocks(stream, data, seed, lambda: got.extend(stream.packets()))
    assert fields(got) == want
    assert [p.number for p in got if p.kind == kzplaysdk.PacketKind.VIDEO] == [f.number for f in truth.frames]


def test_pushed_blocks_give_the_pictures_of_the_file(live):
    truth, header, data, whole = live
    with kzplaysdk.open(whole) as container:
        want = [(f.number, f.pts, f.to_ndarray().tobytes()) for f in container.frames(format="rgb24")]
    got = []
    with kzplaysdk.Stream(header, format="rgb24") as stream:
        def take():
            frame = stream.get(timeout=0)
            while frame is not None:
                got.append((frame.number, frame.pts, frame.to_ndarray().tobytes()))
                frame = stream.get(timeout=0)
        push_in_blocks(stream, data, 4, take)
    assert got == want


def test_a_feeding_thread_and_a_reading_thread(live):
    truth, header, data, _ = live
    with kzplaysdk.Stream(header, format="gray") as stream:
        def feed():
            for i in range(0, len(data), 4096):
                stream.feed(data[i:i + 4096])
            stream.end()

        feeder = threading.Thread(target=feed)
        feeder.start()
        numbers = [f.number for f in stream.frames()]  # ends at end()
        feeder.join(30)
    assert numbers == [f.number for f in truth.frames]


def test_without_an_end_the_frames_stop_after_a_quiet_timeout(live):
    truth, header, data, _ = live
    with kzplaysdk.Stream(header, format="gray") as stream:
        stream.feed(data)
        got = [f.number for f in stream.frames(timeout=0.2)]
        # The newest frame waits for the bytes that confirm it; the end confirms it.
        assert got == [f.number for f in truth.frames][:len(got)] and len(got) >= len(truth.frames) - 1
        stream.end()
        rest = [f.number for f in stream.frames(timeout=0.2)]
    assert got + rest == [f.number for f in truth.frames]


def test_stream_figures_and_refusals(live):
    truth, header, data, _ = live
    with kzplaysdk.Stream(header) as stream:
        stream.feed(data)
        stream.end()
        video = [p for p in stream.packets() if p.kind == kzplaysdk.PacketKind.VIDEO]
        info = stream.info
    assert {(p.width, p.height) for p in video} == {(truth.width, truth.height)}
    assert info.size == 0 and info.family in (kzplaysdk.Family.QFR, kzplaysdk.Family.PALOR)
    with pytest.raises(ValueError):
        kzplaysdk.Stream(header, mode=3)
    with pytest.raises(ValueError):
        kzplaysdk.Stream(header, mode=2, speed=0)


class FakeClock:
    """Pacing's clock: each wait moves time on by exactly what was asked."""

    def __init__(self) -> None:
        self.now = 1000.0

    def monotonic(self) -> float:
        return self.now

    def wait(self, cond, timeout) -> None:
        self.now += timeout


@pytest.mark.parametrize("speed", [1.0, 4.0, 0.5])
def test_paced_mode_hands_pictures_out_at_their_time_stamps(live, monkeypatch, speed):
    truth, header, data, _ = live
    clock = FakeClock()
    monkeypatch.setattr(stream_module._Pace.__init__, "__defaults__", (clock,))
    with kzplaysdk.Stream(header, format="gray", mode=2, speed=speed) as stream:
        stream.feed(data)
        stream.end()
        released = [(f.pts, clock.now) for f in stream.frames()]
    assert [pts for pts, _ in released] == [f.time for f in truth.frames]
    start = released[0][1]
    for pts, at in released:
        assert at == pytest.approx(start + pts / 1000.0 / speed, abs=1e-3)


def test_paced_mode_pauses_steps_and_resumes(live):
    truth, header, data, _ = live
    with kzplaysdk.Stream(header, format="gray", mode=2, speed=1000.0) as stream:
        stream.feed(data)
        stream.end()
        stream.pause()
        got, stepped = [], threading.Event()

        def consume():
            for frame in stream.frames():
                got.append(frame.number)
                stepped.set()

        consumer = threading.Thread(target=consume)
        consumer.start()
        for expected in (1, 2):
            stepped.clear()
            stream.step()
            assert stepped.wait(10)
            assert len(got) == expected
        stream.speed = 2000.0
        stream.resume()
        consumer.join(30)
        assert not consumer.is_alive()
    assert got == [f.number for f in truth.frames]


def test_closing_a_paused_stream_releases_its_reader(live):
    truth, header, data, _ = live
    stream = kzplaysdk.Stream(header, format="gray", mode=2)
    stream.feed(data)
    stream.pause()
    outcome = []

    def consume():
        try:
            outcome.extend(f.number for f in stream.frames())
        except ValueError as e:
            outcome.append(str(e))

    consumer = threading.Thread(target=consume)
    consumer.start()
    stream.close()
    consumer.join(10)
    assert not consumer.is_alive()
    assert np.all([isinstance(o, (int, str)) for o in outcome])
