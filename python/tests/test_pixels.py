"""Pictures against ffmpeg: its reading of the player's export, its colour conversion, its MPEG-4 decoder."""
from __future__ import annotations

import subprocess

import numpy as np
import pytest

import kzplaysdk
from conftest import KZENC, KZPLAY, need_program, write_recording


@pytest.fixture(scope="module", autouse=True)
def ffmpeg():
    """Before the module's other fixtures, which run ffmpeg too."""
    need_program("ffmpeg", "ffmpeg")


def ffmpeg_raw(args, pix_fmt: str, data: bytes = None) -> bytes:
    return subprocess.run(["ffmpeg", "-v", "error", *args, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                          input=data, check=True, capture_output=True).stdout


@pytest.fixture(scope="module", params=["qfr1801-file", "palor-file", "r520-file"])
def exported(request, recordings, tmp_path_factory):
    """A recording and kzplay's Y4M of the player's pictures of it (full range 4:2:0)."""
    truth = recordings[request.param]
    y4m = tmp_path_factory.mktemp("y4m") / "all.y4m"
    subprocess.run([str(KZPLAY), "export", truth.path, f"--y4m={y4m}"], check=True, capture_output=True)
    return truth, y4m


def test_yuv420p_is_the_players_picture(exported):
    truth, y4m = exported
    with kzplaysdk.open(truth.path) as container:
        frames = [f.to_ndarray() for f in container.frames(format="yuv420p")]
    ref = np.frombuffer(ffmpeg_raw(["-i", str(y4m)], "yuv420p"), np.uint8).reshape(
        -1, truth.height * 3 // 2, truth.width)
    assert len(frames) == len(truth.frames)
    # An export that plays a player port ends a frame or two before the last, whose time
    # the port counts as its end; one on the pull API has them all.
    assert len(frames) - 2 <= len(ref) <= len(frames)
    for number, (got, want) in enumerate(zip(frames, ref)):
        assert np.array_equal(got, want), number


def test_the_players_text_is_in_the_picture(with_text, tmp_path):
    y4m = tmp_path / "osd.y4m"
    subprocess.run([str(KZPLAY), "export", with_text.path, f"--y4m={y4m}"], check=True, capture_output=True)
    ref = np.frombuffer(ffmpeg_raw(["-i", str(y4m)], "gray"), np.uint8).reshape(-1, with_text.height,
                                                                                with_text.width)
    with kzplaysdk.open(with_text.path) as container:
        frames = [f.to_ndarray() for f in container.frames(format="gray", threads=2)]
    assert len(frames) - 2 <= len(ref) <= len(frames)
    for number, (got, want) in enumerate(zip(frames, ref)):
        assert np.array_equal(got, want), number


# ffmpeg's full-range BT.601 with each chroma sample used for its two pixels, as the library converts.
_FULL_RANGE = "scale=in_range=full:out_range=full:flags=neighbor+accurate_rnd+full_chroma_int"


@pytest.mark.parametrize("fmt", ["rgb24", "bgr24", "bgra", "gray", "yuv420p"])
def test_conversions_are_ffmpegs(qfr, fmt):
    with kzplaysdk.open(qfr.path) as container:
        yuyv = [f.to_ndarray() for f in container.frames(format="yuyv422")]
        ours = [f.to_ndarray() for f in container.frames(format=fmt)]
    size = f"{qfr.width}x{qfr.height}"
    raw = b"".join(p.tobytes() for p in yuyv)
    ffmpeg_fmt = "bgra" if fmt == "bgra" else fmt
    ref = np.frombuffer(ffmpeg_raw(["-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size, "-color_range", "pc",
                                    "-i", "-", "-vf", _FULL_RANGE], ffmpeg_fmt, raw), np.uint8)
    got = np.concatenate([p.reshape(-1) for p in ours])
    if fmt == "yuv420p":
        # 4:2:2 to 4:2:0: the mean of the two rows' chroma, which ffmpeg rounds and the player floors.
        assert np.abs(got.astype(int) - ref).max() <= 1
    else:
        assert np.array_equal(got, ref)


@pytest.fixture(scope="module")
def coded(tmp_path_factory):
    """ffmpeg's test pattern with sensor noise, coded by the project's encoder, its reconstruction and its
    MPEG-4 Part 2 twin, and the coded frames wrapped into a recording by the writer."""
    d = tmp_path_factory.mktemp("coded")
    w, h = 352, 288
    y4m, frames, recon, twin = d / "src.y4m", d / "frames.bin", d / "recon.yuv", d / "twin.m4v"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={w}x{h}:rate=25,noise=alls=10:allf=t",
                    "-frames:v", "30", "-pix_fmt", "yuv420p", "-y", str(y4m)], check=True)
    subprocess.run([str(KZENC), "-g", "10", "--recon", str(recon), "--m4v", str(twin), str(y4m), str(frames)],
                   check=True, capture_output=True)
    truth = write_recording(d, "qfr1801-file", "coded", "--frames-file", str(frames), "--width", str(w),
                            "--height", str(h), "--osd", "none")
    return truth, recon, twin


def test_decoded_pictures_are_the_encoders_reconstruction(coded):
    truth, recon, _ = coded
    planes = np.frombuffer(recon.read_bytes(), np.uint8).reshape(-1, truth.height * 3 // 2, truth.width)
    with kzplaysdk.open(truth.path, expand_range=False, osd=False) as container:
        frames = [f.to_ndarray() for f in container.decode(video=0, format="yuv420p")]
    assert len(frames) == len(planes)
    for number, (got, want) in enumerate(zip(frames, planes)):
        assert np.array_equal(got, want), number


def test_decoded_pictures_match_ffmpeg_decoding_the_twin(coded):
    truth, _, twin = coded
    ref = np.frombuffer(ffmpeg_raw(["-i", str(twin)], "yuv420p"), np.uint8).reshape(-1, truth.height * 3 // 2,
                                                                                    truth.width)
    with kzplaysdk.open(truth.path, expand_range=False, osd=False) as container:
        frames = [f.to_ndarray() for f in container.frames(format="yuv420p", threads=2)]
    assert len(frames) == len(ref)
    for number, (got, want) in enumerate(zip(frames, ref)):
        mse = np.mean((got.astype(float) - want) ** 2)
        # The inverse transforms round differently; the pictures are the same within that.
        assert mse == 0 or 10 * np.log10(255 ** 2 / mse) > 40, number
