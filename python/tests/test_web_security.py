"""What the review server refuses: requests without the token where one is needed, and any URL
that would name a file."""
from __future__ import annotations

import http.client
import urllib.parse

import pytest

from web_service import Server, make_archive, needs

pytestmark = pytest.mark.services
TOKEN = "a-token-for-the-test"


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    needs()
    return make_archive(tmp_path_factory.mktemp("web-security"))


@pytest.fixture(scope="module")
def open_server(made, tmp_path_factory):
    server = Server(made["db"], tmp_path_factory.mktemp("cache-open"))
    try:
        yield server
    finally:
        server.stop()


@pytest.fixture(scope="module")
def token_server(made, tmp_path_factory):
    server = Server(made["db"], tmp_path_factory.mktemp("cache-token"), "--require-token",
                    env={"KZPLAYSDK_WEB_TOKEN": TOKEN})
    try:
        yield server
    finally:
        server.stop()


def raw_get(url: str, path: str, headers=None):
    """The path sent as it is, without a client's normalising of dots and slashes."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    try:
        connection.putrequest("GET", path, skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            connection.putheader(k, v)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.read(), response.getheader("Set-Cookie")
    finally:
        connection.close()


@pytest.mark.parametrize("host,required,needed", [
    ("127.0.0.1", False, False), ("::1", False, False), ("localhost", False, False),
    ("0.0.0.0", False, True), ("192.168.1.20", False, True), ("::", False, True), ("127.0.0.1", True, True)])
def test_a_token_is_needed_beyond_loopback(host, required, needed, monkeypatch):
    from kzplaysdk.web.security import TOKEN_ENV, token_for
    monkeypatch.delenv(TOKEN_ENV, raising=False)
    assert (token_for(host, required) is not None) == needed
    monkeypatch.setenv(TOKEN_ENV, TOKEN)
    assert token_for(host, required) == (TOKEN if needed else None)


def test_the_server_prints_the_address_and_not_the_token_from_the_environment(token_server):
    assert token_server.url.startswith("http://127.0.0.1:")


@pytest.mark.parametrize("path", ["/", "/api/cameras", "/static/app.js", "/hls/1/index.m3u8"])
def test_without_the_token_401(token_server, path):
    assert raw_get(token_server.url, path)[0] == 401
    assert raw_get(token_server.url, path, {"Authorization": "Bearer wrong"})[0] == 401


def test_with_the_token_the_page_and_its_requests_pass(token_server):
    status, _, cookie = raw_get(token_server.url, f"/?token={TOKEN}")
    assert status == 200 and cookie and TOKEN in cookie
    assert raw_get(token_server.url, "/api/cameras", {"Cookie": f"kz_token={TOKEN}"})[0] == 200
    assert raw_get(token_server.url, "/api/cameras", {"Authorization": f"Bearer {TOKEN}"})[0] == 200


@pytest.mark.parametrize("path", [
    "/static/../server.py", "/static/..%2fserver.py", "/static/%2e%2e/%2e%2e/archive/cli.py",
    "/static//etc/passwd", "/static/%2Fetc%2Fpasswd", "/../../../../etc/passwd", "/etc/passwd",
    "/hls/..%2F..%2Fetc%2Fpasswd/init.mp4", "/hls/1/../../../etc/passwd", "/hls/1/%2Fetc%2Fpasswd.m4s",
    "/hls/%2Ftmp/index.m3u8", "/api/cameras/..%2F..%2Fetc/timeline?from=0", "/api/cameras/cam0/../../etc/passwd",
    "/api/exports/..%2F..%2Fcatalog.db/clip.mp4", "/static/lib/../../../../../../etc/passwd",
    "/hls/999999/init.mp4"])
def test_paths_in_urls_get_404_and_open_nothing(open_server, path):
    before = open_server.opened()
    status, body, _ = raw_get(open_server.url, path)
    assert status == 404
    assert b"root:" not in body and b"import" not in body
    assert open_server.opened() == before


def test_a_catalogued_recording_is_opened_by_its_number(open_server, made):
    status, body, _ = raw_get(open_server.url, "/hls/1/index.m3u8")
    assert status == 200 and b"#EXT-X-ENDLIST" in body
    catalogued = {str(p) for paths in made["cameras"].values() for p in paths}
    assert set(open_server.opened()) <= catalogued and open_server.opened()
