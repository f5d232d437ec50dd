"""The review page's HTTP side: the page and its libraries, the JSON API, HLS and exports."""
from __future__ import annotations

import asyncio
import logging
import os
import re
from typing import Dict, Optional

from aiohttp import web

from .cache import DiskCache
from .catalog_view import CatalogView, Recording
from .exports import Exports, TooManyJobs
from .playlist import media_playlist
from .security import token_middleware
from .segments import Segments

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static")
# The npm files the page uses, by the name it asks for.
LIBRARIES = {"lib/hls.min.js": os.path.join(HERE, "node_modules", "hls.js", "dist", "hls.min.js")}
_TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
          ".svg": "image/svg+xml"}
DAY_MS = 86400000
log = logging.getLogger("kzplaysdk.web")


def static_files() -> Dict[str, str]:
    """Every file the server may send, by URL name: fixed when the server starts, so a request
    can only pick among them and never names a path."""
    files = {}
    for root, _, names in os.walk(STATIC):
        for name in names:
            full = os.path.join(root, name)
            files[os.path.relpath(full, STATIC).replace(os.sep, "/")] = full
    files.update({k: v for k, v in LIBRARIES.items() if os.path.isfile(v)})
    return files


def _int(request: web.Request, name: str, default: Optional[int] = None) -> int:
    value = request.query.get(name)
    if value is None:
        if default is None:
            raise web.HTTPBadRequest(text=f"{name} is needed")
        return default
    try:
        return int(value)
    except ValueError:
        raise web.HTTPBadRequest(text=f"{name} must be a number") from None


