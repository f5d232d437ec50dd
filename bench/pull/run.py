#!/usr/bin/python3
"""The pull API's benchmark table, every figure a ratio to a peer in the same run.

    bench/pull/run.py [--dir DIR] [--minutes N] [--runs N] [--build BUILD] [--threads 2,4,8]

Makes (once, in DIR) the noisy 704x576 recording and its MPEG-4 Part 2 twin with
bench/common/make_noisy_recording.sh, then times whole processes, alternating
the commands of each comparison run by run, and prints medians of wall time:
reading every packet against cat, the standalone decoder, kzplay export --y4m
against both and against ffmpeg on the twin, one thread against N.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def wall(cmd):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        subprocess.run(cmd, stdout=null, stderr=subprocess.DEVNULL, check=True, shell=isinstance(cmd, str))
    return time.perf_counter() - start


def compare(runs, commands):
    """Median wall seconds of each command, the commands taken in turn each run."""
    times = {name: [] for name in commands}
    for name, cmd in commands.items():  # warm-up: the page cache, the CPU clocks
        wall(cmd)
    for _ in range(runs):
        for name, cmd in commands.items():
            times[name].append(wall(cmd))
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", default="/tmp/kz-bench-pull")
    ap.add_argument("--minutes", type=int, default=10)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--threads", default="2,4,8")
    a = ap.parse_args()
    rec, twin, frames = (os.path.join(a.dir, n) for n in ("noisy.qfr", "noisy.m4v", "noisy.kz"))
    if not all(os.path.exists(p) for p in (rec, twin, frames)):
        subprocess.run([os.path.join(ROOT, "bench/common/make_noisy_recording.sh"), a.dir, "--minutes",
                        str(a.minutes), "--build", a.build], check=True)
    pull = os.path.join(a.build, "bench/pull/pull_bench")
    kzplay = os.path.join(a.build, "tools/kzplay/kzplay")

    def export(n):
        return [kzplay, "export", rec, "--y4m=-", "--threads", str(n)]

    def ffmpeg(n):
        return ["ffmpeg", "-v", "error", "-threads", str(n), "-i", twin, "-f", "yuv4mpegpipe", "-"]

    rows = []
    m = compare(a.runs, {"cat": ["cat", rec], "read": [pull, "read", rec]})
    rows.append(("open and read every packet / cat of the file", m["cat"] / m["read"], m["read"], m["cat"]))
    m = compare(a.runs, {"decoder": [pull, "frames", frames, "704", "576"], "export": export(1),
                         "ffmpeg": ffmpeg(1)})
    rows.append(("export --y4m, 1 thread / standalone decoder", m["decoder"] / m["export"], m["export"], m["decoder"]))
    rows.append(("export --y4m, 1 thread / ffmpeg -threads 1", m["ffmpeg"] / m["export"], m["export"], m["ffmpeg"]))
    one = m["export"]
    for n in (int(x) for x in a.threads.split(",")):
        m = compare(a.runs, {"one": export(1), "export": export(n), "ffmpeg": ffmpeg(n)})
        rows.append((f"export --threads {n} / 1 thread (goal {0.8 * n:.1f})", m["one"] / m["export"], m["export"],
                     m["one"]))
        rows.append((f"export --threads {n} / ffmpeg -threads {n}", m["ffmpeg"] / m["export"], m["export"],
                     m["ffmpeg"]))
    print(f"{'speed ratio (higher: we are faster)':58} {'ratio':>6} {'ours s':>8} {'peer s':>8}")
    for name, ratio, ours, peer in rows:
        print(f"{name:58} {ratio:6.2f} {ours:8.2f} {peer:8.2f}")


if __name__ == "__main__":
    sys.exit(main())
