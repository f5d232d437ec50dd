#!/usr/bin/python3
"""The archive catalogue's scan rates, every figure a ratio.

    python3 python/bench/archive_bench.py [--dir DIR] [--recordings N] [--seconds S] [--minutes M] [--runs N]
                                          [--build BUILD] [--skip-dask] [--skip-big]

Makes (once, in DIR) an archive of N kzrec recordings of S seconds (352x288,
coded pictures, 4 cameras), then scans it into a fresh SQLite catalogue with
thumbnails every 10 s and activity on:

  - one process (the reference), a process pool of 2, 4 and 8, and a Dask
    cluster on loopback of 2 workers x 4 processes: recordings per second,
    each as a ratio to one process;
  - one long recording (bench/common/make_noisy_recording.sh, M minutes of
    704x576, about 1 GB at the default) scanned by one task against `cat` of
    the file (the read alone): the scan decodes key frames only.

Each figure is the median of --runs runs.
"""
from __future__ import annotations

import argparse
import datetime as dt
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "python" / "tests"))  # the loopback Dask cluster the tests start


def make_archive(directory: Path, build: Path, count: int, seconds: int) -> Path:
    root = directory / f"archive-{count}x{seconds}"
    if (root / ".complete").exists():
        return root
    kzrec = build / "tools" / "recwriter" / "kzrec"
    start = dt.datetime(2007, 5, 12, 10, 0, 0)
    for i in range(count):
        camera = root / f"cam{i % 4}"
        camera.mkdir(parents=True, exist_ok=True)
        at = start + dt.timedelta(seconds=seconds * (i // 4))
        subprocess.run([str(kzrec), "write", "qfr1801-file", str(camera / f"rec{i:05d}.kz"), "--encoded", "--gop",
                        "25", "--osd", "none", "--width", "352", "--height", "288", "--frames", str(25 * seconds),
                        "--start", at.isoformat(timespec="milliseconds")], check=True, capture_output=True)
    (root / ".complete").write_text("")
    return root


def timed_scan(root: Path, **executor) -> float:
    from kzplaysdk import archive
    with tempfile.TemporaryDirectory() as d:
        with archive.open_catalog(os.path.join(d, "catalog.db")) as catalog:
            begun = time.perf_counter()
            archive.scan(str(root), catalog, executors=archive.Executors(**executor), progress=False)
            return time.perf_counter() - begun


def median(runs: int, fn) -> float:
    return statistics.median(fn() for _ in range(runs))


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dir", default=str(ROOT / "build" / "bench-data"))
    ap.add_argument("--recordings", type=int, default=200)
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--minutes", type=int, default=12)  # about 1 GB
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=str(ROOT / "build" / "native"))
    ap.add_argument("--skip-dask", action="store_true")
    ap.add_argument("--skip-big", action="store_true")
    a = ap.parse_args()
    build = Path(a.build)
    os.environ.setdefault("KZPLAYSDK_LIBRARY", str(build / "src" / "api" / "libKZPlaySDK.so"))
    directory = Path(a.dir)
    directory.mkdir(parents=True, exist_ok=True)
    root = make_archive(directory, build, a.recordings, a.seconds)
    n = a.recordings
    one = median(a.runs, lambda: timed_scan(root, jobs=1))
    print(f"archive: {n} recordings of {a.seconds} s; one process: {n / one:.1f} recordings/s (reference)")
    for jobs in (2, 4, 8):
        t = median(a.runs, lambda: timed_scan(root, jobs=jobs))
        print(f"pool of {jobs}: {n / t:.1f} recordings/s = {one / t:.2f}x one process")
    if not a.skip_dask:
        from archive_services import DaskCluster
        with tempfile.TemporaryDirectory() as d:
            env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
            cluster = DaskCluster(Path(d), env, workers=2, nworkers=4)
            try:
                t = median(a.runs, lambda: timed_scan(root, scheduler_file=cluster.scheduler_file))
            finally:
                cluster.stop()
        print(f"Dask 2 workers x 4 processes: {n / t:.1f} recordings/s = {one / t:.2f}x one process")
    if not a.skip_big:
        big = directory / "noisy.qfr"
        if not big.exists():
            subprocess.run([str(ROOT / "bench" / "common" / "make_noisy_recording.sh"), str(directory), "--minutes",
                            str(a.minutes), "--build", str(build)], check=True)
        single = directory / "big-archive"
        single.mkdir(exist_ok=True)
        link = single / "noisy.qfr"
        if not link.exists():
            link.symlink_to(big)
        size = big.stat().st_size

        def cat() -> float:
            begun = time.perf_counter()
            # Through a pipe: cat straight to /dev/null may copy nothing at all.
            subprocess.run(f"cat '{big}' | wc -c", shell=True, stdout=subprocess.DEVNULL, check=True)
            return time.perf_counter() - begun
        c = median(a.runs, cat)
        t = median(a.runs, lambda: timed_scan(single, jobs=1))
        print(f"one recording of {size / 1e9:.2f} GB: scan {t:.2f} s, cat {c:.2f} s: the scan takes {t / c:.1f}x "
              f"cat's time ({size / t / 1e6:.0f} MB/s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
