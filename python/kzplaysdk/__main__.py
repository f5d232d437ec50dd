"""python -m kzplaysdk info|frames|thumb FILE, catalog ..., serve CATALOG"""
from __future__ import annotations

import argparse
import json
import os
import sys
from typing import List, Optional

from . import open as open_recording
from .errors import KZPlayError
from .records import as_json


def _write_image(path: str, frame) -> None:
    try:
        frame.to_image().save(path)
        return
    except ImportError:
        pass
    # No Pillow: a binary PPM needs nothing.
    rgb = frame.to_ndarray("rgb24")
    root, _ = os.path.splitext(path)
    with open(root + ".ppm", "wb") as f:
        f.write(b"P6 %d %d 255\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes())


def main(argv: Optional[List[str]] = None) -> int:
    if (sys.argv[1:] if argv is None else argv)[:1] == ["serve"]: from .web.cli import main as serve; return serve(argv)  # noqa: E701,E702
    parser = argparse.ArgumentParser(prog="python -m kzplaysdk", description="Recorder recordings from Python.")
    sub = parser.add_subparsers(dest="command", required=True)
    from .archive.cli import register; register(sub, argv)  # noqa: E702 - catalog ... runs and exits here
    p = sub.add_parser("info", help="the figures, key frames and damage as JSON")
    p.add_argument("file")
    p = sub.add_parser("frames", help="one line per frame: number, time, key; --out DIR writes pictures")
    p.add_argument("file")
    p.add_argument("--start", type=int, help="ms, included")
    p.add_argument("--end", type=int, help="ms, not included (as kzplay's --to)")
    p.add_argument("--every", type=int, default=1)
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--out")
    # Listed here; run above, before this parser, with its own options (serve --help).
    sub.add_parser("serve", help="the archive's review page over HTTP (serve CATALOG; serve --help)")
    p = sub.add_parser("thumb", help="the picture at a time as an image file")
    p.add_argument("file")
    p.add_argument("--time", type=int, default=0, help="ms from the start (default 0)")
    p.add_argument("--out", default="thumb.png")
    args = parser.parse_args(argv)
    try:
        with open_recording(args.file) as rec:
            if args.command == "info":
                doc = as_json(rec.info)
                doc["key_frames"] = [as_json(k) for k in rec.key_frames]
                doc["damage"] = [as_json(d) for d in rec.damage]
                doc["gaps"] = [as_json(g) for g in rec.gaps]
                json.dump(doc, sys.stdout, indent=2)
                sys.stdout.write("\n")
            elif args.command == "frames":
                if args.out:
                    os.makedirs(args.out, exist_ok=True)
                # Without pictures to write, the smallest layout.
                fmt = "rgb24" if args.out else "gray"
                for frame in rec.frames(args.start, args.end, format=fmt, every=args.every, threads=args.threads):
                    print(f"{frame.number}\t{frame.pts}\t{'key' if frame.key_frame else '-'}")
                    if args.out:
                        _write_image(os.path.join(args.out, f"{frame.number:06d}.png"), frame)
            else:
                _write_image(args.out, rec.frame_at(args.time))
    except BrokenPipeError:
        return 0
    except (OSError, KZPlayError, ValueError) as e:
        print(f"kzplaysdk: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
