"""HLS VOD playlists: one fMP4 segment per key-frame group of a recording."""
from __future__ import annotations

from .transcode import Layout


def media_playlist(shape: Layout) -> str:
    longest = max((g.end_ms - g.start_ms for g in shape.groups), default=1000)
    lines = ["#EXTM3U", "#EXT-X-VERSION:7", f"#EXT-X-TARGETDURATION:{max(1, -(-longest // 1000))}",
             "#EXT-X-PLAYLIST-TYPE:VOD", "#EXT-X-INDEPENDENT-SEGMENTS", '#EXT-X-MAP:URI="init.mp4"']
    for g in shape.groups:
        lines += [f"#EXTINF:{(g.end_ms - g.start_ms) / 1000:.3f},", f"{g.index}.m4s"]
    lines.append("#EXT-X-ENDLIST")
    return "\n".join(lines) + "\n"
