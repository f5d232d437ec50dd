"""Errors say why, as exceptions."""
from __future__ import annotations

import os

import pytest

import kzplaysdk
from conftest import write_recording


def test_a_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        kzplaysdk.open(tmp_path / "nothing.rec")


def test_a_directory(tmp_path):
    with pytest.raises(IsADirectoryError):
        kzplaysdk.open(tmp_path)


@pytest.mark.parametrize("size", [0, 100, 70000])
def test_random_bytes_are_not_a_recording(tmp_path, size):
    path = tmp_path / "random.bin"
    path.write_bytes(os.urandom(size))
    with pytest.raises(kzplaysdk.NotARecording) as e:
        kzplaysdk.open(path)
    assert str(path) in str(e.value)


@pytest.fixture(scope="module")
def truncated(tmp_path_factory):
    d = tmp_path_factory.mktemp("cut")
    truth = write_recording(d, "qfr1801-file", "whole", "--frames", "60", "--gop", "12", "--width", "352",
                            "--height", "288", "--payload", "800:1600")
    data = open(truth.path, "rb").read()
    # Cut in the middle of the last video chunk but one.
    cut = truth.frames[-2].offset + truth.frames[-2].size // 2
    path = d / "cut.rec"
    path.write_bytes(data[:cut])
    return str(path), truth, cut


def test_a_truncated_recording_is_damaged_with_the_byte_range(truncated):
    path, truth, cut = truncated
    with pytest.raises(kzplaysdk.DamagedRecording) as e:
        kzplaysdk.open(path, strict=True)
    offset, length = e.value.byte_range
    assert offset == truth.frames[-2].offset and offset + length == cut
    assert "bytes" in str(e.value)


def test_a_truncated_recording_plays_what_it_holds(truncated):
    path, truth, cut = truncated
    with kzplaysdk.open(path) as rec:
        numbers = [f.number for f in rec.frames(format="yuy2")]
        damaged = rec.info["damaged"]
    assert numbers == [f.number for f in truth.frames if f.offset + f.size <= cut]
    assert damaged == [{"offset": truth.frames[-2].offset, "length": cut - truth.frames[-2].offset, "cut": True}]


def test_a_recording_cut_inside_its_first_frame_has_no_picture(tmp_path, truncated):
    path, truth, _ = truncated
    short = tmp_path / "short.rec"
    short.write_bytes(open(path, "rb").read()[:1000])
    first = truth.frames[0].offset
    with pytest.raises(kzplaysdk.DamagedRecording) as e:
        kzplaysdk.open(short, strict=True)
    assert e.value.byte_range == (first, 1000 - first)
    with kzplaysdk.open(short) as rec:
        with pytest.raises(kzplaysdk.DamagedRecording) as e:
            list(rec.frames())
    assert e.value.byte_range == (first, 1000 - first)


def test_a_closed_recording_refuses_work(qfr):
    rec = kzplaysdk.open(qfr.path)
    rec.close()
    rec.close()
    with pytest.raises(ValueError):
        rec.frames()