class Review:
    def __init__(self, catalog: CatalogView, cache_dir: str, cache_bytes: int, workers: int) -> None:
        self.catalog = catalog
        self.files = static_files()
        self.segments = Segments(DiskCache(os.path.join(cache_dir, "segments"), cache_bytes), workers)
        self.exports = Exports(catalog, os.path.join(cache_dir, "exports"))

    def _camera(self, request: web.Request) -> str:
        camera = request.match_info["camera"]
        if camera not in {c.id for c in self.catalog.cameras()}:
            raise web.HTTPNotFound()
        return camera

    def _recording(self, request: web.Request) -> Recording:
        rec = self.catalog.recording(int(request.match_info["rec"]))
        if rec is None:
            raise web.HTTPNotFound()
        return rec

    # ---- the page -------------------------------------------------------------------------

    async def index(self, request: web.Request) -> web.StreamResponse:
        return web.FileResponse(self.files["index.html"], headers={"Content-Type": "text/html"})

    async def static(self, request: web.Request) -> web.StreamResponse:
        path = self.files.get(request.match_info["name"])
        if path is None:
            raise web.HTTPNotFound()
        kind = _TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        return web.FileResponse(path, headers={"Content-Type": kind})

    # ---- JSON -----------------------------------------------------------------------------

    async def cameras(self, request: web.Request) -> web.Response:
        out = []
        for c in self.catalog.cameras():
            recs = self.catalog.recordings(c.id)
            out.append({"id": c.id, "name": c.name, "days": self.catalog.days(c.id),
                        "start": recs[0].start if recs else None, "end": recs[-1].end if recs else None})
        return web.json_response(out)

    async def timeline(self, request: web.Request) -> web.Response:
        camera = self._camera(request)
        start = _int(request, "from")
        end = _int(request, "to", start + DAY_MS)
        recorded, gaps, damaged = self.catalog.spans(camera, start, end)
        return web.json_response({"recorded": recorded, "gaps": [list(g) for g in gaps],
                                  "damaged": [list(d) for d in damaged]})

    async def activity(self, request: web.Request) -> web.Response:
        camera = self._camera(request)
        start = _int(request, "from")
        return web.json_response(self.catalog.activity(camera, start, _int(request, "to", start + DAY_MS)))

    async def thumbnail(self, request: web.Request) -> web.Response:
        camera = self._camera(request)
        at = _int(request, "t")
        data = await asyncio.get_running_loop().run_in_executor(self.segments.pool, self.catalog.thumbnail,
                                                                camera, at)
        if data is None:
            raise web.HTTPNotFound()
        kind = "image/webp" if data[:4] == b"RIFF" else "image/jpeg"
        return web.Response(body=data, content_type=kind, headers={"Cache-Control": "max-age=3600"})

    async def play(self, request: web.Request) -> web.Response:
        """Which recording plays the camera's moment t, and where in it."""
        camera = self._camera(request)
        at = _int(request, "t")
        rec = self.catalog.at(camera, at)
        if rec is None:
            return web.json_response({"recording": None})
        return web.json_response({"recording": rec.id, "start": rec.start, "end": rec.end, "offset": at - rec.start,
                                  "playlist": f"hls/{rec.id}/index.m3u8", "sound": rec.has_sound})

    # ---- video ----------------------------------------------------------------------------

    async def playlist(self, request: web.Request) -> web.Response:
        rec = self._recording(request)
        shape = await self.segments.layout(rec)
        return web.Response(text=media_playlist(shape), content_type="application/vnd.apple.mpegurl")

    async def init_segment(self, request: web.Request) -> web.Response:
        rec = self._recording(request)
        return web.Response(body=await self.segments.init(rec), content_type="video/mp4")

    async def media_segment(self, request: web.Request) -> web.Response:
        rec = self._recording(request)
        index = int(request.match_info["n"])
        shape = await self.segments.layout(rec)
        if index >= len(shape.groups):
            raise web.HTTPNotFound()
        return web.Response(body=await self.segments.media(rec, index), content_type="video/iso.segment")

    # ---- exports --------------------------------------------------------------------------

    async def export_start(self, request: web.Request) -> web.Response:
        try:
            body = await request.json()
            camera, start, end = str(body["camera"]), int(body["from"]), int(body["to"])
        except (ValueError, KeyError, TypeError):
            raise web.HTTPBadRequest(text="camera, from and to are needed") from None
        if camera not in {c.id for c in self.catalog.cameras()} or end <= start:
            raise web.HTTPBadRequest(text="no such camera or an empty range")
        if not self.catalog.recordings(camera, start, end):
            raise web.HTTPNotFound(text="nothing recorded in that range")
        try:
            job = self.exports.start(camera, start, end)
        except TooManyJobs as e:
            raise web.HTTPTooManyRequests(text=str(e)) from None
        return web.json_response({"id": job.id})

    def _job(self, request: web.Request):
        job = self.exports.get(request.match_info["job"])
        if job is None:
            raise web.HTTPNotFound()
        return job

    async def export_state(self, request: web.Request) -> web.Response:
        job = self._job(request)
        return web.json_response({"progress": job.progress, "done": job.done, "error": job.error})

    async def export_file(self, request: web.Request) -> web.StreamResponse:
        job = self._job(request)
        if not job.done or job.error:
            raise web.HTTPNotFound()
        name = re.sub(r"[^A-Za-z0-9_.-]", "_", f"{job.camera}-{job.start}-{job.end}.mp4")  # a safe header value
        return web.FileResponse(job.path, headers={"Content-Type": "video/mp4",
                                                   "Content-Disposition": f'attachment; filename="{name}"'})


def make_app(catalog: CatalogView, cache_dir: str, token: Optional[str] = None,
             cache_bytes: int = 2 << 30, workers: int = 4) -> web.Application:
    review = Review(catalog, cache_dir, cache_bytes, workers)
    app = web.Application(middlewares=[token_middleware(token)] if token else [])
    app["review"] = review
    r = app.router
    r.add_get("/", review.index)
    r.add_get("/static/{name:[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*}", review.static)
    r.add_get("/api/cameras", review.cameras)
    r.add_get("/api/cameras/{camera}/timeline", review.timeline)
    r.add_get("/api/cameras/{camera}/activity", review.activity)
    r.add_get("/api/cameras/{camera}/thumbnail", review.thumbnail)
    r.add_get("/api/cameras/{camera}/play", review.play)
    r.add_get("/hls/{rec:[0-9]{1,9}}/index.m3u8", review.playlist)
    r.add_get("/hls/{rec:[0-9]{1,9}}/init.mp4", review.init_segment)
    r.add_get("/hls/{rec:[0-9]{1,9}}/{n:[0-9]{1,6}}.m4s", review.media_segment)
    r.add_post("/api/exports", review.export_start)
    r.add_get("/api/exports/{job:[0-9a-f]{32}}", review.export_state)
    r.add_get("/api/exports/{job:[0-9a-f]{32}}/clip.mp4", review.export_file)
    return app
