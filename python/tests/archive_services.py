"""Real services on loopback for the catalogue's tests: a Dask cluster and a PostgreSQL server.

Each is started by the test session, waited for with a bound, and stopped by its process id."""
from __future__ import annotations

import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path
from typing import List, Optional


def _wait_for(check, what: str, bound: float = 60.0) -> None:
    deadline = time.monotonic() + bound
    while not check():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} not ready after {bound:.0f} s")
        time.sleep(0.1)


def _stop_group(proc: subprocess.Popen) -> None:
    """Stops a process we started in a session of its own, and whatever it started."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(timeout=30)


class DaskCluster:
    """``dask scheduler`` and two ``dask worker`` processes of ``nworkers`` processes each."""

    def __init__(self, directory: Path, env: dict, workers: int = 2, nworkers: int = 2) -> None:
        self.scheduler_file = str(directory / "scheduler.json")
        self.env = env
        self.processes: List[subprocess.Popen] = []
        self.expected = workers * nworkers
        log = open(directory / "dask.log", "w")
        self.log = log
        try:
            self._start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                         "--scheduler-file", self.scheduler_file])
            _wait_for(lambda: os.path.exists(self.scheduler_file), "the Dask scheduler")
            for _ in range(workers):
                self._start(["dask", "worker", "--scheduler-file", self.scheduler_file, "--host", "127.0.0.1",
                             "--nworkers", str(nworkers), "--nthreads", "1", "--no-dashboard",
                             "--local-directory", str(directory)])
            from distributed import Client
            with Client(scheduler_file=self.scheduler_file, timeout=60) as client:
                client.wait_for_workers(self.expected, timeout=120)
        except BaseException:
            self.stop()
            raise

    def _start(self, command: List[str]) -> None:
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                               start_new_session=True))

    def worker_pids(self) -> List[int]:
        from distributed import Client
        with Client(scheduler_file=self.scheduler_file, timeout=60) as client:
            return sorted(client.run(os.getpid).values())

    def stop(self) -> None:
        for proc in reversed(self.processes):
            _stop_group(proc)
        self.log.close()


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def postgres_bin() -> Optional[str]:
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if found:
        return os.path.dirname(found[-1])
    initdb = shutil.which("initdb")
    return os.path.dirname(initdb) if initdb else None


def _unprivileged_user() -> str:
    """nobody, or a system user made for the tests where there is none."""
    for name in ("nobody", "kzarchive-test"):
        try:
            pwd.getpwnam(name)
            return name
        except KeyError:
            pass
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "kzarchive-test"],
                   check=True, capture_output=True, timeout=60)
    return "kzarchive-test"


class PostgresServer:
    """initdb in a temporary folder, the server on 127.0.0.1 on a free port; as an unprivileged user when the
    tests run as root (PostgreSQL refuses root)."""

    def __init__(self, bindir: str) -> None:
        self.dir = Path(tempfile.mkdtemp(prefix="kz-pg-"))
        self.port = free_port()
        self.pid: Optional[int] = None
        user = None
        if os.geteuid() == 0:
            user = _unprivileged_user()
            os.chown(self.dir, pwd.getpwnam(user).pw_uid, pwd.getpwnam(user).pw_gid)
        self.prefix = ["runuser", "-u", user, "--"] if user else []
        data = self.dir / "data"
        try:
            self._run([f"{bindir}/initdb", "-D", str(data), "-U", "postgres", "--auth=trust", "-E", "UTF8"])
            self._run([f"{bindir}/pg_ctl", "-D", str(data), "-l", str(self.dir / "server.log"), "-w", "-t", "60",
                       "-o", f"-h 127.0.0.1 -p {self.port} -k {self.dir}", "start"])
            self.pid = int((data / "postmaster.pid").read_text().split()[0])
        except BaseException:
            self.stop()
            raise
        self.url = f"postgresql://postgres@127.0.0.1:{self.port}/postgres"

    def _run(self, command: List[str]) -> None:
        subprocess.run([*self.prefix, *command], check=True, capture_output=True, timeout=120, cwd=self.dir)

    def reset(self) -> None:
        import psycopg
        with psycopg.connect(self.url, autocommit=True) as c:
            c.execute("DROP SCHEMA public CASCADE")
            c.execute("CREATE SCHEMA public")

    def stop(self) -> None:
        if self.pid is not None:
            os.kill(self.pid, signal.SIGTERM)  # a smart shutdown of the postmaster we started

            def gone() -> bool:
                try:
                    os.kill(self.pid, 0)
                    return False
                except ProcessLookupError:
                    return True
            _wait_for(gone, "PostgreSQL's shutdown", 60)
            self.pid = None
        shutil.rmtree(self.dir, ignore_errors=True)
