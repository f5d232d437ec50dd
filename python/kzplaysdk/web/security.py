"""Who may ask: anyone on loopback; beyond it, only with the token."""
from __future__ import annotations

import hmac
import ipaddress
import os
import secrets
from typing import Optional

from aiohttp import web

TOKEN_ENV = "KZPLAYSDK_WEB_TOKEN"
COOKIE = "kz_token"


def is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def token_for(host: str, required: bool = False) -> Optional[str]:
    """None on loopback (unless required); else the environment's token, or a new one."""
    if is_loopback(host) and not required:
        return None
    return os.environ.get(TOKEN_ENV) or secrets.token_urlsafe(24)


def token_middleware(token: str):
    """401 without the token: ``Authorization: Bearer T``, ``?token=T`` (which sets a cookie, so
    that the page's own requests carry it) or the cookie."""

    def offered(request: web.Request) -> Optional[str]:
        header = request.headers.get("Authorization", "")
        if header.startswith("Bearer "):
            return header[7:]
        return request.query.get("token") or request.cookies.get(COOKIE)

    @web.middleware
    async def check(request: web.Request, handler):
        given = offered(request)
        if given is None or not hmac.compare_digest(given.encode(), token.encode()):
            return web.json_response({"error": "a token is needed"}, status=401)
        response = await handler(request)
        if request.query.get("token"):
            response.set_cookie(COOKIE, token, httponly=True, samesite="Strict")
        return response

    return check
