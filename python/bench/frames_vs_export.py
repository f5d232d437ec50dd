"""Frames per second of Recording.frames() against `kzplay export --y4m` on the same recording.

    python3 python/bench/frames_vs_export.py [--width 704 --height 576 --frames 750 --runs 5]

Writes a recording with the project's writer, then alternates the runs of
both so that a machine's load falls on each alike; prints medians and ratios.
"""
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
BUILD = Path(os.environ.get("KZ_BUILD_DIR", ROOT / "build" / "native"))
os.environ.setdefault("KZPLAYSDK_LIBRARY", str(BUILD / "src" / "api" / "libKZPlaySDK.so"))

import kzplaysdk  # noqa: E402


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("--width", type=int, default=704)
    p.add_argument("--height", type=int, default=576)
    p.add_argument("--frames", type=int, default=750)
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as d:
        rec_path, y4m = os.path.join(d, "bench.rec"), os.path.join(d, "out.y4m")
        subprocess.run([str(BUILD / "tools" / "recwriter" / "kzrec"), "write", "qfr1801-file", rec_path, "--frames",
                        str(a.frames), "--gop", "25", "--width", str(a.width), "--height", str(a.height), "--encoded",
                        "--osd", "none"], check=True)
        rates = {"frames(rgb)": [], "frames(yuy2)": [], "kzplay export --y4m": []}
        for _ in range(a.runs):
            for fmt in ("rgb", "yuy2"):
                with kzplaysdk.open(rec_path) as rec:
                    t = time.perf_counter()
                    n = sum(1 for _ in rec.frames(format=fmt))
                    rates[f"frames({fmt})"].append(n / (time.perf_counter() - t))
            t = time.perf_counter()
            out = subprocess.run([str(BUILD / "tools" / "kzplay" / "kzplay"), "export", rec_path, "-y", f"--y4m={y4m}"],
                                 check=True, capture_output=True, text=True).stderr
            n = int(out.split("kzplay: ")[-1].split()[0])
            rates["kzplay export --y4m"].append(n / (time.perf_counter() - t))
    peer = statistics.median(rates["kzplay export --y4m"])
    print(f"{a.width}x{a.height}, {a.frames} frames, median of {a.runs} runs")
    for name, values in rates.items():
        m = statistics.median(values)
        print(f"  {name:22s} {m:8.1f} frames/s   ratio to kzplay export {m / peer:5.2f}")


if __name__ == "__main__":
    main()
