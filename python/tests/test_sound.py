"""Sound against ffmpeg's A-law decoder and against what the player plays."""
from __future__ import annotations

import subprocess
import wave

import numpy as np
import pytest

import kzplaysdk
from conftest import KZPLAY, need_program, write_recording


def recorded_bytes(truth) -> bytes:
    data = truth.bytes()
    return b"".join(data[s.offset + s.size - s.length:s.offset + s.size] for s in truth.sound)


@pytest.mark.parametrize("kind", ["qfr1801-file", "palor-file"])
def test_alaw_sound_is_ffmpegs_decoding_of_the_recorded_bytes(recordings, tmp_path, kind):
    need_program("ffmpeg", "ffmpeg")
    truth = recordings[kind]
    ref = np.frombuffer(subprocess.run(["ffmpeg", "-v", "error", "-f", "alaw", "-ar", "8000", "-ac", "1", "-i", "-",
                                        "-f", "s16le", "-"], input=recorded_bytes(truth), check=True,
                                       capture_output=True).stdout, "<i2")
    with kzplaysdk.open(truth.path) as container:
        samples, rate = container.sound()
        part, _ = container.sound(start=500, end=1000)
        wav = tmp_path / "out.wav"
        count = container.save_wav(wav)
        blocks = [f for f in container.decode(audio=0)]
    assert rate == 8000 and samples.dtype == np.int16 and len(samples) > 0
    assert np.array_equal(samples, ref)
    assert np.array_equal(part, samples[4000:8000])
    assert np.array_equal(np.concatenate([b.to_ndarray()[0] for b in blocks]), samples)
    assert all(b.sample_rate == 8000 and b.format == "s16" for b in blocks)
    with wave.open(str(wav)) as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()) == (8000, 1, 2, count)
        assert np.array_equal(np.frombuffer(w.readframes(count), "<i2"), samples)


@pytest.mark.parametrize("codec", ["alaw", "g722"])
def test_sound_is_what_the_player_plays(tmp_path, codec):
    """kzplay collects the blocks the player's sound thread hands out."""
    kind = "qfr1802-index" if codec == "g722" else "qfr1801-file"
    truth = write_recording(tmp_path, kind, codec, "--frames", "30", "--gop", "10", "--width", "352", "--height", "288",
                            "--codec", codec)
    wav = tmp_path / "player.wav"
    subprocess.run([str(KZPLAY), "export", truth.path, f"--wav={wav}"], check=True, capture_output=True)
    with wave.open(str(wav)) as w:
        ref, ref_rate = np.frombuffer(w.readframes(w.getnframes()), "<i2"), w.getframerate()
    with kzplaysdk.open(truth.path) as container:
        samples, rate = container.sound()
    assert rate == ref_rate == (16000 if codec == "g722" else 8000)
    # A player port may stop before the last block or two; everything it played is the same.
    assert 0 < len(ref) <= len(samples)
    assert np.array_equal(samples[:len(ref)], ref)


def test_g722_keeps_its_state_from_packet_to_packet(tmp_path):
    truth = write_recording(tmp_path, "qfr1802-index", "g722", "--frames", "30", "--gop", "10", "--codec", "g722")
    with kzplaysdk.open(truth.path) as container:
        whole, _ = container.sound()
        packets = list(container.demux(audio=0))
        # Decoded one packet at a time by the container's decoder, in order: the same samples.
        pieces = [p.decode()[0].to_ndarray()[0] for p in packets]
    assert len(whole) > 0 and np.array_equal(np.concatenate(pieces), whole)


def test_a_family_without_sound(recordings, tmp_path):
    with kzplaysdk.open(recordings["r520-file"].path) as container:
        samples, rate = container.sound()
        assert container.save_wav(tmp_path / "none.wav") == 0
        assert container.streams.audio == ()
    assert len(samples) == 0 and rate == 8000
