#!/usr/bin/env python3
"""Tests of psdplot on inputs that are not what spectrel writes, on
command lines that pass through "--", and on signals.

Run with a python3 that has matplotlib, and with SPECTREL naming the built
program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot_faults.py

spectrel writes a csv file (judged against the example profile, with bands,
octave bands and peaks), a classic PSD file and their JSON objects; each
case changes one of them as a damaged or hand-edited file would be, and
psdplot must refuse it in one line naming the file and what was expected,
with status 2 and the folder as it was: no traceback, no picture drawn of
half a file, none of a file other than the one named.  A signal stops
psdplot with 128 plus its number, leaving no temporary file or folder and
no spectrel running.  Without SPECTREL the tests fail: they never skip.
"""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_psdplot import (EXAMPLE, PROFILE, PSDPLOT, assert_one_line_error, files_of, run_psdplot,  # noqa: E402
                          spectrel_prog)

NSEG = 4096


def setUpModule():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise AssertionError("%s has no matplotlib; run these tests with a python3 that has it" % sys.executable)


class Fixture(unittest.TestCase):
    """spectrel's outputs of the example record, written once."""

    @classmethod
    def setUpClass(cls):
        cls.prog = spectrel_prog()
        cls.src = tempfile.mkdtemp(prefix="psdplot-faults-")
        shutil.copy(EXAMPLE, os.path.join(cls.src, "vibration.txt"))
        shutil.copy(PROFILE, os.path.join(cls.src, "profile.txt"))
        cls.json_of = {}
        for fmt, out in (("csv", "v.psd.csv"), ("psd", "c.psd")):
            r = subprocess.run([cls.prog, "-n", str(NSEG), "--unit", "G", "--profile", "profile.txt", "--peaks", "3",
                                "--octave", "3", "--octave-file", "oct.csv", "--band", "10:100", "--format", fmt,
                                "--json", "-o", out, "vibration.txt"], cwd=cls.src, capture_output=True, text=True)
            if r.returncode != 3:   # the example record fails the example profile
                raise AssertionError("spectrel: status %d: %s" % (r.returncode, r.stderr))
            cls.json_of[out] = json.loads(r.stdout)
        with open(os.path.join(cls.src, "v.psd.csv")) as f:
            cls.csv = f.read()
        with open(os.path.join(cls.src, "c.psd")) as f:
            cls.classic = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.src, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="psdplot-faults-case-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        for name in ("vibration.txt", "profile.txt", "v.psd.csv", "c.psd"):
            shutil.copy(os.path.join(self.src, name), os.path.join(self.tmp, name))

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
        return name

    def csv_with(self, pattern, replacement, count=1):
        """The csv file with its head's line(s) matching pattern replaced."""
        text, n = re.subn(pattern, replacement, self.csv, count=count, flags=re.M)
        self.assertTrue(n, pattern)
        return text

    def json_with(self, out, **members):
        obj = dict(self.json_of[out], **members)
        return json.dumps(obj) + "\n"


