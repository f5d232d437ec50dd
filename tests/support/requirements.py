"""What a Python test needs from outside the project (a program, a module, a display): without it the test skips on
a developer's machine, and fails in CI (CI=true), whose install step provides all of it, naming the Debian package
to install. The pytest suite (python/tests/conftest.py) and the unittest scripts under wine use it."""
import os
import shutil


def in_ci() -> bool:
    return os.environ.get("CI") in ("true", "1")


def need(available: bool, what: str, package: str, *, skip, fail) -> None:
    """skip and fail are the test framework's: each takes the message and does not return."""
    if available:
        return
    missing = f"{what} is missing (Debian package {package})"
    if in_ci():
        fail(f"{missing}; under CI=true that fails the test")
    skip(missing)


def have_program(program: str) -> bool:
    return shutil.which(program) is not None
