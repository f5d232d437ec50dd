"""Damage records where the bytes were spoiled, and every intact frame still read.

The spoiling is the writer's damage injector's (tools/recwriter/damage.h),
done here at the offsets of the writer's truth: junk before a chunk, a
spoiled chunk id, a cut. As the injector counts it, the chunk just before a
break in the chain of chunks is damaged too: a reader trusts a chunk only
when the next chunk id follows it."""
from __future__ import annotations

import random
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, List, Tuple

import pytest

import kzplaysdk
from conftest import COMMON, FILE_KINDS, Truth, write_recording

Span = Tuple[int, int]  # offset, length in the damaged bytes


@dataclass
class Spoiled:
    data: bytes
    spans: List[Span]  # the spoiled bytes, where they lie in the damaged data
    touched: List[Span]  # the chunks spoiled, where they lay in the original
    breaks: List[int]  # original offsets of the chunks a break in the chain comes just before
    cut: bool = False


def junk(truth: Truth, frame: int, length: int, seed: int) -> Spoiled:
    at = truth.frames[frame].offset
    noise = bytes(random.Random(seed).randrange(256) for _ in range(length))
    data = truth.bytes()
    return Spoiled(data[:at] + noise + data[at:], [(at, length)], [], [at])


def flipped_id(truth: Truth, frame: int) -> Spoiled:
    f = truth.frames[frame]
    data = bytearray(truth.bytes())
    data[f.offset] ^= 0xFF
    return Spoiled(bytes(data), [(f.offset, 1)], [(f.offset, f.size)], [f.offset])


def cut(truth: Truth, frame: int, keep: Callable[[int], int]) -> Spoiled:
    f = truth.frames[frame]
    end = f.offset + keep(f.size)
    return Spoiled(truth.bytes()[:end], [(f.offset, end - f.offset)], [(f.offset, f.size)], [], cut=True)