class MalformedInputs(Fixture):
    def test_each_is_refused_in_one_line_before_anything_is_written(self):
        csv, classic = self.csv, self.classic
        head_lines = sum(1 for line in csv.splitlines() if line.startswith("#")) + 1   # and the header row
        rows = csv.splitlines(True)
        bytes_name = '{"bytes": "%s"}' % base64.b64encode(b"x\xffy").decode()
        cases = [
            # (name, file's text, its name, extra arguments, the message expected)
            ("df null", self.csv_with(r"^# df: .*$", "# df: null"), "a.csv", [],
             "a.csv: '# df: null' is not the step between lines in Hz, above 0"),
            ("df negative, no rms", re.sub(r"^# rms: .*\n", "", self.csv_with(r"^# df: .*$", "# df: -1"), flags=re.M),
             "a.csv", [], "a.csv: '# df: -1' is not the step between lines in Hz, above 0"),
            ("rms negative", self.csv_with(r"^# rms: .*$", "# rms: -1"), "a.csv", [],
             "a.csv: '# rms: -1' is not an rms, 0 or more, or null"),
            ("column bytes a number", self.csv_with(r"^# column: .*$", '# column: {"bytes": 5}'), "a.csv", [],
             "a.csv: '# column: {\"bytes\": 5}' is not a name"),
            ("column bytes not base64", self.csv_with(r"^# column: .*$", '# column: {"bytes": "abc"}'), "a.csv",
             [], "'# column: {\"bytes\": \"abc\"}' is not a name: {\"bytes\": BASE64}, with the name's bytes in "
                 "base64"),
            ("verdict without its figures",
             re.sub(r"^# (tol_up_db|tol_down_db|rms_tol_pct|lines|outside|worst_db|worst_frequency|band_rms|"
                    r"profile_rms|rms_error_pct|failing): .*\n", "", csv, flags=re.M), "a.csv", [],
             "a.csv: '# verdict: FAIL' without '# tol_up_db:'"),
            ("failing row of two", self.csv_with(r"^# failing: .*$", "# failing: 1,2"), "a.csv", [],
             "a.csv: '# failing: 1,2' is not 3 numbers, low,high,worst_db"),
            ("peak row a word", self.csv_with(r"^# peak: .*$", "# peak: 440,x,20"), "a.csv", [],
             "'# peak: 440,x,20' is not 3 numbers, frequency,psd,prominence_db"),
            ("tolerance beyond drawing", self.csv_with(r"^# tol_up_db: .*$", "# tol_up_db: 4000"), "a.csv", [],
             "'# tol_up_db: 4000' is not a tolerance in dB from 0 to 300"),
            ("octave of a fraction spectrel has not", self.csv_with(r"^# octave: .*$", "# octave: 2"), "a.csv", [],
             "a.csv: '# octave: 2' is not 1, 3, 6 or 12"),
            ("confidence of 1", self.csv_with(r"^# confidence: .*$", "# confidence: 1"), "a.csv", [],
             "a.csv: '# confidence: 1' is not a level between 0 and 1"),
            ("df twice", self.csv_with(r"^(# df: .*)$", r"\1\n\1"), "a.csv", [],
             "is written 2 times; spectrel writes it once"),
            ("n not a power of two", self.csv_with(r"^# n: .*$", "# n: 4095"), "a.csv", [],
             "'# n: 4095' is not the samples per segment, a power of two from 2"),
            ("csv cut at a line's end", "".join(rows[:head_lines + 1065]), "a.csv", [],
             "a.csv: 1065 lines where '# n: 4096' (classic convention) makes 2048: the file is cut short"),
            ("csv cut within a number", csv[:csv.index("\n", len(csv) // 2) - 3], "a.csv", [],
             "a.csv: the last line ("),
            ("csv lines of another step", self.csv_with(r"^# df: .*$", "# df: 1.25"), "a.csv", [],
             "a.csv: line 2 is at 1.221001221 Hz, where '# df: 1.25' puts it at 1.25 Hz"),
            ("classic cut within a number", "".join(classic.splitlines(True)[:2]) + "2.4420e+00 8.01", "a.psd", [],
             "a.psd: the last line ('2.4420e+00 8.01') has no line end: the file is cut short"),
            ("JSON: profile empty", self.json_with("v.psd.csv", profile={}), "a.json", [],
             'a.json, line 1: "profile": {} has no "file", "pass"'),
            ("JSON: integral band a word", self.json_with("v.psd.csv", integral_band="x"), "a.json", [],
             'a.json, line 1: "integral_band": "x" is not an object with "low" and "high"'),
            ("JSON: bands numbers", self.json_with("v.psd.csv", bands=[1, 2]), "a.json", [],
             'a.json, line 1: "bands"[0]: 1 is not an object with "low", "high", "rms"'),
            ("JSON: peak without its psd", self.json_with("v.psd.csv", peaks=[{"frequency": 1}]), "a.json", [],
             'a.json, line 1: "peaks"[0]: {"frequency":1} is not an object with "frequency", "psd", "prominence_db"'),
            ("JSON: octave band without edges", self.json_with("v.psd.csv", octave_bands=[{"center": 1}]), "a.json",
             [], '"octave_bands"[0]: {"center":1} is not an object with "center", "low", "high", "rms", "psd"'),
            ("JSON: n a text", self.json_with("c.psd", n="4096"), "a.json", [],
             'a.json, line 1: "n": "4096" is not a number or null'),
            ("JSON: input bytes not base64", self.json_with("c.psd", input={"bytes": "abc"}), "a.json", [],
             'a.json, line 1: "input": {"bytes":"abc"} is not a name'),
            ("JSON: classic tolerance beyond drawing",
             self.json_with("c.psd", profile=dict(self.json_of["c.psd"]["profile"], tol_down_db=4000)), "a.json", [],
             '"profile": "tol_down_db": 4000 (a.json, line 1) is not a tolerance in dB from 0 to 300'),
            ("JSON: classic file cut at a line's end", self.json_with("c.psd", output="cut.psd"), "a.json", [],
             "cut.psd: 1000 lines where \"n\": 4096 (a.json, line 1) (classic convention) makes 2048"),
            ("--abort beyond drawing", csv, "a.csv", ["--abort", "4000"],
             "--abort: '4000' is more dB than can be drawn (at most 300)"),
            ("--ylim beyond drawing", csv, "a.csv", ["--ylim", "1e-300,1e308"],
             "--ylim: '1e-300,1e308' is beyond what can be drawn"),
        ]
        self.write("cut.psd", "".join(classic.splitlines(True)[:1000]))
        self.write("names.csv", self.csv_with(r"^# column: .*$", "# column: " + bytes_name))
        for name, text, path, extra, message in cases:
            with self.subTest(name):
                self.write(path, text)
                before = files_of(self.tmp)
                r = run_psdplot([path, "-o", "out.png", "--report", "out.pdf"] + extra, cwd=self.tmp)
                # A file that is not what spectrel writes cannot be read (1);
                # an option beyond what can be drawn is a usage error (2).
                assert_one_line_error(self, r, message, 2 if extra else 1)
                self.assertEqual(r.stdout, "")
                self.assertEqual(files_of(self.tmp), before)
                os.unlink(os.path.join(self.tmp, path))
        # A name that is not UTF-8, as spectrel writes it, is read.
        r = run_psdplot(["names.csv", "-o", "names.png"], cwd=self.tmp)
        self.assertEqual(r.returncode, 3, r.stderr)   # the record fails the profile
        self.assertTrue(r.stdout.startswith("x\ufffdy: overall rms = "), r.stdout)

    def test_no_rms_is_drawn_as_none(self):
        # spectrel's null rms (an integral's band without a line, in its
        # JSON): drawn, and said to be none.
        self.write("n.csv", self.csv_with(r"^# rms: .*$", "# rms: null"))
        self.write("n.json", self.json_with("c.psd", rms=None))
        for name in ("n.csv", "n.json"):
            with self.subTest(name):
                r = run_psdplot([name, "-o", "n.svg", "--report", "n.pdf"], cwd=self.tmp)
                self.assertEqual(r.returncode, 3, r.stderr)   # the record fails the profile
                self.assertIn("vibration.txt: overall rms = none: no line in the band of its figures (df = ", r.stdout)
                with open(os.path.join(self.tmp, "n.svg")) as f:
                    self.assertIn("vibration.txt: no rms", f.read())

    def test_a_json_names_its_psd_file_from_its_own_folder(self):
        # The JSON in run/ names "c.psd", written beside it; another c.psd
        # (100 lines of 1) lies in the folder psdplot runs in.
        self.write("run/c.psd", self.classic)
        self.write("run/c.json", json.dumps(self.json_of["c.psd"]) + "\n")
        os.makedirs(os.path.join(self.tmp, "elsewhere"))
        self.write("elsewhere/c.psd", "".join("%10.4e %10.4e \n" % (k, 1.0) for k in range(100)))
        r = run_psdplot(["../run/c.json", "-o", "c.png"], cwd=os.path.join(self.tmp, "elsewhere"))
        self.assertEqual(r.returncode, 0 if self.json_of["c.psd"]["profile"]["pass"] else 3, r.stderr)
        self.assertIn("overall rms = %.3e G (df = %.4g Hz, %d lines)" % (
            self.json_of["c.psd"]["rms"], self.json_of["c.psd"]["df"], NSEG // 2), r.stdout)
        # Named by the JSON and missing there: refused, naming both.
        os.unlink(os.path.join(self.tmp, "run", "c.psd"))
        r = run_psdplot(["../run/c.json", "-o", "c.png"], cwd=os.path.join(self.tmp, "elsewhere"))
        assert_one_line_error(self, r, "cannot read PSD file that ../run/c.json, line 1 names '../run/c.psd': "
                                       "no such file", 1)


class ThroughSpectrel(Fixture):
    """psdplot ... -- SPECTREL'S COMMAND LINE."""

    def plot(self, args, **env):
        temp = os.path.join(self.tmp, "temp")
        os.makedirs(temp, exist_ok=True)
        r = run_psdplot(args, cwd=self.tmp, env=dict(dict(os.environ, SPECTREL=self.prog, TMPDIR=temp), **env))
        self.assertEqual(os.listdir(temp), [], "left in the temporary folder")
        return r

    def test_command_lines(self):
        fake = self.write("fake.sh", "#!/bin/sh\necho '[1,2]'\n")
        os.chmod(os.path.join(self.tmp, fake), 0o755)
        with open(os.path.join(self.tmp, "two.csv"), "w") as out, open(EXAMPLE) as f:
            out.write("time,x,y\n")
            for line in f:
                t, a = line.split()
                out.write("%s,%s,%.6e\n" % (t, a, 0.5 * float(a)))
        cases = [
            # (psdplot's arguments, the status, a text of stdout (0) or of the error, spectrel or None)
            (["-o", "p.png", "--fmin", "4000", "--", "-n", str(NSEG), "vibration.txt"], 2,
             "spectrel's PSD of vibration.txt: no line above 0 from 4000 to the last Hz to draw", None),
            (["-o", "p.png", "--fmin", "3000", "--", "-n", str(NSEG), "-c", "time,x,y", "two.csv"], 2,
             "spectrel's PSD of two.csv, column x: no line above 0 from 3000", None),
            (["-o", "p.png", "--", "-n", "1024", "--convention", "standard", "-c", "time,x,y", "--cross", "x,y",
              "two.csv"], 2, "--cross: the cross-spectrum goes to a file beside the record", None),
            (["-o", "p.png", "--", "-n", "1024", "--spectrogram", "s.csv", "vibration.txt"], 2,
             "--spectrogram: psdplot draws spectrel's spectrogram from its file", None),
            (["-o", "p.png", "--", "-n", "1024", "--spectrogram=s.npy", "vibration.txt"], 2,
             "--spectrogram: psdplot draws", None),
            (["-o", "p.png", "--", "-n", str(NSEG), "--unit", "-ohm", "vibration.txt"], 0,
             "vibration.txt: overall rms = %.3e -ohm" % self.json_of["c.psd"]["rms"], None),
            (["-o", "p.png", "--", "-n", str(NSEG), "--unit=-ohm", "vibration.txt"], 0, "e+00 -ohm (df", None),
            (["c.psd", "--unit", "-ohm", "-o", "p.png"], 0, "e+00 -ohm (df", None),
            (["c.psd", "--title", "--", "-o", "p.png"], 0, "wrote p.png", None),
            (["c.psd", "-o", "-p.png"], 0, "wrote -p.png", None),
            (["-o", "p.png", "--", "-n", str(NSEG), "-ox.csv", "vibration.txt"], 2,
             "-ox.csv: psdplot chooses spectrel's outputs", None),
            (["-o", "p.png", "--", "-qn", str(NSEG), "vibration.txt"], 2, "-qn: psdplot chooses spectrel's outputs",
             None),
            (["-o", "p.png", "--", "-n", str(NSEG), "--out", "x.csv", "vibration.txt"], 2,
             "--out: psdplot chooses spectrel's outputs", None),
            (["-o", "p.png", "--", "vibration.txt"], 1,
             "spectrel (%s) wrote '[1,2]' where a JSON object of its run was expected" % os.path.join(self.tmp, fake),
             os.path.join(self.tmp, fake)),
        ]
        for args, status, text, prog in cases:
            with self.subTest(args=args):
                before = files_of(self.tmp)
                r = self.plot(args, **({"SPECTREL": prog} if prog else {}))
                if status:
                    assert_one_line_error(self, r, text, status)
                    self.assertNotIn(os.path.join(self.tmp, "temp"), r.stderr)
                    self.assertEqual(files_of(self.tmp), before)
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(text, r.stdout)
                    out = args[args.index("-o") + 1]
                    self.assertEqual(set(files_of(self.tmp)) - set(before), {out})
                    os.unlink(os.path.join(self.tmp, out))

    def test_spectrels_options_are_psdplots_table(self):
        # The options spectrel --help lists, with or without a value, as
        # psdplot reads spectrel's command line.
        from psdplotlib.running import SPECTREL_OPTIONS
        text = subprocess.run([self.prog, "--help"], capture_output=True, text=True).stdout
        listed = {}
        for m in re.finditer(r"^  (?:-(\w), )?\s*--([a-z][-a-z]*)(?:[ =](\S+))?", text, re.M):
            listed.setdefault(m.group(2), (m.group(1), m.group(3) is not None))
        listed["rate"] = (None, True)   # told of under "-c A --rate HZ"
        self.assertGreater(len(listed), 30)
        self.assertEqual(listed, SPECTREL_OPTIONS)


class Signals(Fixture):
    """A signal while psdplot writes, or while spectrel runs for it."""

    def start(self, args, **env):
        return subprocess.Popen([sys.executable, PSDPLOT] + args, cwd=self.tmp, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=dict(os.environ, **env))

    def stopped(self, proc, signum):
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 128 + signum, err)
        self.assertRegex(err, r"^psdplot: error: stopped by %s; no output written or changed\n$"
                         % signal.Signals(signum).name)

    def test_temporaries_removed_and_spectrel_stopped(self):
        slow = self.write("slow.sh", "#!/bin/sh\necho $$ > %s/child.pid\nexec sleep 60\n" % self.tmp)
        os.chmod(os.path.join(self.tmp, slow), 0o755)
        temp = os.path.join(self.tmp, "temp")
        os.makedirs(temp)
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signum).name, when="writing"):
                before = files_of(self.tmp)
                # Seven pages and a picture take long enough to be caught
                # writing; on a busy machine psdplot may still be done
                # before the signal comes: then again, a few times.
                for attempt in range(5):
                    proc = self.start(["v.psd.csv"] * 6 + ["-o", "x.png", "--report", "x.pdf"])
                    deadline = time.monotonic() + 60
                    while not any(n.endswith(".tmp") for n in os.listdir(self.tmp)):
                        self.assertIsNone(proc.poll(), "psdplot ended before it was seen writing")
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.002)
                    proc.send_signal(signum)
                    # Done before the signal came: the verdict's status (0, or
                    # 3 for a channel out of its profile).
                    if proc.wait(timeout=60) not in (0, 3):
                        break
                    for name in ("x.png", "x.pdf"):
                        os.unlink(os.path.join(self.tmp, name))
                self.stopped(proc, signum)
                self.assertEqual(files_of(self.tmp), before)
                self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".")], [])
            with self.subTest(signal.Signals(signum).name, when="spectrel running"):
                pid_file = os.path.join(self.tmp, "child.pid")
                if os.path.exists(pid_file):
                    os.unlink(pid_file)
                proc = self.start(["-o", "y.png", "--", "vibration.txt"], SPECTREL=os.path.join(self.tmp, slow),
                                  TMPDIR=temp)
                deadline = time.monotonic() + 60
                while not (os.path.exists(pid_file) and os.path.getsize(pid_file)):
                    self.assertIsNone(proc.poll(), "psdplot ended before spectrel started")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                with open(pid_file) as f:
                    child = int(f.read())
                proc.send_signal(signum)
                self.stopped(proc, signum)
                try:
                    os.kill(child, 0)
                    alive = True
                except ProcessLookupError:
                    alive = False
                if alive:
                    os.kill(child, signal.SIGKILL)   # the sleep this test started
                self.assertFalse(alive, "spectrel's run was left going")
                self.assertEqual(os.listdir(temp), [])
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "y.png")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
