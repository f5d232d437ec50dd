"""The review page's test service: a generated archive, its catalogue, the server, the browser driver."""
from __future__ import annotations

import json
import os
import re
import selectors
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, List, Optional

from conftest import BUILD, KZENC, KZREC, ROOT, need, need_program
import web_archive

DRIVER = Path(__file__).with_name("web_browser.js")
NODE_MODULES = ROOT / "python" / "kzplaysdk" / "web" / "node_modules"
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
WAIT = 30.0


def needs() -> None:
    for module, package in (("aiohttp", "python3-aiohttp"), ("av", "python3-av")):
        try:
            __import__(module)
            found = True
        except ImportError:
            found = False
        need(found, f"Python's {module}", package)
    need(KZENC.exists(), "kzenc", "the native build")


def needs_browser() -> None:
    need_program("node", "nodejs")
    need(os.path.exists(CHROMIUM), CHROMIUM, "chromium")
    need((NODE_MODULES / "playwright-core").is_dir(), "playwright-core", "npm ci (scripts/install-deps.sh)")
    need((NODE_MODULES / "hls.js").is_dir(), "hls.js", "npm ci (scripts/install-deps.sh)")


def make_archive(directory: Path) -> Dict[str, object]:
    """The recordings under directory/root, catalogued by the archive's scan into directory/catalog.db."""
    from kzplaysdk import archive
    root = directory / "root"
    cameras = web_archive.archive(root, KZENC, KZREC)
    db = str(directory / "catalog.db")
    with archive.open_catalog(db) as catalog:
        # In this process: forking a pool from a test process that has threads can hang.
        archive.scan(str(root), catalog, progress=False, executors=archive.Executors(jobs=1))
    return {"db": db, "cameras": cameras, "root": root}


class Server:
    """``python3 -m kzplaysdk serve`` on 127.0.0.1 and a port of the system's choosing."""

    def __init__(self, catalog: str, cache: Path, *options: str, env: Optional[dict] = None) -> None:
        self.log = cache / "server.log"
        cache.mkdir(parents=True, exist_ok=True)
        environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"), **(env or {}))
        self._err = open(self.log, "w")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "kzplaysdk", "serve", catalog, "--host", "127.0.0.1", "--port", "0", "--cache",
             str(cache), "--verbose", *options], stdout=subprocess.PIPE, stderr=self._err, text=True, env=environment)
        self.url = self._address()

    def _address(self) -> str:
        chooser = selectors.DefaultSelector()
        chooser.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if chooser.select(timeout=deadline - time.monotonic()):
                line = self.process.stdout.readline()
                m = re.search(r"serving (http://\S+?/)", line)
                if m:
                    return m.group(1)
                if not line:
                    break
        self.stop()
        raise RuntimeError(f"the server did not start: {self.log.read_text()}")

    def opened(self) -> List[str]:
        """The recordings the server has opened so far, from its log."""
        return re.findall(r"^kzplaysdk\.web: open (.*)$", self.log.read_text(), re.M)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()
        self._err.close()


def browse(url: str, scenario: str, out: Path, arg: str = "") -> dict:
    """Runs one of web_browser.js's scenarios in chromium; its findings."""
    out.mkdir(parents=True, exist_ok=True)
    run = subprocess.run(["node", str(DRIVER), url, scenario, str(out), arg], capture_output=True, text=True,
                         timeout=180, env=dict(os.environ, CHROMIUM=CHROMIUM))
    lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
    assert lines, f"the driver said nothing: {run.stderr[-2000:]}"
    found = json.loads(lines[-1])
    assert found["ok"], found.get("error")
    assert not found["errors"], found["errors"]
    return found["result"]


__all__ = ["BUILD", "Server", "browse", "make_archive", "needs", "needs_browser"]
