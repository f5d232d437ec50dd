"""The recorder's clock (KZ_SYSTEMTIME, local time without a zone) as naive datetimes."""
from __future__ import annotations

import datetime as _dt
from typing import Optional

from ._abi import SystemTime


def to_datetime(st: SystemTime, known: bool = True) -> Optional[_dt.datetime]:
    """None when unknown or impossible (a damaged clock is no reason to fail)."""
    if not known or not st.wYear:
        return None
    try:
        return _dt.datetime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds * 1000)
    except ValueError:
        return None


def from_datetime(when: _dt.datetime) -> SystemTime:
    if when.tzinfo is not None:
        raise ValueError("the recorder's clock has no zone: give a naive datetime in its local time")
    return SystemTime(when.year, when.month, (when.weekday() + 1) % 7, when.day, when.hour, when.minute,
                      when.second, when.microsecond // 1000)
