"""Motion in a recording, and a strip of thumbnails of its key frames.

Run it cell by cell in a notebook or as a script:

    python3 python/examples/motion_and_thumbnails.py REC [--out strip.png]

Without a recording at hand, `kzrec write qfr1801-file demo.rec --frames 250 --encoded`
(from the project's build) writes one with a moving box.
"""
# %% Open the recording and look at what it holds
import argparse
import sys

import numpy as np

import kzplaysdk

parser = argparse.ArgumentParser()
parser.add_argument("recording")
parser.add_argument("--out", default="strip.png")
parser.add_argument("--threshold", type=float, default=4.0, help="mean luma change that counts as motion")
args = parser.parse_args(sys.argv[1:])

rec = kzplaysdk.open(args.recording)
info = rec.info  # the figures from the index: nothing is decoded for them
print(rec, "starts", info.wall_clock_start, "with", info.key_frame_count, "key frames")

# %% Motion: the mean absolute change of luma between consecutive frames
previous = None
motion = []
for frame in rec.frames(format="gray", threads=4):  # the luma plane, key-frame groups on four threads
    luma = frame.to_ndarray().astype(np.int16)
    if previous is not None:
        change = float(np.abs(luma - previous).mean())
        motion.append((frame.number, frame.pts, change))
    previous = luma

moving = [m for m in motion if m[2] >= args.threshold]
print(f"{len(moving)} of {len(motion)} frames changed by {args.threshold} or more")
if motion:
    number, time_ms, change = max(motion, key=lambda m: m[2])
    print(f"most motion at frame {number} ({time_ms / 1000:.2f} s): {change:.1f}")

# %% Where does it move? The bounding box of the changed pixels at the busiest frame
if motion:
    before = rec.frame_at(max(0, time_ms - 40), format="gray").to_ndarray().astype(np.int16)
    after = rec.frame_at(time_ms, format="gray").to_ndarray().astype(np.int16)
    rows, cols = np.nonzero(np.abs(after - before) > 24)
    if rows.size:
        print(f"changed area: x {cols.min()}..{cols.max()}, y {rows.min()}..{rows.max()}")

# %% A thumbnail strip of the key frames (OpenCV, when python3-opencv is installed)
try:
    import cv2
except ImportError:
    cv2 = None
if cv2 is None:
    print("python3-opencv is not installed: no thumbnail strip")
else:
    tiles = []
    for key in rec.key_frames[:8]:
        frame = rec.frame_at(key.pts, format="bgr24")  # a seek, then one decode
        tile = cv2.resize(frame.to_ndarray(), (176, 176 * frame.height // frame.width), interpolation=cv2.INTER_AREA)
        cv2.putText(tile, f"{frame.time:.1f}s", (4, 16), cv2.FONT_HERSHEY_SIMPLEX, 0.45, (255, 255, 255), 1)
        tiles.append(tile)
    if tiles:
        cv2.imwrite(args.out, np.hstack(tiles))
        print("wrote", args.out)

rec.close()
