#!/usr/bin/python3
"""A directory served over HTTP on 127.0.0.1, range requests answered
(aiohttp's static route), for the plugin's tests of network sources.

Usage: range_server.py DIR PORT_FILE. It listens on a free port and then
writes the port to PORT_FILE (whole, by a rename); it serves until it is
stopped by a signal."""
import asyncio
import os
import sys

from aiohttp import web


async def serve(root: str, port_file: str) -> None:
    app = web.Application()
    app.router.add_static("/", root)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = runner.addresses[0][1]
    with open(port_file + ".part", "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(port_file + ".part", port_file)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1], sys.argv[2]))
