"""Interpreter exit with recordings still open, iterations half done and workers busy: clean and prompt."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT

SCRIPTS = {
    "falls off the end": "",
    "sys.exit in a loop": """
        for frame in busy.frames(threads=4):
            if frame.number == 5:
                sys.exit(0)
    """,
    "an exception in a loop": """
        for frame in busy.frames(format="rgb24", threads=4):
            if frame.number == 5:
                raise RuntimeError("the application's own fault")
    """,
    "os._exit in a loop": """
        for frame in busy.frames(threads=4):
            os._exit(0)
    """,
}


def run(script: str, path: str) -> subprocess.CompletedProcess:
    prelude = f"""
        import os, sys, threading
        import kzplaysdk
        path = {path!r}
        kept = [kzplaysdk.open(path) for _ in range(3)]            # never closed
        it = kept[0].frames(threads=4); next(it)                    # workers busy, never closed
        dec = kept[1].decode(video=0); next(dec)                    # half a decode loop
        stream = kzplaysdk.Stream(open(path, "rb").read(4096))      # a stream left open (not of that file)
        busy = kzplaysdk.open(path)
    """
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    code = textwrap.dedent(prelude) + textwrap.dedent(script)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    from conftest import write_recording
    return write_recording(tmp_path_factory.mktemp("exit"), "qfr1801-file", "exit", "--frames", "300", "--gop",
                           "25", "--width", "352", "--height", "288").path


@pytest.mark.parametrize("how", sorted(SCRIPTS))
def test_exit_with_recordings_open(recording, how):
    r = run(SCRIPTS[how], recording)
    if how == "an exception in a loop":
        assert r.returncode == 1 and r.stderr.rstrip().endswith("RuntimeError: the application's own fault")
        assert "Exception ignored" not in r.stderr and "Fatal" not in r.stderr
    else:
        assert r.returncode == 0 and r.stderr == ""


def test_ctrl_c_at_the_top_level(recording):
    """An uncaught KeyboardInterrupt ends the process as SIGINT does, with nothing else said."""
    r = run("""
        import _thread
        threading.Timer(0.05, _thread.interrupt_main).start()
        while True:
            for frame in busy.frames(format="rgb24", threads=4):
                pass
    """, recording)
    assert r.returncode == -signal.SIGINT
    assert r.stderr.rstrip().endswith("KeyboardInterrupt")
    assert "Exception ignored" not in r.stderr and "Fatal" not in r.stderr
