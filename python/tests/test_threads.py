"""Misuse from two threads, early closes, KeyboardInterrupt in a loop, cycles and long files without growth."""
from __future__ import annotations

import _thread
import gc
import os
import random
import threading
import time

import pytest

import kzplaysdk
from kzplaysdk._native import live_handles
from conftest import write_recording


def worker_threads() -> int:
    return sum(1 for t in threading.enumerate() if t.name.startswith("kzplaysdk-decode"))


def settled(handles: int = 0) -> bool:
    """The decode workers of ended iterations stop within one decode each, and their handles
    go with them: only ``handles`` (the ones still open on purpose) are left. Bounded wait."""
    deadline = time.monotonic() + 10
    while (worker_threads() or live_handles() > handles) and time.monotonic() < deadline:
        time.sleep(0.01)
    return worker_threads() == 0 and live_handles() == handles


def rss_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def pictures(frames):
    return {f.number: f.to_ndarray().tobytes() for f in frames}


@pytest.fixture(autouse=True)
def nothing_left_open():
    assert settled()
    yield
    gc.collect()
    assert settled(), f"{worker_threads()} workers, {live_handles()} handles left"


def test_two_threads_sharing_one_containers_read_position(qfr):
    """Each packet goes to one of them, whole and decoded in order: nothing twice, nothing lost."""
    with kzplaysdk.open(qfr.path) as container:
        alone = pictures(container.decode(video=0))
        container.seek(0)
        got, errors = [{}, {}], []

        def run(i):
            try:
                got[i].update(pictures(container.decode(video=0)))
            except Exception as e:  # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
    assert not errors
    assert not set(got[0]) & set(got[1])
    assert {**got[0], **got[1]} == alone


def test_conveniences_on_two_threads_read_on_their_own(recordings):
    kinds = ["qfr1801-file", "palor-file", "r520-file"]
    with kzplaysdk.open(recordings[kinds[0]].path) as shared:
        alone = pictures(shared.frames(format="rgb24"))
        results, errors = [], []

        def run(threads):
            try:
                results.append(pictures(shared.frames(format="rgb24", threads=threads)))
            except Exception as e:
                errors.append(e)

        threads = [threading.Thread(target=run, args=(n,)) for n in (1, 3, 1, 2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
    assert not errors and results == [alone] * 4


@pytest.mark.parametrize("how", ["decode", "frames", "frames on 4 threads"])
def test_a_close_from_another_thread_waits_for_the_decode_in_flight(qfr, how):
    """The close waits for the call in flight and frees nothing under it; the loop then says why it ends."""
    for delay in (0.0, 0.001, 0.005, 0.02):
        container = kzplaysdk.open(qfr.path)
        outcome = []
        started = threading.Event()
        frames = {"decode": lambda: container.decode(video=0), "frames": lambda: container.frames(format="yuyv422"),
                  "frames on 4 threads": lambda: container.frames(format="yuyv422", threads=4)}[how]

        def run():
            try:
                for frame in frames():
                    started.set()
                    frame.to_ndarray("rgb24")
                outcome.append("end")
            except ValueError as e:
                outcome.append(str(e))

        t = threading.Thread(target=run)
        t.start()
        started.wait(10)
        time.sleep(delay)
        container.close()
        t.join(30)
        assert not t.is_alive()
        assert outcome in (["end"], ["I/O operation on a closed recording"])


@pytest.mark.parametrize("threads", [1, 4])
def test_closing_the_iterator_early(qfr, threads):
    with kzplaysdk.open(qfr.path) as container:
        it = container.frames(format="gray", threads=threads)
        first = [next(it).number for _ in range(3)]
        it.close()
        assert list(it) == []
        # The recording reads again from the start afterwards.
        assert [f.number for f in container.frames(end=200, threads=threads)] == [0, 1, 2, 3, 4]  # 200 left out
        with container.frames(threads=threads) as it2:
            for _ in it2:
                break
    assert first == [0, 1, 2]


@pytest.mark.parametrize("threads", [1, 4])
def test_a_dropped_iterator_is_closed_without_the_cycle_collector(qfr, threads):
    gc.disable()
    try:
        with kzplaysdk.open(qfr.path) as container:
            handles = live_handles()
            it = container.frames(threads=threads)
            next(it)
            assert live_handles() > handles
            del it
            assert settled(handles)
    finally:
        gc.enable()


@pytest.mark.parametrize("threads", [1, 4])
def test_keyboard_interrupt_in_a_loop_leaves_nothing_behind(qfr, threads):
    """Ctrl-C lands at any point of the loop: in our code, in a library call, in the consumer's body."""
    rng = random.Random(threads)
    interrupted = 0
    for _ in range(25):
        timer = threading.Timer(rng.uniform(0, 0.03), _thread.interrupt_main)
        try:
            with kzplaysdk.open(qfr.path) as container:
                timer.start()
                for frame in container.frames(format="rgb24", threads=threads):
                    frame.to_ndarray()
                for _ in container.decode(video=0):
                    pass
                timer.join()  # a late interrupt lands here, still inside the try
        except KeyboardInterrupt:
            interrupted += 1
        finally:
            timer.cancel()
            timer.join()
        assert settled()
    assert interrupted > 0
    # Everything still works.
    with kzplaysdk.open(qfr.path) as container:
        assert len(list(container.frames(threads=threads))) == len(qfr.frames)


@pytest.fixture(scope="module")
def tiny(tmp_path_factory):
    return write_recording(tmp_path_factory.mktemp("tiny"), "palor-file", "tiny", "--frames", "6", "--gop", "3",
                           "--width", "176", "--height", "144", "--payload", "40:200")


def test_a_thousand_cycles_do_not_grow_threads_handles_or_memory(tiny):
    def cycle(i: int) -> None:
        with kzplaysdk.open(tiny.path) as container:
            if i % 50 == 0:
                assert len(list(container.frames(format="yuyv422", threads=2))) == 6
            else:
                with container.frames(format="yuyv422", threads=1 + i % 2) as it:
                    assert next(it).number == 0
                    assert next(it).number == 1

    for i in range(30):
        cycle(i)
    assert settled()
    threads, rss = threading.active_count(), rss_bytes()
    for i in range(1000):
        cycle(i)
    assert settled()
    assert threading.active_count() <= threads
    assert rss_bytes() - rss < 8 << 20


@pytest.fixture(scope="module")
def hour_long(tmp_path_factory):
    """An hour at 25 frames a second (fill frames: quick to write and to decode)."""
    return write_recording(tmp_path_factory.mktemp("long"), "qfr1801-file", "hour", "--frames", "90000", "--gop",
                           "25", "--width", "352", "--height", "144", "--osd", "none")


@pytest.mark.parametrize("threads", [1, 4])
def test_memory_stays_bounded_on_an_hour_long_recording(hour_long, threads):
    with kzplaysdk.open(hour_long.path) as container:
        it = container.frames(format="rgb24", threads=threads)
        count, last = 0, -1
        for frame in it:
            assert frame.number > last
            last = frame.number
            count += 1
            if count == 2000:
                rss = rss_bytes()
        assert count == len(hour_long.frames)
        assert rss_bytes() - rss < 48 << 20
        info = container.info
    assert info.frame_count == count and info.duration_ms == hour_long.frames[-1].time
