"""Errors say why: the OS's reason, or the library's code with its text, as the package's exceptions."""
from __future__ import annotations

import ctypes
import os

import numpy as np
import pytest

import kzplaysdk
from conftest import LIBRARY, write_recording


def test_a_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        kzplaysdk.open(tmp_path / "nothing.rec")


def test_a_directory(tmp_path):
    with pytest.raises(IsADirectoryError):
        kzplaysdk.open(tmp_path)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_an_unreadable_file(qfr, tmp_path):
    path = tmp_path / "locked.rec"
    path.write_bytes(qfr.bytes())
    path.chmod(0)
    with pytest.raises(PermissionError):
        kzplaysdk.open(path)


@pytest.mark.parametrize("size", [0, 100, 70000])
def test_random_bytes_are_not_a_recording(tmp_path, size):
    path = tmp_path / "random.bin"
    path.write_bytes(os.urandom(size))
    with pytest.raises(kzplaysdk.NotARecording) as e:
        kzplaysdk.open(path)
    assert e.value.code == 200 and e.value.cause == "not a recording of a known family"
    assert e.value.path == str(path) and str(path) in str(e.value)


def test_what_is_neither_a_path_nor_a_file():
    with pytest.raises(TypeError):
        kzplaysdk.open(12)


def test_a_stream_header_of_no_family_is_refused():
    with pytest.raises(kzplaysdk.NotARecording):
        kzplaysdk.Stream(b"\x00" * 64)


def test_pushed_input_cannot_seek(tmp_path):
    truth = write_recording(tmp_path, "qfr1801-stream", "live", "--frames", "10", "--split")
    with kzplaysdk.Stream(open(truth.path + ".hdr", "rb").read()) as stream:
        with pytest.raises(kzplaysdk.NotSeekable) as e:
            stream._demuxer.scan()
    assert e.value.code == 206 and isinstance(e.value, OSError)


def test_a_closed_recording_refuses_work(qfr):
    container = kzplaysdk.open(qfr.path)
    container.close()
    container.close()
    assert container.closed
    for call in (lambda: next(container.demux()), lambda: next(container.decode(video=0)),
                 lambda: container.frames(), lambda: container.seek(0), lambda: container.sound(),
                 lambda: container.key_frames):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_a_packet_of_a_closed_recording_no_longer_decodes(qfr):
    with kzplaysdk.open(qfr.path) as container:
        packet = next(container.demux(video=0))
        assert packet.decode()
    with pytest.raises(ValueError, match="closed"):
        packet.decode()
    assert bytes(packet)  # its bytes are its own


def test_a_frame_longer_than_its_bytes_is_refused(qfr):
    with kzplaysdk.Decoder(qfr.width, qfr.height) as decoder:
        with pytest.raises(kzplaysdk.DecodeError) as e:
            decoder.decode(bytes([0xFD, 0xFF, 0x03, 0x00]) + bytes(8))  # says 262140 bytes
    assert e.value.code == 208 and isinstance(e.value, ValueError)
    with pytest.raises(ValueError):
        kzplaysdk.Decoder(0, 144)


def test_the_standalone_decoder_decodes_the_packets_payloads(qfr):
    with kzplaysdk.open(qfr.path, expand_range=False, osd=False, post_filter=True) as container:
        want = [f.to_ndarray("bgr24") for f in container.decode(video=0)]
        container.seek(0)
        with kzplaysdk.Decoder(qfr.width, qfr.height, format="bgr24") as decoder:
            got = [decoder.decode(p.payload, p.is_keyframe) for p in container.demux(video=0)]
    assert len(got) == len(want) == len(qfr.frames)
    assert all(np.array_equal(a, b) for a, b in zip(got, want))


def test_opening_takes_no_port(recordings, tmp_path):
    """With all 128 player ports taken, a recording opens and reads as ever."""
    lib = ctypes.CDLL(str(LIBRARY))
    lib.KZ_PLAY_OpenFile.argtypes = [ctypes.c_int32, ctypes.c_char_p]
    lib.KZ_PLAY_OpenFileEx.argtypes = [ctypes.c_char_p]
    others = [recordings[k].path for k in ("palor-file", "qfr1802-index", "r520-file")]
    taken = [port for port in range(128) if lib.KZ_PLAY_OpenFile(port, os.fsencode(others[port % 3]))]
    try:
        assert len(taken) == 128
        assert not lib.KZ_PLAY_OpenFileEx(os.fsencode(others[0]))  # no port is left
        truth = recordings["qfr1801-file"]
        with kzplaysdk.open(truth.path) as container:
            assert [f.number for f in container.frames(format="gray", threads=2)] == \
                [f.number for f in truth.frames]
            assert len(container.sound()[0]) > 0
    finally:
        for port in taken:
            lib.KZ_PLAY_CloseFile(port)
