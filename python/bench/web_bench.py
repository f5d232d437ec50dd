#!/usr/bin/env python3
"""The review page's figures, on a generated archive:

  click   time from a click on the timeline to the first picture of that moment in chromium,
          median of N random clicks, cold (a new server cache) and warm (the same clicks again)
  speed   transcoding of one recording against real time (seconds of video per second), one thread
  serve   how many cameras one server keeps up with at 1x: that many HTTP clients on loopback,
          each fetching its own camera's segments at the rate they play (cold cache), a segment
          late when it arrives after its play time

    python3 python/bench/web_bench.py [--clicks 20] [--seconds 60] [--cameras 16] [--only click,speed,serve]

Needs the native build, python3-aiohttp, python3-av, chromium and npm ci (for click)."""
from __future__ import annotations

import argparse
import concurrent.futures
import datetime as _dt
import http.client
import random
import statistics
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
import conftest  # noqa: E402  (the build's paths and the library)
import web_archive  # noqa: E402
from web_service import Server, browse  # noqa: E402

DAY = _dt.datetime(2026, 5, 4, 10, 0, 0)


def make(directory: Path, cameras: int, seconds: int) -> str:
    from kzplaysdk import archive
    root = directory / "root"
    for c in range(cameras):
        folder = root / f"cam{c}"
        folder.mkdir(parents=True)
        web_archive.write(folder, conftest.KZENC, conftest.KZREC, "a", c, DAY, seconds)
    db = str(directory / "catalog.db")
    with archive.open_catalog(db) as catalog:
        archive.scan(str(root), catalog, progress=False, executors=archive.Executors(jobs=1))
    return db


def bench_click(db: str, directory: Path, clicks: int, seconds: int) -> None:
    start = int((DAY - _dt.datetime(1970, 1, 1)).total_seconds() * 1000)
    rng = random.Random(30)
    walls = ",".join(str(start + rng.randrange(500, seconds * 1000 - 1500)) for _ in range(clicks))
    server = Server(db, directory / "cache-click")
    try:
        cold = browse(server.url, "clicks", directory / "shots", walls)["took"]
        warm = browse(server.url, "clicks", directory / "shots", walls)["took"]
    finally:
        server.stop()
    print(f"click to first picture: cold median {statistics.median(cold):.0f} ms (max {max(cold):.0f}), "
          f"warm median {statistics.median(warm):.0f} ms (max {max(warm):.0f}), {clicks} clicks")


def bench_speed(db: str) -> None:
    from kzplaysdk.web import transcode
    from kzplaysdk.web.archive_catalog import ArchiveCatalog
    rec = ArchiveCatalog(db).recordings("cam0")[0]
    shape = transcode.layout(rec.path)
    began = time.perf_counter()
    for group in shape.groups:
        transcode.encode_group(rec.path, group)
    took = time.perf_counter() - began
    media = (shape.groups[-1].end_ms - shape.groups[0].start_ms) / 1000
    print(f"transcoding: {media:.0f} s of {shape.width}x{shape.height} video with sound in {took:.2f} s, "
          f"{media / took:.1f}x real time on one thread")


def _viewer(url: str, rec_id: int, count: int, group_ms: int, late: list, lead_ms: int) -> None:
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
    began = time.monotonic()
    try:
        connection.request("GET", f"/hls/{rec_id}/init.mp4")
        connection.getresponse().read()
        for n in range(count):
            due = began + (n * group_ms + lead_ms) / 1000  # when the player needs it
            ask = due - 2 * group_ms / 1000  # a player asks a little ahead
            pause = ask - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            connection.request("GET", f"/hls/{rec_id}/{n}.m4s")
            connection.getresponse().read()
            if time.monotonic() > due:
                late.append(n)
    finally:
        connection.close()


def bench_serve(db: str, directory: Path, cameras: int, seconds: int) -> None:
    from kzplaysdk.web.archive_catalog import ArchiveCatalog
    catalog = ArchiveCatalog(db)
    ids = [catalog.recordings(c.id)[0].id for c in catalog.cameras()]
    best, n, late = 0, 1, []
    while n <= min(cameras, len(ids)):
        server = Server(db, directory / f"cache-serve-{n}")
        late: list = []
        try:
            with concurrent.futures.ThreadPoolExecutor(n) as pool:
                jobs = [pool.submit(_viewer, server.url, rec, seconds, 1000, late, 2000) for rec in ids[:n]]
                for job in jobs:
                    job.result()
        finally:
            server.stop()
        print(f"  {n} cameras at 1x: {len(late)} of {n * seconds} segments late")
        if late:
            break
        best, n = n, n * 2
    print(f"cameras served at 1x by one server (cold cache): {best}" + ("" if late else " (all that were asked)"))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=60, help="length of each generated recording")
    parser.add_argument("--cameras", type=int, default=16)
    parser.add_argument("--only", default="click,speed,serve")
    args = parser.parse_args()
    chosen = set(args.only.split(","))
    directory = Path(tempfile.mkdtemp(prefix="web-bench-"))
    db = make(directory, args.cameras if "serve" in chosen else 1, args.seconds)
    if "speed" in chosen:
        bench_speed(db)
    if "click" in chosen:
        bench_click(db, directory, args.clicks, args.seconds)
    if "serve" in chosen:
        bench_serve(db, directory, args.cameras, args.seconds)
    print(f"(archive and caches in {directory})")
    return 0


if __name__ == "__main__":
    threading.current_thread().name = "web_bench"
    sys.exit(main())
