"""Segments of a catalogued recording: from the disk cache, or transcoded once however many ask."""
from __future__ import annotations

import asyncio
import concurrent.futures
import logging
import os
from typing import Dict, Tuple

from . import transcode
from .cache import DiskCache
from .catalog_view import Recording

log = logging.getLogger("kzplaysdk.web")


class Segments:
    def __init__(self, cache: DiskCache, workers: int) -> None:
        self.cache = cache
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers, thread_name_prefix="transcode")
        self._running: Dict[str, asyncio.Future] = {}

    @staticmethod
    def _source(rec: Recording) -> Tuple[str, int, int]:
        st = os.stat(rec.path)
        return rec.path, st.st_size, st.st_mtime_ns

    async def layout(self, rec: Recording) -> transcode.Layout:
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(self.pool, self._layout, rec)

    def _layout(self, rec: Recording) -> transcode.Layout:
        log.info("open %s", rec.path)
        return transcode.layout(rec.path)

    async def init(self, rec: Recording) -> bytes:
        return (await self._pair(rec, 0))[0]

    async def media(self, rec: Recording, index: int) -> bytes:
        return (await self._pair(rec, index))[1]

    async def _pair(self, rec: Recording, index: int) -> Tuple[bytes, bytes]:
        source = await asyncio.get_running_loop().run_in_executor(self.pool, self._source, rec)
        init_key, media_key = DiskCache.key(*source, "init"), DiskCache.key(*source, index)
        loop = asyncio.get_running_loop()
        init, media = await loop.run_in_executor(None, self.cache.get, init_key), None
        if init is not None:
            media = await loop.run_in_executor(None, self.cache.get, media_key)
        if init is not None and media is not None:
            return init, media
        running = self._running.get(media_key)
        if running is None:
            running = loop.run_in_executor(self.pool, self._make, rec, index, init_key, media_key)
            self._running[media_key] = running
            running.add_done_callback(lambda _: self._running.pop(media_key, None))
        return await asyncio.shield(running)

    def _make(self, rec: Recording, index: int, init_key: str, media_key: str) -> Tuple[bytes, bytes]:
        shape = self._layout(rec)
        init, media = transcode.encode_group(rec.path, shape.groups[index])
        self.cache.put(init_key, init)
        self.cache.put(media_key, media)
        return init, media
