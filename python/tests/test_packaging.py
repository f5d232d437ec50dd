"""The package installs offline, as a copy and editable."""
from __future__ import annotations

import os
import subprocess
import sys

import pytest

from conftest import LIBRARY, ROOT, need


@pytest.mark.parametrize("editable", [False, True])
def test_pip_installs_offline(tmp_path, editable, qfr):
    venv = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], capture_output=True)
    need(made.returncode == 0, "the venv module (python3 -m venv failed)", "python3-venv")
    python = venv / "bin" / "python"
    source = tmp_path / "src"
    # A copy of the package, so that the build leaves the checkout alone.
    subprocess.run(["cp", "-r", str(ROOT / "python"), str(source)], check=True)
    args = [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q"]
    r = subprocess.run(args + (["-e", str(source)] if editable else [str(source)]), capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    env = dict(os.environ, KZPLAYSDK_LIBRARY=str(LIBRARY))
    env.pop("PYTHONPATH", None)
    r = subprocess.run([str(venv / "bin" / "kzplaysdk"), "frames", qfr.path, "--end", "80"], capture_output=True,
                       text=True, env=env, cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0].startswith("0\t0\tkey")
    where = subprocess.run([str(python), "-c", "import kzplaysdk; print(kzplaysdk.__file__)"], capture_output=True,
                           text=True, env=env, cwd=str(tmp_path)).stdout
    assert where.startswith(str(source) if editable else str(venv))
