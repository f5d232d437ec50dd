"""The review page in chromium, on a generated archive whose pictures tell their time."""
from __future__ import annotations

import json
import subprocess

import numpy as np
import pytest

from web_archive import FPS, frame_at_levels
from web_service import Server, browse, make_archive, needs, needs_browser

pytestmark = pytest.mark.services
FRAME_MS = 1000 // FPS


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    needs()
    needs_browser()
    directory = tmp_path_factory.mktemp("web")
    made = make_archive(directory)
    server = Server(made["db"], directory / "cache")
    try:
        yield server, made, directory
    finally:
        server.stop()


@pytest.fixture(scope="module")
def spans(site):
    """The catalogue's own timeline of each camera (wall-clock ms)."""
    from kzplaysdk import archive
    from kzplaysdk.web.archive_catalog import _ms
    out = {}
    with archive.open_catalog(site[1]["db"]) as db:
        for camera in site[1]["cameras"]:
            rows = archive.timeline(db, camera)
            out[camera] = {kind: [[_ms(s.start), _ms(s.end)] for s in rows if s.kind == kind]
                           for kind in ("recording", "gap", "damage")}
    return out


def shown_frame(png) -> tuple:
    """(second, frame within it) of the picture in a screenshot of a tile (web_archive's greys)."""
    from PIL import Image
    grey = np.asarray(Image.open(png).convert("L"), dtype=float)
    h, w = grey.shape
    middle = grey[h // 3: 2 * h // 3]
    # The browser shows the full range: grey g was (g - 16) * 255 / 219.
    left, right = (np.median(middle[:, a:b]) * 219 / 255 + 16 for a, b in ((w // 8, 3 * w // 8), (5 * w // 8, 7 * w // 8)))
    return frame_at_levels(left, right)


def expected_frame(offset_ms: int) -> tuple:
    n = offset_ms // FRAME_MS
    return (n // FPS) % 28, n % FPS


def test_page_lists_the_cameras(site, tmp_path):
    assert browse(site[0].url, "cameras", tmp_path)["cameras"] == sorted(site[1]["cameras"])


def test_timeline_gaps_are_the_catalogues(site, spans, tmp_path):
    first, last = spans["cam0"]["recording"][0][0], spans["cam0"]["recording"][-1][1]
    drawn = browse(site[0].url, "gaps", tmp_path, f"{first - 10000},{last + 10000}")
    assert {d["camera"] for d in drawn} == set(spans)
    for line in drawn:
        truth = spans[line["camera"]]["gap"]
        assert sorted(line["gaps"]) == sorted(truth)
        assert truth, "the archive has a gap between its recordings"
        v0, v1 = line["view"]
        columns = set()
        for a, b in truth:
            x0 = (a - v0) / (v1 - v0) * line["width"]
            x1 = (b - v0) / (v1 - v0) * line["width"]
            columns |= set(range(int(np.ceil(max(0, x0))), int(min(line["width"], x1))))
        red = set(line["red"])
        # Red where the catalogue has a gap, and nowhere else (a column's edge may go either way;
        # the play position is a white line).
        assert columns
        assert len(columns - red - {min(columns), max(columns)}) <= 1
        assert len(red - columns) <= 2 * len(truth)


def test_timeline_damage_is_the_catalogues(site, spans, tmp_path):
    first, last = spans["cam0"]["recording"][0][0], spans["cam0"]["recording"][-1][1]
    drawn = {d["camera"]: d for d in browse(site[0].url, "gaps", tmp_path, f"{first - 10000},{last + 10000}")}
    damaged = [c for c in spans if spans[c]["damage"]]
    assert damaged == ["cam3"]  # as web_archive made it
    for camera, line in drawn.items():
        assert sorted(line["damaged"]) == sorted(spans[camera]["damage"])
        v0, v1 = line["view"]
        columns = {int((a - v0) / (v1 - v0) * line["width"]) for a, _ in spans[camera]["damage"]}
        assert all(any(abs(x - c) <= 1 for x in line["orange"]) for c in columns)
        assert bool(line["orange"]) == bool(columns)


@pytest.mark.parametrize("second,frame", [(3, 13), (7, 0), (10, 24)])
def test_click_at_a_moment_shows_its_picture(site, spans, tmp_path, second, frame):
    start = spans["cam0"]["recording"][0][0]
    wall = start + (second * FPS + frame) * FRAME_MS + FRAME_MS // 2
    seen = browse(site[0].url, "click", tmp_path, str(wall))
    assert abs(seen["clock"][1] - wall) <= FRAME_MS
    assert shown_frame(seen["shots"][0]) == (second, frame)


def test_current_time_advances_while_playing(site, spans, tmp_path):
    start = spans["cam1"]["recording"][0][0]
    seen = browse(site[0].url, "playing", tmp_path, str(start + 2000))
    assert seen["after"] > seen["before"] + 1


def test_2x2_shows_four_cameras_at_one_moment(site, spans, tmp_path):
    second = spans["cam0"]["recording"][1]
    wall = second[0] + (5 * FPS + 7) * FRAME_MS + FRAME_MS // 2
    seen = browse(site[0].url, "grid", tmp_path, str(wall))
    assert sorted(seen["cameras"]) == sorted(site[1]["cameras"])
    assert not any(seen["none"])
    assert max(seen["times"]) - min(seen["times"]) <= FRAME_MS
    assert [shown_frame(p) for p in seen["shots"]] == [(5, 7)] * 4


def test_2x2_says_no_recording_in_a_gap(site, spans, tmp_path):
    a, b = spans["cam0"]["gap"][0]
    seen = browse(site[0].url, "grid", tmp_path, str((a + b) // 2))
    assert all(seen["none"])


def test_an_exported_range_downloads(site, spans, tmp_path):
    start = spans["cam2"]["recording"][0][0]
    got = browse(site[0].url, "export", tmp_path, f"{start + 2000},{start + 4000}")
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames:format=duration", "-of", "json", got["file"]],
        capture_output=True, text=True, check=True, timeout=60).stdout)
    assert int(probe["streams"][0]["nb_read_frames"]) == 2 * FPS
    assert float(probe["format"]["duration"]) == pytest.approx(2.0, abs=2 / FPS)


def test_typed_date_time_frame_step_and_speed(site, spans, tmp_path):
    start = spans["cam0"]["recording"][1][0]
    seen = browse(site[0].url, "controls", tmp_path, str(start + 4000))
    assert shown_frame(seen["typed"]) == (4, 0)
    assert shown_frame(seen["stepped"]) == (4, 1)
    assert abs(seen["steppedAt"] - (start + 4000 + FRAME_MS)) <= 2
    assert seen["rate"] == 2


@pytest.mark.parametrize("where,found", [("inside", True), ("gap", False)])
def test_thumbnails_come_from_the_catalogue(site, spans, where, found):
    import urllib.error
    import urllib.request
    at = spans["cam1"]["recording"][0][0] + 1000 if where == "inside" else sum(spans["cam1"]["gap"][0]) // 2
    try:
        with urllib.request.urlopen(f"{site[0].url}api/cameras/cam1/thumbnail?t={at}", timeout=30) as r:
            status, body = r.status, r.read()
    except urllib.error.HTTPError as e:
        status, body = e.code, b""
    assert (status == 200) == found
    if found:
        from io import BytesIO

        from PIL import Image
        assert Image.open(BytesIO(body)).size[0] <= 320
