"""python3 -m kzplaysdk serve CATALOG [--host H] [--port P] [--cache DIR] [--cache-mb N]"""
from __future__ import annotations

import argparse
import asyncio
import logging
import os
import sys
import tempfile
from typing import List, Optional

from aiohttp import web

from ..archive import CatalogError
from .archive_catalog import ArchiveCatalog
from .security import TOKEN_ENV, token_for
from .server import make_app


async def _run(app: web.Application, host: str, port: int, token: Optional[str]) -> None:
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, host, port)
    await site.start()
    bound = site._server.sockets[0].getsockname()[1]  # the port the system gave for --port 0
    shown = f"[{host}]" if ":" in host else host
    address = f"http://{shown}:{bound}/"
    if token:
        print(f"serving {address}?token={token}", flush=True)
        print(f"(the token is shown once; set {TOKEN_ENV} to choose it)", flush=True)
    else:
        print(f"serving {address}", flush=True)
    try:
        await asyncio.Event().wait()
    finally:
        await runner.cleanup()


def main(argv: Optional[List[str]] = None) -> int:
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv[:1] == ["serve"]:
        argv = argv[1:]
    parser = argparse.ArgumentParser(prog="python -m kzplaysdk serve", description="The archive's review page.")
    parser.add_argument("catalog", help="the archive's catalogue: a SQLite file or postgresql://...")
    parser.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1; others need a token)")
    parser.add_argument("--port", type=int, default=8030)
    parser.add_argument("--cache", help="directory for segments and exports (default: a temporary one)")
    parser.add_argument("--cache-mb", type=int, default=2048, help="size bound of the segment cache")
    parser.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--require-token", action="store_true",
                        help="ask for the token on loopback too (a reverse proxy on the same machine)")
    parser.add_argument("--verbose", action="store_true", help="log each recording opened")
    args = parser.parse_args(argv)
    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING, format="%(name)s: %(message)s")
    try:
        catalog = ArchiveCatalog(args.catalog)
    except (OSError, ValueError, KeyError, CatalogError) as e:
        print(f"kzplaysdk serve: {args.catalog}: {e}", file=sys.stderr)
        return 1
    cache = args.cache or tempfile.mkdtemp(prefix="kzplaysdk-web-")
    token = token_for(args.host, args.require_token)
    app = make_app(catalog, cache, token, args.cache_mb << 20, args.workers)
    try:
        asyncio.run(_run(app, args.host, args.port, token))
    except KeyboardInterrupt:
        pass
    return 0
