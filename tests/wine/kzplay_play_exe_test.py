#!/usr/bin/python3
"""kzplay.exe play under wine: mpv's keys and several cameras in step.

The recordings come from kzrec.exe (also under wine). Keys are typed with
xdotool (XTEST) into the focused window; what the library reports is read
back with the status key (i), and every check polls for the state it wants
with a generous bound.

Usage: kzplay_play_exe_test.py KZPLAY_EXE KZREC_EXE [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import requirements  # noqa: E402  (a missing package skips, or fails under CI=true)

KZPLAY = KZREC = ""
STARTS = ["10:24:00.000", "10:24:02.000", "10:24:03.520", "10:24:05.040"]
OFFSETS = [0, 2000, 3520, 5040]


def wine(exe, *args, cwd, timeout=300):
    return subprocess.run(["wine", exe, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


class Player:
    """One kzplay.exe play with its window; status() asks for what the ports report."""

    def __init__(self, cwd, title, *args):
        self.out = open(os.path.join(cwd, "out-%d.txt" % time.monotonic_ns()), "w+")
        # Windows of earlier players may still be closing: take the new one.
        earlier = set(xdotool("search", "--name", title).split())
        self.process = subprocess.Popen(["wine", KZPLAY, "play", *args], cwd=cwd, stdout=self.out,
                                        stderr=subprocess.DEVNULL)
        self.window = ""
        for _ in range(600):
            found = [w for w in xdotool("search", "--name", title).split() if w not in earlier]
            if found:
                self.window = found[0]
                break
            time.sleep(0.1)

    def close(self):
        if self.process.poll() is None:
            self.key("q")
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.out.close()

    def key(self, key):
        # No window manager: give the window the focus, then type (XTEST).
        xdotool("windowfocus", "--sync", self.window)
        xdotool("key", key)

    def blocks(self):
        self.out.seek(0)
        return self.out.read().split("end\n")[:-1]

    def status(self):
        before = len(self.blocks())
        self.key("i")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and len(self.blocks()) <= before:
            time.sleep(0.05)
        blocks = self.blocks()
        if len(blocks) <= before:
            return None
        text = blocks[-1]
        m = re.search(r"status time=(\d+) span=(\d+) paused=(\d) speed=(\S+) osd=(\S+) solo=(\d+) volume=(\d+) "
                      r"muted=(\d)", text)
        s = {"time": int(m.group(1)), "paused": m.group(3) == "1", "speed": m.group(4), "osd": m.group(5),
             "solo": int(m.group(6)), "muted": m.group(8) == "1", "cameras": []}
        for c in re.finditer(r"camera \d+ play=(\d+) frame=(\d+) at=(\d+) offset=(\d+) shown=(\d) zoom=([0-9.]+) "
                             r"source=(\d+),(\d+),(\d+),(\d+)", text):
            s["cameras"].append({"play": int(c.group(1)), "frame": int(c.group(2)), "at": int(c.group(3)),
                                 "shown": c.group(5) == "1", "zoom": float(c.group(6)),
                                 "source": tuple(int(c.group(i)) for i in range(7, 11))})
        m = re.search(r"^controller (.*)$", text, re.M)
        s["controller"] = m.group(1) if m else ""
        return s

    def wait_for(self, want, seconds=90):
        deadline = time.monotonic() + seconds
        s = None
        while time.monotonic() < deadline:
            s = self.status()
            if s and want(s):
                return s
            time.sleep(0.1)
        raise AssertionError("state not reached; last %s" % s)


class KzplayPlayExe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kzplay_play_exe.")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        requirements.need(bool(os.environ.get("DISPLAY")), "an X display (DISPLAY)", "xvfb", skip=self.skipTest,
                          fail=self.fail)
        requirements.need(requirements.have_program("xdotool"), "xdotool", "xdotool", skip=self.skipTest,
                          fail=self.fail)

    def write(self, name, frames, start, *extra):
        r = wine(KZREC, "write", "qfr1801-file", name, "--frames", str(frames), "--gop", "25", "--osd", "none",
                 "--payload", "8:32", "--start", "2007-05-12T" + start, *extra, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_keys_change_what_the_library_reports(self):
        self.write("long.kz", 37500, "10:24:00.000", "--audio-every", "0")  # 25 minutes
        p = Player(self.dir, "kzplay - long", "--no-sound", "--paused", "--start=12:00", "long.kz")
        try:
            self.assertTrue(p.window, "no kzplay window")
            at = 720000
            s = p.wait_for(lambda s: s["paused"] and s["cameras"][0]["play"] == at)
            frame = s["cameras"][0]["frame"]
            steps = [
                ("Right", lambda s: s["time"] == at + 5000), ("Left", lambda s: s["time"] == at),
                ("Up", lambda s: s["time"] == at + 60000), ("Down", lambda s: s["time"] == at),
                ("Prior", lambda s: s["time"] == at + 600000), ("Next", lambda s: s["time"] == at),
                ("period", lambda s: s["cameras"][0]["frame"] == frame + 1),
                ("comma", lambda s: s["cameras"][0]["frame"] == frame),
                ("bracketright", lambda s: s["speed"] == "2x"), ("bracketleft", lambda s: s["speed"] == "1x"),
                ("bracketleft", lambda s: s["speed"] == "1/2x"), ("BackSpace", lambda s: s["speed"] == "1x"),
                ("o", lambda s: s["osd"] == "always"), ("m", lambda s: s["muted"]),
                ("Home", lambda s: s["time"] == 0 and s["paused"]),
                ("End", lambda s: s["cameras"][0]["frame"] >= 37498),
                ("Home", lambda s: s["time"] == 0), ("space", lambda s: not s["paused"] and s["time"] > 0),
                ("space", lambda s: s["paused"]),
            ]
            for key, want in steps:
                with self.subTest(key=key):
                    p.key(key)
                    p.wait_for(want)
            p.key("s")
            deadline = time.monotonic() + 60
            m = None
            while time.monotonic() < deadline and not m:
                p.out.seek(0)
                m = re.search(r"snapshot (long-10-24-\S+\.png)", p.out.read())
                time.sleep(0.1)
            self.assertIsNotNone(m, "no snapshot")
            with open(os.path.join(self.dir, m.group(1)), "rb") as f:
                self.assertEqual(f.read(4), b"\x89PNG")
            p.key("q")
            p.process.wait(timeout=60)
        finally:
            p.close()

    def test_wheel_zooms_a_drag_pans_and_z_resets(self):
        self.write("plate.kz", 250, "10:24:00.000")
        p = Player(self.dir, "kzplay - plate", "--no-sound", "--paused", "--osd=off", "--timezone=+02:00", "plate.kz")
        try:
            self.assertTrue(p.window, "no kzplay window")
            s = p.wait_for(lambda s: s["paused"] and s["cameras"][0]["source"] == (0, 0, 352, 288))
            # The one camera is named, its clock in the zone given.
            self.assertTrue(s["controller"].startswith("plate.kz  2007-05-12 10:24:00.000+02:00  "), s["controller"])
            xdotool("mousemove", "--window", p.window, "199", "100", "click", "--repeat", "4", "--delay", "50", "4")
            s = p.wait_for(lambda s: abs(s["cameras"][0]["zoom"] - 2) < 1e-3)
            x, y, w, h = s["cameras"][0]["source"]
            self.assertEqual((w, h), (176, 144))
            # The picture's point under the pointer stays under it.
            self.assertAlmostEqual(x + 199.5 * w / 352, 199.5, delta=1)
            self.assertAlmostEqual(y + 100.5 * h / 288, 100.5, delta=1)
            # A drag 50 left and 30 up takes the picture with it: the part
            # shown moves 25 right and 15 down in the picture.
            drag = ["mousemove", "--window", p.window, "260", "150", "mousedown", "1"]
            for i in range(1, 5):
                drag += ["mousemove", "--window", p.window, str(260 - 50 * i // 4), str(150 - 30 * i // 4), "sleep", "0.05"]
            xdotool(*drag, "mouseup", "1")
            p.wait_for(lambda s: s["cameras"][0]["source"] == (x + 25, y + 15, 176, 144))
            p.key("z")
            p.wait_for(lambda s: s["cameras"][0]["zoom"] == 1 and s["cameras"][0]["source"] == (0, 0, 352, 288))
        finally:
            p.close()

    def test_four_cameras_stay_in_step(self):
        # Several ports creating their DirectDraw devices at once, each on its
        # play thread, can hang in wine's wined3d (a play thread waits in
        # SetCooperativeLevel for the command stream); KZ_WINE_GRID=1 runs it.
        if os.environ.get("KZ_WINE_GRID") != "1":
            self.skipTest("several ports' DirectDraw devices can hang wine's wined3d")
        names = []
        for i, start in enumerate(STARTS):
            names.append("cam%d.kz" % (i + 1))
            self.write(names[-1], 750, start)
        p = Player(self.dir, "kzplay - 4 cameras", "--no-sound", "--paused", "--start=00:03", *names)
        try:
            self.assertTrue(p.window, "no kzplay window")

            def in_step(s):
                ats = [c["at"] for i, c in enumerate(s["cameras"]) if s["time"] >= OFFSETS[i]]
                return max(ats) - min(ats) <= 40

            s = p.wait_for(lambda s: s["paused"] and s["time"] == 3000)
            self.assertEqual([c["shown"] for c in s["cameras"]], [True, True, False, False])
            p.key("Right")
            p.wait_for(lambda s: s["paused"] and s["time"] == 8000 and in_step(s))
            for _ in range(3):
                p.key("period")
            p.wait_for(lambda s: s["time"] == 8120 and in_step(s))
            p.key("comma")
            p.wait_for(lambda s: s["time"] == 8080 and in_step(s))
            p.key("space")
            p.wait_for(lambda s: not s["paused"] and s["time"] > 9000)
            for _ in range(3):
                s = p.status()
                self.assertTrue(in_step(s), s)
                time.sleep(0.5)
            p.key("2")
            p.wait_for(lambda s: s["solo"] == 2 and [c["shown"] for c in s["cameras"]] == [False, True, False, False])
            p.key("2")
            p.wait_for(lambda s: s["solo"] == 0 and all(c["shown"] for c in s["cameras"]))
        finally:
            p.close()


if __name__ == "__main__":
    KZPLAY, KZREC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