CASES = {
    "qfr_junk": ("qfr1801-file", lambda t: junk(t, 30, 777, 5)),
    "qfr_flipped_id": ("qfr1801-file", lambda t: flipped_id(t, 25)),
    "qfr_cut": ("qfr1801-file", lambda t: cut(t, 40, lambda size: size // 2)),
    "qfr1802_junk": ("qfr1802-index", lambda t: junk(t, 10, 4096, 9)),
    "qfr1802_raw_flipped_id": ("qfr1802-raw", lambda t: flipped_id(t, 13)),
    "palor_junk": ("palor-file", lambda t: junk(t, 30, 333, 3)),
    "palor_flipped_id": ("palor-file", lambda t: flipped_id(t, 20)),
    "palor_cut": ("palor-file", lambda t: cut(t, 50, lambda size: 20)),
    "r520_cut": ("r520-file", lambda t: cut(t, 30, lambda size: size // 2)),
}


def chunks(truth: Truth) -> List[Tuple[int, int]]:
    """(offset, size) of every chunk from the first key frame on."""
    return sorted([(f.offset, f.size) for f in truth.frames] + [(s.offset, s.size) for s in truth.sound])


def intact_frames(truth: Truth, spoiled: Spoiled) -> List[int]:
    """Numbers of the frames a reader must still deliver: untouched, and not just before a break."""
    all_chunks = chunks(truth)
    before_break = {all_chunks[i - 1][0] for i, (o, _) in enumerate(all_chunks) if o in spoiled.breaks and i}

    def touched(f) -> bool:
        return any(f.offset < o + n and o < f.offset + f.size for o, n in spoiled.touched)

    return [f.number for f in truth.frames if not touched(f) and f.offset not in before_break
            and not (spoiled.cut and f.offset >= len(spoiled.data))]


@pytest.fixture(scope="module", params=sorted(CASES))
def damaged(request, tmp_path_factory):
    kind, spoil = CASES[request.param]
    d = tmp_path_factory.mktemp(request.param)
    truth = write_recording(d, kind, "whole", *COMMON, *FILE_KINDS[kind])
    spoiled = spoil(truth)
    path = d / "damaged.rec"
    path.write_bytes(spoiled.data)
    return truth, spoiled, str(path)


def test_every_spoiled_byte_lies_in_a_damage_record(damaged):
    truth, spoiled, path = damaged
    with kzplaysdk.open(path) as container:
        records = [p for p in container.demux() if p.kind == kzplaysdk.PacketKind.DAMAGE]
        damage = container.damage
        info = container.info
    assert records and [(r.offset, r.input_bytes) for r in records] == [(d.offset, d.length) for d in damage]
    assert info.damaged_ranges == len(damage)
    for offset, length in spoiled.spans:
        assert any(d.offset <= offset and offset + length <= d.offset + d.length for d in damage), (offset, length)
    for d in damage:
        want = {kzplaysdk.DamageCause.TRUNCATED} if spoiled.cut and d.offset + d.length == len(spoiled.data) \
            else {kzplaysdk.DamageCause.JUNK, kzplaysdk.DamageCause.BAD_CHUNK}
        assert d.cause in want


def test_packets_tile_the_damaged_input(damaged):
    truth, spoiled, path = damaged
    with kzplaysdk.open(path) as container:
        packets = list(container.demux())
    at = truth.frames[0].offset
    for p in packets:
        assert p.offset == at
        at += p.input_bytes
    assert at == len(spoiled.data)


def test_every_intact_frame_is_read_and_decodes(damaged):
    truth, spoiled, path = damaged
    want = intact_frames(truth, spoiled)
    data = truth.bytes()
    with kzplaysdk.open(path) as container:
        video = list(container.demux(video=0))
        pictures = [f.number for f in container.frames(format="gray", threads=2)]
    assert [p.number for p in video] == want
    by_number = {f.number: f for f in truth.frames}
    for p in video:
        f = by_number[p.number]
        assert p.payload == data[f.offset + f.size - f.payload:f.offset + f.size]
    assert pictures == want


def test_strict_refuses_a_damaged_recording_with_its_spans(damaged):
    truth, spoiled, path = damaged
    with kzplaysdk.open(path) as container:
        spans = [(d.offset, d.length) for d in container.damage]
    with pytest.raises(kzplaysdk.DamagedRecording) as e:
        kzplaysdk.open(path, strict=True)
    assert e.value.spans == spans and e.value.byte_range == spans[0]
    assert f"bytes {spans[0][0]}.." in str(e.value)


@pytest.mark.parametrize("kind", ["qfr1801-file", "palor-file"])
def test_a_recording_cut_inside_its_first_frame_has_no_picture(recordings, tmp_path, kind):
    truth = recordings[kind]
    first = truth.frames[0].offset
    short = tmp_path / "short.rec"
    short.write_bytes(truth.bytes()[:first + 500])
    with pytest.raises(kzplaysdk.DamagedRecording) as e:
        kzplaysdk.open(short, strict=True)
    assert e.value.byte_range == (first, 500)
    with kzplaysdk.open(short) as container:
        with pytest.raises(kzplaysdk.DamagedRecording) as e:
            list(container.frames())
    assert e.value.byte_range == (first, 500)


@pytest.mark.parametrize("kind", ["qfr1802-index", "r520-file"])
def test_a_cut_head_is_too_damaged_to_open(recordings, tmp_path, kind):
    short = tmp_path / "short.rec"
    short.write_bytes(recordings[kind].bytes()[:1000])
    with pytest.raises(kzplaysdk.DamagedRecording) as e:
        kzplaysdk.open(short)
    assert e.value.code == 4 and "not a valid recording of its family" in str(e.value)
    assert e.value.path == str(short)


def test_a_damaged_stream_reads_as_the_damaged_file(tmp_path):
    """Pushed bytes go through the same framer: the same damage records, wherever the blocks end."""
    truth = write_recording(tmp_path, "qfr1801-stream", "live", *COMMON, "--split", "--width", "352",
                            "--height", "288")
    header = Path(truth.path + ".hdr").read_bytes()
    spoiled = junk(truth, 20, 500, 7)
    with kzplaysdk.Stream(header) as stream:
        rng = random.Random(3)
        at = 0
        got = []
        while at < len(spoiled.data):
            n = rng.randrange(1, 5000)
            stream.feed(spoiled.data[at:at + n])
            at += n
            got.extend(stream.packets())
        stream.end()
        got.extend(stream.packets())
    damage = [(p.offset, p.input_bytes) for p in got if p.kind == kzplaysdk.PacketKind.DAMAGE]
    (offset, length), = spoiled.spans
    assert any(o <= offset and offset + length <= o + n for o, n in damage)
    assert [p.number for p in got if p.kind == kzplaysdk.PacketKind.VIDEO] == intact_frames(truth, spoiled)
