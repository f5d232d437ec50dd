"""Sound against ffmpeg's A-law decoder and against what the player plays."""
from __future__ import annotations

import re
import subprocess
import wave

import numpy as np
import pytest

import kzplaysdk
from conftest import KZPLAY, KZREC, need_program


def audio_chunks(path: str, *options: str):
    out = subprocess.run([str(KZREC), "write", *options[:1], path, "--truth", *options[1:]], check=True,
                         capture_output=True, text=True).stdout
    first_video = int(re.search(r"^video\s+\d+ @(\d+)", out, re.M).group(1))
    return [(int(o), int(s), int(n)) for o, s, n in re.findall(r"^audio\s+\d+ @(\d+)\s+size (\d+)\s+length (\d+)", out,
                                                              re.M) if int(o) > first_video]


def test_alaw_sound_is_ffmpegs_decoding_of_the_recorded_bytes(tmp_path):
    need_program("ffmpeg", "ffmpeg")
    path = str(tmp_path / "alaw.rec")
    chunks = audio_chunks(path, "qfr1801-file", "--frames", "50", "--gop", "10", "--width", "352", "--height", "288")
    data = open(path, "rb").read()
    raw = b"".join(data[o + s - n:o + s] for o, s, n in chunks)
    ref = np.frombuffer(subprocess.run(["ffmpeg", "-v", "error", "-f", "alaw", "-ar", "8000", "-ac", "1", "-i", "-",
                                        "-f", "s16le", "-"], input=raw, check=True, capture_output=True).stdout, "<i2")
    with kzplaysdk.open(path) as rec:
        samples, rate = rec.sound()
        part, _ = rec.sound(start=500, end=1000)
        wav = tmp_path / "out.wav"
        count = rec.save_wav(str(wav))
    assert rate == 8000 and samples.dtype == np.int16
    assert np.array_equal(samples, ref)
    assert np.array_equal(part, samples[4000:8000])
    with wave.open(str(wav)) as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()) == (8000, 1, 2, count)
        assert np.array_equal(np.frombuffer(w.readframes(count), "<i2"), samples)


@pytest.mark.parametrize("codec", ["alaw", "g722"])
def test_sound_is_what_the_player_plays(tmp_path, codec):
    """kzplay collects the blocks the player's sound thread hands out, in real time."""
    path = str(tmp_path / f"{codec}.rec")
    kind = "qfr1802-index" if codec == "g722" else "qfr1801-file"
    audio_chunks(path, kind, "--frames", "30", "--gop", "10", "--width", "352", "--height", "288", "--codec", codec)
    wav = tmp_path / "player.wav"
    subprocess.run([str(KZPLAY), "export", path, f"--wav={wav}"], check=True, capture_output=True)
    with wave.open(str(wav)) as w:
        ref, ref_rate = np.frombuffer(w.readframes(w.getnframes()), "<i2"), w.getframerate()
    with kzplaysdk.open(path) as rec:
        samples, rate = rec.sound()
    assert rate == ref_rate
    # The player stops before the last block or two; everything it played is the same.
    assert 0 < len(ref) <= len(samples)
    assert np.array_equal(samples[:len(ref)], ref)


def test_a_family_without_sound(recordings):
    with kzplaysdk.open(recordings["r520-file"].path) as rec:
        samples, rate = rec.sound()
    assert len(samples) == 0 and rate == 8000
