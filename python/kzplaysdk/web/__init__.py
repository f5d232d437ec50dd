"""kzplaysdk.web: a review page for a catalogued archive, served over HTTP.

    python3 -m kzplaysdk serve CATALOG [--host H] [--port P]

The server is aiohttp (Debian's python3-aiohttp): one package from the distribution with its
own event loop, static files and streaming responses, where FastAPI would need uvicorn,
starlette and pydantic beside it, and none of its typing features are used here. Transcoding
runs on a thread pool (PyAV and the library release the interpreter while they work), so one
process serves the page, the API and the segments.

Video reaches the browser as H.264 in fragmented MP4, one segment per key-frame group,
transcoded on first request and cached on disk; hls.js plays the HLS playlist through Media
Source Extensions. Only recordings the catalogue lists are opened, and no part of a URL ever
becomes a file path."""
from .archive_catalog import ArchiveCatalog
from .catalog_view import CatalogView
from .server import make_app

__all__ = ["ArchiveCatalog", "CatalogView", "make_app"]
