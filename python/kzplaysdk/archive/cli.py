"""python -m kzplaysdk catalog scan|cameras|timeline|find|export"""
from __future__ import annotations

import argparse
import dataclasses
import json
import os
import sys
from typing import Any, List, Optional

from ..errors import KZPlayError
from .database import CatalogError, default_thumb_dir, open_catalog
from .executors import Executors
from .export import ExportError, export
from .queries import cameras, find, timeline
from .records import Options
from .scan import NoRecordings, scan


def register(sub: Any, argv: Optional[List[str]]) -> None:
    """Lists ``catalog`` among the package's commands; when it is the one asked for, runs it and exits."""
    _add_parser(sub)
    words = sys.argv[1:] if argv is None else list(argv)
    if words[:1] == ["catalog"]:
        parser = argparse.ArgumentParser(prog="python -m kzplaysdk")
        _add_parser(parser.add_subparsers(dest="command", required=True))
        sys.exit(run(parser.parse_args(words)))


def _add_parser(sub: Any) -> None:
    p = sub.add_parser("catalog", help="catalogue an archive of recordings and query it")
    p.add_argument("--db", default="catalog.db", help="a SQLite file (default catalog.db) or postgresql://...")
    verbs = p.add_subparsers(dest="verb", required=True)
    s = verbs.add_parser("scan", help="catalogue every recording under ROOT")
    s.add_argument("root")
    s.add_argument("--db", default=argparse.SUPPRESS)
    s.add_argument("--jobs", type=int, help="local worker processes (default: the machine's cores; 1: this process)")
    s.add_argument("--scheduler", help="a Dask scheduler, tcp://host:port")
    s.add_argument("--scheduler-file", help="a Dask scheduler file")
    s.add_argument("--camera-pattern", help="a regular expression over the path below ROOT; its 'camera' group "
                                            "(or first group) names the camera (default: the folder)")
    s.add_argument("--thumb-every", type=int, default=10, help="seconds between thumbnails (0: none)")
    s.add_argument("--thumb-format", choices=("jpeg", "webp"), default="jpeg")
    s.add_argument("--thumb-dir", help="where thumbnails go (default: beside the database)")
    s.add_argument("--gap-ms", type=int, default=1000, help="a clock jump longer than this is a gap")
    s.add_argument("--retries", type=int, default=2)
    c = verbs.add_parser("cameras", help="the cameras and their recorded span")
    c.add_argument("--db", default=argparse.SUPPRESS)
    c.add_argument("--json", action="store_true")
    t = verbs.add_parser("timeline", help="a camera's recordings, gaps and damage")
    t.add_argument("camera")
    t.add_argument("--db", default=argparse.SUPPRESS)
    t.add_argument("--from", dest="start")
    t.add_argument("--to", dest="end")
    t.add_argument("--json", action="store_true")
    f = verbs.add_parser("find", help="which cameras recorded a moment")
    f.add_argument("--db", default=argparse.SUPPRESS)
    f.add_argument("--at", required=True)
    f.add_argument("--json", action="store_true")
    e = verbs.add_parser("export", help="one MP4 of a camera's range")
    e.add_argument("camera")
    e.add_argument("out")
    e.add_argument("--db", default=argparse.SUPPRESS)
    e.add_argument("--from", dest="start", required=True)
    e.add_argument("--to", dest="end", required=True)


def _print(rows: list, as_json: bool) -> None:
    if as_json:
        json.dump([dataclasses.asdict(r) for r in rows], sys.stdout, indent=2)
        sys.stdout.write("\n")
        return
    for r in rows:
        print("\t".join("" if v is None else str(v) for v in dataclasses.astuple(r)))


def run(args: argparse.Namespace) -> int:
    try:
        if args.verb == "scan" and not os.path.isdir(args.root):
            raise NotADirectoryError(f"{args.root}: not a folder")
        with open_catalog(args.db) as db:
            if args.verb == "scan":
                return _scan(args, db)
            if args.verb == "cameras":
                _print(cameras(db), args.json)
            elif args.verb == "timeline":
                _print(timeline(db, args.camera, args.start, args.end), args.json)
            elif args.verb == "find":
                _print(find(db, args.at), args.json)
            else:
                n = export(db, args.camera, args.start, args.end, args.out)
                print(f"{args.out}: {n} frames", file=sys.stderr)
    except (CatalogError, NoRecordings, ExportError, KZPlayError, OSError, ValueError, KeyError) as e:
        print(f"kzplaysdk catalog: {e}", file=sys.stderr)
        return 1
    return 0


def _scan(args: argparse.Namespace, db) -> int:
    thumbs = None if args.thumb_every <= 0 else os.path.abspath(args.thumb_dir or default_thumb_dir(args.db))
    options = Options(thumb_dir=thumbs, thumb_every=max(1, args.thumb_every), thumb_format=args.thumb_format,
                      gap_ms=args.gap_ms)
    executors = Executors(args.jobs, args.scheduler, args.scheduler_file)
    try:
        report = scan(args.root, db, options=options, executors=executors, camera_pattern=args.camera_pattern,
                      retries=args.retries)
    except KeyboardInterrupt:
        print("kzplaysdk catalog: interrupted; what was catalogued is kept, run the scan again to go on",
              file=sys.stderr)
        return 130
    print(f"scanned {report.scanned}, unchanged {report.unchanged}, failed {len(report.failed)}, "
          f"thumbnails missing {len(report.partial)}")
    for path, cause in report.failed:
        print(f"failed: {path}: {cause}", file=sys.stderr)
    for path, cause in report.partial:
        print(f"no thumbnails: {path}: {cause}", file=sys.stderr)
    return 1 if report.failed or report.partial else 0
