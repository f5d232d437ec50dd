"""The ctypes structures are the header's: every size and field offset as the C compiler lays them out."""
from __future__ import annotations

import ctypes
import subprocess

import pytest

from conftest import INCLUDE, need_program
from kzplaysdk import _abi


@pytest.fixture(scope="module", autouse=True)
def compiler():
    need_program("cc", "build-essential")


@pytest.fixture(scope="module")
def c_layout(tmp_path_factory):
    """name -> size, and name.field -> offset, as the compiler sees the header."""
    lines = []
    for name, struct in _abi.STRUCTURES.items():
        lines.append(f'printf("{name} %zu\\n", sizeof({name}));')
        for field, _ in struct._fields_:
            lines.append(f'printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
    d = tmp_path_factory.mktemp("abi")
    source = d / "layout.c"
    source.write_text("#include <stddef.h>\n#include <stdio.h>\n#include \"KZPlaySDK.h\"\n"
                      "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", f"-I{INCLUDE}", str(source), "-o", str(d / "layout")],
                   check=True)
    out = subprocess.run([str(d / "layout")], check=True, capture_output=True, text=True).stdout
    return {k: int(v) for k, v in (line.split() for line in out.splitlines())}


@pytest.mark.parametrize("name", sorted(_abi.STRUCTURES))
def test_structure_matches_the_header(c_layout, name):
    struct = _abi.STRUCTURES[name]
    assert ctypes.sizeof(struct) == c_layout[name]
    for field, _ in struct._fields_:
        assert getattr(struct, field).offset == c_layout[f"{name}.{field}"], field


def test_constants_match_the_header(tmp_path):
    # Each constant is the header's KZ_ name without its prefix.
    names = [n for n in dir(_abi) if n.isupper() and isinstance(getattr(_abi, n), int)]
    source = tmp_path / "constants.c"
    source.write_text("#include <stdio.h>\n#include \"KZPlaySDK.h\"\nint main(void) {\n" +
                      "\n".join(f'printf("{n} %d\\n", (int)KZ_{n});' for n in names) + "\nreturn 0;\n}\n")
    subprocess.run(["cc", f"-I{INCLUDE}", str(source), "-o", str(tmp_path / "constants")], check=True)
    out = subprocess.run([str(tmp_path / "constants")], check=True, capture_output=True, text=True).stdout
    got = {k: int(v) for k, v in (line.split() for line in out.splitlines())}
    assert got == {n: getattr(_abi, n) for n in names}
