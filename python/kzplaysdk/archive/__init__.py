"""The archive catalogue: every recording under a tree, its camera, gaps, damage, thumbnails and activity.

    from kzplaysdk import archive
    with archive.open_catalog("catalog.db") as db:
        archive.scan("/archive", db)
        for span in archive.timeline(db, "cam1", "2007-05-12T10:00", "2007-05-12T11:00"):
            print(span)
"""
from .database import Catalog, CatalogError, SchemaTooNew, open_catalog
from .executors import Executors
from .export import ExportError, export
from .queries import Camera, Hit, Span, cameras, find, timeline
from .records import Options, Result
from .scan import NoRecordings, ScanReport, scan

__all__ = ["Catalog", "CatalogError", "SchemaTooNew", "open_catalog", "Executors", "export", "ExportError",
           "Camera", "Hit", "Span", "cameras", "find", "timeline", "Options", "Result", "NoRecordings",
           "ScanReport", "scan"]
