#!/usr/bin/python3
"""kzplay.exe, the Windows build, run under wine as a user runs it.

The recordings come from kzrec.exe (also under wine) with its ground truth;
pictures and video are checked with ffmpeg and Pillow, and the play window
is driven with synthetic key presses (xdotool, XTEST).

Usage: kzplay_exe_test.py KZPLAY_EXE KZREC_EXE [unittest arguments]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageChops, ImageStat

KZPLAY = KZREC = ""
KINDS = ["qfr1801-file", "qfr1802-index", "palor-file", "r520-file"]


def wine(exe, *args, cwd, timeout=300, env=None):
    return subprocess.run(["wine", exe, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout, env=env)


class Truth:
    """What kzrec --truth says it wrote."""

    def __init__(self, text):
        m = re.search(r"formatType (0x[0-9a-f]+)", text)
        self.family = m.group(1)
        m = re.search(r"frames (\d+)-(\d+) times (\d+)-(\d+)", text)
        self.frames = int(m.group(2)) - int(m.group(1))
        self.duration = int(m.group(4)) - int(m.group(3))
        m = re.search(r"^picture (\d+)x(\d+)", text, re.M)
        self.size = (int(m.group(1)), int(m.group(2))) if m else None
        self.keys = [(int(f), int(t)) for f, t in re.findall(r"^index offset \S+ frame (\d+) time (\d+)", text, re.M)]
        self.video = len(re.findall(r"^video ", text, re.M))


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a.convert("RGB"), b.convert("RGB"))).mean) / 3


class KzplayExe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kzplay_exe.")
        cls.truth = {}
        for kind in KINDS:
            r = wine(KZREC, "write", kind, kind + ".kz", "--frames", "40", "--gop", "10", "--encoded", "--truth",
                     cwd=cls.dir)
            assert r.returncode == 0, r.stderr
            cls.truth[kind] = Truth(r.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def kzplay(self, *args, timeout=300):
        return wine(KZPLAY, *args, cwd=self.dir, timeout=timeout)

    def test_info_reports_what_the_writer_wrote(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                t = self.truth[kind]
                r = self.kzplay("info", "--json", kind + ".kz")
                self.assertEqual(r.returncode, 0, r.stderr)
                info = json.loads(r.stdout)
                rec = info["recording"]
                video = info["streams"][0]
                self.assertEqual(info["schema_version"], 1)
                self.assertEqual(rec["family"], t.family)
                self.assertEqual((video["width"], video["height"]), t.size or (352, 288))
                self.assertEqual(rec["frame_span"], t.frames)
                self.assertEqual(rec["duration_ms"], t.duration)
                self.assertEqual(info["format"]["duration"], "%d.%03d000" % divmod(t.duration, 1000))
                self.assertEqual(video["r_frame_rate"], "25/1")
                # From the first key frame; an R520 index begins with its frame table, which is no frame.
                keys = [k for k in t.keys if kind != "r520-file" or k[0] > 0]
                want = [(f - keys[0][0], ms - keys[0][1]) for f, ms in keys]
                self.assertEqual([(k["frame"], k["time_ms"]) for k in rec["key_frames"]], want)
                self.assertEqual(rec["gaps"], [])
                self.assertEqual(rec["damaged"], [])
                # The figures, the index and one read of the packets: nothing decoded.
                self.assertEqual(rec["decoded_frames"], 0)

    def test_range_export_starts_at_the_key_frame_before_it(self):
        kind = "qfr1801-file"
        r = self.kzplay("export", kind + ".kz", "--y4m=all.y4m")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.kzplay("export", kind + ".kz", "--from=00:00.500", "--to=1000", "--y4m=range.y4m")
        self.assertEqual(r.returncode, 0, r.stderr)

        def frames(name):
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().split(b"FRAME\n")[1:]

        whole, part = frames("all.y4m"), frames("range.y4m")
        # 40 ms apart from 0: frames 13 (520 ms) to 24 (960 ms); the end is not included, as ffmpeg's -to.
        self.assertEqual(len(part), 12)
        self.assertEqual(part[0], whole[13])
        self.assertEqual(part[-1], whole[24])
        self.assertIn(b"F25:1", open(os.path.join(self.dir, "range.y4m"), "rb").read(64))

    def test_export_writes_frames_video_and_sheet_that_ffmpeg_reads(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                frames = os.path.join(self.dir, "frames-" + kind)
                os.makedirs(frames, exist_ok=True)
                r = self.kzplay("export", kind + ".kz", "--frames=frames-" + kind, "--format=bmp", "--every=9",
                                "--y4m=" + kind + ".y4m", "--sheet=" + kind + "-sheet.png")
                self.assertEqual(r.returncode, 0, r.stderr)
                decoded = int(re.search(r"(\d+) in the range", r.stderr).group(1))
                # Every frame from the first key frame on.
                self.assertGreaterEqual(decoded, self.truth[kind].video - 2)
                y4m = os.path.join(self.dir, kind + ".y4m")
                probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", y4m],
                                       capture_output=True, text=True)
                self.assertEqual(int(probe.stdout.strip()), decoded)
                # Each BMP is the matching frame of the video (every 9th).
                bmps = sorted(f for f in os.listdir(frames) if f.endswith(".bmp"))
                self.assertEqual(len(bmps), (decoded + 8) // 9)
                for k, name in enumerate(bmps[:3]):
                    ref = os.path.join(frames, "ref.png")
                    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", y4m, "-vf",
                                    "select=eq(n\\,%d),scale=in_range=full:out_range=full" % (k * 9),
                                    "-frames:v", "1", ref], check=True)
                    with Image.open(os.path.join(frames, name)) as got, Image.open(ref) as want:
                        self.assertEqual(got.size, want.size)
                        self.assertLess(mean_difference(got, want), 4.0, name)
                # One tile per key frame, four to a row.
                with Image.open(os.path.join(self.dir, kind + "-sheet.png")) as sheet:
                    keys = len(self.truth[kind].keys)
                    self.assertEqual(sheet.size[0], min(4, keys) * 176 + (min(4, keys) + 1) * 4)

    def test_wav_holds_a_law_and_g722_sound_at_their_rates(self):
        r = self.kzplay("export", "qfr1801-file.kz", "--wav=qfr1801.wav")
        self.assertEqual(r.returncode, 0, r.stderr)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                                "-of", "csv=p=0", os.path.join(self.dir, "qfr1801.wav")],
                               capture_output=True, text=True)
        self.assertEqual(probe.stdout.strip(), "8000,1")
        samples = int(re.search(r"(\d+) sound samples", r.stderr).group(1))
        self.assertGreater(samples, 0)
        # G.722 through the library's own decoder, at the rate it was recorded.
        r = self.kzplay("export", "qfr1802-index.kz", "--wav=g722.wav")
        self.assertEqual(r.returncode, 0, r.stderr)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                                "-of", "csv=p=0", os.path.join(self.dir, "g722.wav")],
                               capture_output=True, text=True)
        self.assertEqual(probe.stdout.strip(), "16000,1")

    def test_stream_pushes_the_file_as_a_live_source(self):
        for kind in ["qfr1801-file", "palor-file"]:
            for mode in ["1", "2"]:
                with self.subTest(kind=kind, mode=mode):
                    r = self.kzplay("stream", kind + ".kz", "--block=3000", "--mode=" + mode)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    shown, pushed = map(int, re.search(r"(\d+) frames shown of (\d+)", r.stdout).groups())
                    # Every frame, the last too: the player is told that the input ended.
                    self.assertEqual(pushed, 40)  # as written (--frames 40)
                    self.assertEqual(shown, pushed)

    def test_hostile_inputs_end_with_a_documented_exit(self):
        """Cut, bit-flipped and overwritten recordings through the commands that write pictures:
        each run ends within its bound with 0, 2 (unreadable, nothing to export) or 5 (damaged)
        and a message, never by a crash or an abort, and a failed run leaves no output."""
        import random

        def spoils(data):
            flips = bytearray(data)
            rng = random.Random(len(data))
            for _ in range(24):
                flips[rng.randrange(len(flips))] ^= 1 << rng.randrange(8)
            ones = bytearray(data)
            # 0xFF words over the second chunk's header: impossible lengths and sizes.
            for at in (len(data) // 3, len(data) // 2):
                ones[at:at + 16] = b"\xff" * 16
            return {"cut-first-frame": data[:700], "cut-half": data[:len(data) // 2],
                    "cut-odd": data[:len(data) * 2 // 3 + 7], "flips": bytes(flips), "ones": bytes(ones)}

        commands = {"y4m": ["--y4m=out.y4m"], "sheet": ["--sheet=out.png", "--tiles=8"],
                    "frames": ["--frames=pictures", "--format=bmp", "--every=7"]}
        for kind in KINDS:
            with open(os.path.join(self.dir, kind + ".kz"), "rb") as f:
                data = f.read()
            for spoil, spoiled in spoils(data).items():
                for name, args in commands.items():
                    with self.subTest(kind=kind, spoil=spoil, command=name):
                        run = tempfile.mkdtemp(prefix="hostile.", dir=self.dir)
                        with open(os.path.join(run, "in.kz"), "wb") as f:
                            f.write(spoiled)
                        # Pictures go to a folder that exists, as ffmpeg's do; those written stay.
                        os.mkdir(os.path.join(run, "pictures"))
                        r = wine(KZPLAY, "export", "in.kz", *args, cwd=run, timeout=120)
                        self.assertIn(r.returncode, (0, 2, 5), r.stderr[-2000:])
                        left = sorted(set(os.listdir(run)) - {"in.kz", "pictures"})
                        self.assertFalse([n for n in left if n.startswith(".kzplay-")], left)
                        if r.returncode != 0:
                            self.assertIn("kzplay", r.stderr)
                            self.assertEqual(left, [], "a failed run left its output behind")
                        shutil.rmtree(run, ignore_errors=True)

    def test_errors_a_user_can_act_on(self):
        cases = [(["info", "missing.kz"], 2, "missing.kz: No such file or directory"),
                 (["info", "--jsn", "qfr1801-file.kz"], 1, "--jsn"),
                 (["export", "qfr1801-file.kz", "--frames=.", "--format=jpg"], 1, "jpg"),
                 (["export", "qfr1801-file.kz", "--y4m=x.y4m", "--from=2000", "--to=1000"], 1, "before --from"),
                 (["stream", "qfr1801-file.kz", "--mode=3"], 1, "--mode"),
                 (["export"], 1, "FILE"),
                 # No libavformat for mingw: one clear line, and no ffmpeg is run.
                 (["export", "qfr1801-file.kz", "--mp4=x.mp4"], 2, "no MP4"),
                 (["export", "qfr1801-file.kz", "--sheet=x.png", "--tiles=0"], 1, "--tiles"),
                 (["export", "--help"], 0, "")]
        for args, code, says in cases:
            with self.subTest(args=args):
                r = self.kzplay(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(says, r.stderr)
        r = self.kzplay("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("exit codes", r.stdout)


if __name__ == "__main__":
    KZPLAY, KZREC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
