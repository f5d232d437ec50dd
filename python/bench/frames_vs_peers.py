#!/usr/bin/python3
"""kzplaysdk's frames against its peers on the same noisy 704x576 recording, every figure a ratio.

    python3 python/bench/frames_vs_peers.py [--dir DIR] [--minutes N] [--runs N] [--build BUILD] [--threads 4]

Makes (once, in DIR: the same files bench/pull/run.py uses) the recording and
its MPEG-4 Part 2 twin with bench/common/make_noisy_recording.sh, then runs
the contenders of each comparison in turn, run by run, and prints medians:

  - frames(format="yuv420p") and ("yuyv422") against `kzplay export --y4m`
    (goal: at least 0.9x);
  - frames(format="rgb24"), and decode() then to_ndarray("rgb24") as PyAV
    users write it, against PyAV decoding the twin with to_ndarray("rgb24")
    (Debian's python3-av; goal: at least 1.2x);
  - frames(threads=N) against one thread (goal: at least 3x for 4).

One thread means one: PyAV's decoder is set to a single thread, and kzplay
export gets --threads 1 where it takes it.
"""
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))


def kzplay_export(kzplay: str, rec: str) -> int:
    cmd = [kzplay, "export", rec, "--y4m=/dev/null"]
    if "--threads" in subprocess.run([kzplay, "export", "--help"], capture_output=True, text=True).stdout:
        cmd += ["--threads", "1"]
    # kzplay says how many frames it decoded on its last line: "kzplay: N frames decoded, ..."
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stderr
    return int(out.split("kzplay: ")[-1].split()[0])


def ours(rec: str, fmt: str, threads: int = 1) -> int:
    import kzplaysdk
    with kzplaysdk.open(rec) as container:
        return sum(1 for frame in container.frames(format=fmt, threads=threads) if frame.to_ndarray() is not None)


def ours_pyav_style(rec: str) -> int:
    import kzplaysdk
    with kzplaysdk.open(rec) as container:
        return sum(1 for frame in container.decode(video=0) if frame.to_ndarray("rgb24") is not None)


def pyav(twin: str) -> int:
    import av
    with av.open(twin) as container:
        stream = container.streams.video[0]
        stream.thread_type = "NONE"
        stream.codec_context.thread_count = 1
        return sum(1 for frame in container.decode(stream) if frame.to_ndarray(format="rgb24") is not None)


def compare(runs: int, contenders: dict) -> dict:
    """Median frames a second of each contender, taken in turn each run after a warm-up of each."""
    rates = {name: [] for name in contenders}
    for run in range(runs + 1):
        for name, work in contenders.items():
            start = time.perf_counter()
            frames = work()
            rate = frames / (time.perf_counter() - start)
            if run:
                rates[name].append(rate)
    return {name: statistics.median(r) for name, r in rates.items()}


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dir", default="/tmp/kz-bench-pull")
    ap.add_argument("--minutes", type=int, default=10)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=str(ROOT / "build" / "native"))
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    os.environ.setdefault("KZPLAYSDK_LIBRARY", os.path.join(a.build, "src", "api", "libKZPlaySDK.so"))
    rec, twin = os.path.join(a.dir, "noisy.qfr"), os.path.join(a.dir, "noisy.m4v")
    if not (os.path.exists(rec) and os.path.exists(twin)):
        subprocess.run([str(ROOT / "bench" / "common" / "make_noisy_recording.sh"), a.dir, "--minutes",
                        str(a.minutes), "--build", a.build], check=True)
    kzplay = os.path.join(a.build, "tools", "kzplay", "kzplay")

    rows = []
    m = compare(a.runs, {"export": lambda: kzplay_export(kzplay, rec), "yuv420p": lambda: ours(rec, "yuv420p"),
                         "yuyv422": lambda: ours(rec, "yuyv422")})
    for fmt in ("yuv420p", "yuyv422"):
        rows.append((f'frames(format="{fmt}") / kzplay export --y4m', m[fmt], m["export"], 0.9))
    try:
        import av  # noqa: F401
        m = compare(a.runs, {"pyav": lambda: pyav(twin), "rgb24": lambda: ours(rec, "rgb24"),
                             "late": lambda: ours_pyav_style(rec)})
        rows.append(('frames(format="rgb24") / PyAV to_ndarray("rgb24") on the twin', m["rgb24"], m["pyav"], 1.2))
        rows.append(('decode() + to_ndarray("rgb24") / PyAV on the twin', m["late"], m["pyav"], 1.2))
    except ImportError:
        print("PyAV is not installed (Debian package python3-av): no rgb24 comparison", file=sys.stderr)
    for fmt in ("yuv420p", "rgb24"):
        m = compare(a.runs, {"one": lambda: ours(rec, fmt), "many": lambda: ours(rec, fmt, a.threads)})
        rows.append((f'frames(format="{fmt}", threads={a.threads}) / 1 thread', m["many"], m["one"],
                     3.0 if a.threads == 4 else 0.75 * a.threads))

    print(f"{os.path.basename(rec)}: median of {a.runs} runs, frames a second")
    print(f"{'ratio (higher: kzplaysdk is faster)':62} {'ratio':>6} {'goal':>5} {'ours/s':>8} {'peer/s':>8}")
    for name, us, peer, goal in rows:
        print(f"{name:62} {us / peer:6.2f} {goal:5.2f} {us:8.1f} {peer:8.1f}")


if __name__ == "__main__":
    main()
