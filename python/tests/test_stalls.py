"""A player held up mid-file, or a process stopped for a while, gives every frame; one that stops is an error."""
from __future__ import annotations

import threading
import time

import pytest

import kzplaysdk
from kzplaysdk import _lib, frames


def shown_numbers(truth):
    first_key = next(i for i, f in enumerate(truth.frames) if f.key)
    return [f.number for f in truth.frames[first_key:]]


@pytest.fixture
def later():
    """later(seconds, call, *args) runs it on a timer; one still waiting at the end never runs, as its port
    number may be another test's by then."""
    timers = []

    def start(seconds, call, *args):
        timers.append(threading.Timer(seconds, call, args))
        timers[-1].start()

    yield start
    for timer in timers:
        timer.cancel()
        timer.join()


def hold(it, later=None, seconds=None):
    """Pauses the iterator's player; with ``seconds``, plays it on again after that long."""
    lib, port = _lib.library(), it._iteration.pump.port
    lib.KZ_PLAY_Pause(port)

    def resume():
        lib.KZ_PLAY_Play(port, 0)
        lib.KZ_PLAY_SetPlaySpeed(port, frames._TOP_SPEED, 0)

    if seconds is not None:
        later(seconds, resume)


def iterate(rec, at_tenth, numbers):
    """One iteration over rec's frames, their numbers into ``numbers``; at_tenth(it) runs at the tenth."""
    with rec.frames(format="yuy2") as it:
        for frame in it:
            numbers.append(frame.number)
            if len(numbers) == 10:
                at_tenth(it)
    return numbers


def test_a_player_held_up_mid_file_gives_every_frame(qfr, monkeypatch, later):
    # A limit far below the hold: the hold is well past it, and the test stays short.
    monkeypatch.setattr(frames, "_IDLE_SECONDS", 0.2)
    with kzplaysdk.open(qfr.path) as rec:
        numbers = iterate(rec, lambda it: hold(it, later, 1.0), [])
    assert numbers == shown_numbers(qfr)


class JumpingClock:
    """frames' clock; jump() stands for the whole process having been stopped that long."""

    def __init__(self) -> None:
        self.offset = 0.0

    def monotonic(self) -> float:
        return time.monotonic() + self.offset

    def jump(self, seconds: float) -> None:
        self.offset += seconds

    sleep = staticmethod(time.sleep)


def test_time_the_process_was_stopped_is_not_the_players(qfr, monkeypatch, later):
    clock = JumpingClock()
    monkeypatch.setattr(frames, "time", clock)
    monkeypatch.setattr(frames, "_STALLED_SECONDS", 2.0)

    def stop_the_process(it):
        # Held past the stop, so that the stop falls in quiet time.
        hold(it, later, 0.5)
        later(0.2, clock.jump, 5.0)

    with kzplaysdk.open(qfr.path) as rec:
        numbers = iterate(rec, stop_the_process, [])
    assert numbers == shown_numbers(qfr)


def test_a_player_that_stops_before_the_end_is_an_error(qfr, monkeypatch):
    monkeypatch.setattr(frames, "_STALLED_SECONDS", 0.3)
    with kzplaysdk.open(qfr.path) as rec:
        numbers = []
        with pytest.raises(kzplaysdk.KZPlayError, match="stopped before the end"):
            iterate(rec, hold, numbers)
        assert len(numbers) < len(shown_numbers(qfr))
        # The recording plays on for the next iteration.
        assert [f.number for f in rec.frames(format="yuy2")] == shown_numbers(qfr)
