"""Pictures against ffmpeg's conversions of the same frames."""
from __future__ import annotations

import subprocess

import numpy as np
import pytest

import kzplaysdk
from conftest import KZENC, KZPLAY, need_program


@pytest.fixture(scope="module", autouse=True)
def ffmpeg():
    """Before the module's other fixtures, which run ffmpeg too."""
    need_program("ffmpeg", "ffmpeg")


def ffmpeg_raw(args, pix_fmt: str) -> bytes:
    return subprocess.run(["ffmpeg", "-v", "error", *args, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                          check=True, capture_output=True).stdout


@pytest.fixture(scope="module")
def exported(qfr, tmp_path_factory):
    """kzplay's Y4M of the player's pictures (full range 4:2:0)."""
    y4m = tmp_path_factory.mktemp("y4m") / "all.y4m"
    subprocess.run([str(KZPLAY), "export", qfr.path, f"--y4m={y4m}"], check=True, capture_output=True)
    return y4m


@pytest.mark.parametrize("fmt,pix_fmt", [("rgb", "rgb24"), ("bgr", "bgr24")])
def test_rgb_matches_ffmpegs_conversion_of_the_exported_video(qfr, exported, fmt, pix_fmt):
    with kzplaysdk.open(qfr.path) as rec:
        frames = list(rec.frames(format=fmt))
    ref = np.frombuffer(ffmpeg_raw(["-i", str(exported), "-vf", "scale=in_range=full:out_range=full"], pix_fmt),
                        np.uint8).reshape(-1, qfr.height, qfr.width, 3)
    # kzplay's export goes through the player, which shows every frame.
    assert len(frames) == len(ref)
    for frame, want in zip(frames, ref):
        diff = np.abs(frame.image.astype(int) - want.astype(int))
        # The video keeps 4:2:0 chroma, the frames 4:2:2: a small mean difference.
        assert diff.mean() < 3.0, frame.number
        assert np.percentile(diff, 99) <= 12, frame.number


def test_i420_is_the_exported_video(qfr, exported):
    with kzplaysdk.open(qfr.path) as rec:
        frames = list(rec.frames(format="i420"))
    ref = np.frombuffer(ffmpeg_raw(["-i", str(exported)], "yuv420p"), np.uint8).reshape(
        -1, qfr.height * 3 // 2, qfr.width)
    assert len(frames) == len(ref)
    for frame, want in zip(frames, ref):
        assert np.abs(frame.image.astype(int) - want.astype(int)).max() <= 1, frame.number


@pytest.fixture(scope="module")
def encoded(tmp_path_factory):
    """ffmpeg's test pattern, coded by the project's encoder, with its reconstruction."""
    d = tmp_path_factory.mktemp("enc")
    y4m, frames, recon = d / "src.y4m", d / "frames.bin", d / "recon.yuv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "12",
                    "-pix_fmt", "yuv420p", "-y", str(y4m)], check=True)
    subprocess.run([str(KZENC), "-g", "6", "--recon", str(recon), str(y4m), str(frames)], check=True)
    return frames.read_bytes(), recon, y4m


def test_decoder_yuy2_is_the_encoders_reconstruction(encoded):
    data, recon, _ = encoded
    w, h = 176, 144
    planes = np.frombuffer(recon.read_bytes(), np.uint8).reshape(-1, h * 3 // 2, w)
    with kzplaysdk.Decoder(w, h, format="yuy2", deblock=False) as dec:
        pictures = [dec.decode(f) for f in kzplaysdk.split_frames(data)]
    assert len(pictures) == len(planes) == 12
    for picture, plane in zip(pictures, planes):
        assert np.array_equal(picture[:, :, 0], plane[:h])
        cb = plane[h:h + h // 4].reshape(h // 2, w // 2)
        assert np.array_equal(picture[::2, 0::2, 1], cb)


def test_decoder_bgr_matches_ffmpegs_conversion(encoded):
    data, recon, _ = encoded
    w, h = 176, 144
    ref = np.frombuffer(ffmpeg_raw(["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{w}x{h}", "-i", str(recon)],
                                   "bgr24"), np.uint8).reshape(-1, h, w, 3)
    with kzplaysdk.Decoder(w, h, format="bgr", deblock=False) as dec:
        pictures = [dec.decode(f) for f in kzplaysdk.split_frames(data)]
    for picture, want in zip(pictures, ref):
        diff = np.abs(picture.astype(int) - want.astype(int))
        assert diff.mean() < 4.0 and np.percentile(diff, 99) <= 16


def test_decoder_refuses_what_is_not_a_frame():
    with kzplaysdk.Decoder(176, 144) as dec:
        with pytest.raises(ValueError):
            dec.decode(b"\x01\x02")
        with pytest.raises(ValueError):
            dec.decode(bytes([0xFD, 0xFF, 0x03, 0x00]) + bytes(8))  # says 262140 bytes
    with pytest.raises(ValueError):
        kzplaysdk.Decoder(170, 144)
