#!/usr/bin/env python3
"""Drift between the cameras of a kzplay grid over a long playback.

Writes four recordings of the same length with start times a little apart,
plays them side by side in one kzplay window (on the X display in DISPLAY)
and asks for the ports' positions (key i) every half second. The spread is
the largest difference between the recorded wall-clock times of the pictures
the cameras show at one moment (each camera's start time plus its play
time), over the cameras whose recording covers that moment. Prints the
median and the largest spread, and how many samples exceeded one frame.

usage: grid_drift.py KZPLAY KZREC [--minutes M] [--speed S]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

FRAME_MS = 40
STARTS = ["10:24:00.000", "10:24:01.000", "10:24:02.520", "10:24:03.040"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kzplay")
    ap.add_argument("kzrec")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--speed", type=float, default=1)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="grid_drift.")
    frames = int(a.minutes * 60000 / FRAME_MS)
    files = []
    for i, start in enumerate(STARTS):
        path = os.path.join(work, "cam%d.kz" % (i + 1))
        subprocess.run([a.kzrec, "write", "qfr1801-file", path, "--frames", str(frames), "--gop", "25",
                        "--osd", "none", "--audio-every", "0", "--start", "2007-05-12T" + start], check=True,
                       stdout=subprocess.DEVNULL)
        files.append(path)
    out = open(os.path.join(work, "out.txt"), "w+")
    p = subprocess.Popen([a.kzplay, "play", "--no-sound", "--osd=off", "--speed=%g" % a.speed] + files, stdout=out,
                         stderr=subprocess.DEVNULL)
    window = ""
    for _ in range(200):
        r = subprocess.run(["xdotool", "search", "--name", "kzplay - 4 cameras"], capture_output=True, text=True)
        window = r.stdout.split("\n")[0]
        if window:
            break
        time.sleep(0.1)
    if not window:
        sys.exit("no kzplay window")
    spreads = []
    span = None
    while p.poll() is None:
        subprocess.run(["xdotool", "key", "--window", window, "i"], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        out.seek(0)
        blocks = out.read().split("end\n")
        if len(blocks) < 2:
            continue
        last = blocks[-2]
        status = re.search(r"status time=(\d+) span=(\d+) paused=(\d)", last)
        if not status:
            continue
        now, span, paused = int(status.group(1)), int(status.group(2)), int(status.group(3))
        ats = []
        for m in re.finditer(r"camera \d+ play=\d+ frame=\d+ at=(\d+) offset=(\d+)", last):
            at, offset = int(m.group(1)), int(m.group(2))
            if offset <= now < offset + frames * FRAME_MS - FRAME_MS:
                ats.append(at)
        if len(ats) >= 2 and not paused:
            spreads.append(max(ats) - min(ats))
        if paused or now >= span - 2 * FRAME_MS:
            break
    subprocess.run(["xdotool", "key", "--window", window, "q"], stderr=subprocess.DEVNULL)
    p.wait(timeout=30)
    if not spreads:
        sys.exit("no samples")
    over = sum(1 for s in spreads if s > FRAME_MS)
    print("speed %gx, %.1f minutes, %d samples: spread median %d ms, max %d ms, %d samples above %d ms" %
          (a.speed, a.minutes, len(spreads), statistics.median(spreads), max(spreads), over, FRAME_MS))


if __name__ == "__main__":
    main()
