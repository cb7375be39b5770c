#!/usr/bin/env python3
"""Tests of psdplot's two roads to spectrel's analysis after "--": in its
own process through the spectrel module, and a run of the program.

Run with a python3 that has matplotlib, and with SPECTREL naming the built
program, whose build has the module beside it (in its folder "python"):

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot_roads.py

The same psdplot command line, once with the module and once with
PSDPLOT_MODULE=0 (the program), must print the same lines, end with the
same status and write the same pictures and reports byte for byte
(matplotlib's SVG ids and dates fixed by the test); the records drawn must
hold the same lines and heads.  The module's road must start no process
and write no file; without the module (PSDPLOT_MODULE=0, or a SPECTREL
without one beside it) the program runs.  Without SPECTREL, or without the
module beside it, the tests fail: they never skip.
"""

import array
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_psdplot import EXAMPLE, PROFILE, PSDPLOT, ROOT, assert_one_line_error, files_of, spectrel_prog  # noqa: E402

# Each case: its name, psdplot's own options, spectrel's command line (the
# record's name as "{rec}" and the profile's as "{profile}").
CASES = [
    ("triax, failing, peaks, octave bands, band", ["--field", "Test article=bracket 7", "--abort", "6", "--fmin",
     "10", "--fmax", "2000", "--bounds", "--report", "out.pdf", "-o", "out.svg"],
     ["-n", "4096", "--unit", "G", "--profile", "{profile}", "--peaks", "3", "--octave", "3", "--band", "20:2000",
      "-c", "1,2,3,4", "triax.csv"]),
    ("max hold, standard convention, passing tolerance", ["-o", "out.svg", "--report", "out.pdf"],
     ["--convention", "standard", "-n", "1024", "--max-hold", "--profile", "{profile}", "--tol", "+30,-30",
      "--rms-tol", "90", "{rec}"]),
    ("velocity and displacement, a slice, a gain", ["--motion", "--report", "out.pdf"],
     ["-n", "4096", "--unit", "m/s^2", "--gain", "9.80665", "--band", "20:2000", "--start", "2", "--end", "30",
      "{rec}"]),
    ("an integral without a unit, from standard input", ["-o", "out.svg"],
     ["-n", "2048", "--integrate", "2", "--band", "20:1000", "--skip-text", "-"]),
    # What spectrel refuses, in its words and status, through both roads.
    ("a segment size refused", ["-o", "out.svg"], ["-n", "3", "{rec}"]),
    ("a profile that cannot be read", ["-o", "out.svg"], ["--profile", "nowhere.txt", "{rec}"]),
    ("a record that cannot be read", ["-o", "out.svg"], ["-n", "4096", "nowhere.txt"]),
    ("two records", ["-o", "out.svg"], ["-n", "4096", "{rec}", "{rec}"]),
    ("an option spectrel does not know", ["-o", "out.svg"], ["--segmnt", "4096", "{rec}"]),
    ("no record", ["-o", "out.svg"], ["-n", "4096", "--unit", "G"]),
]


def unread(pipe):
    """The bytes written to a pipe that its reader has not read yet."""
    n = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, n)
    return n[0]


def setUpModule():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise AssertionError("%s has no matplotlib; run these tests with a python3 that has it" % sys.executable)


class Roads(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.prog = spectrel_prog()
        cls.module_dir = os.path.join(os.path.dirname(cls.prog), "python")
        if not any(n.startswith("spectrel") and n.endswith(".so") for n in os.listdir(cls.module_dir)
                   if os.path.isfile(os.path.join(cls.module_dir, n))):
            raise AssertionError("no spectrel module in %s (a build without it tests the program alone)"
                                 % cls.module_dir)
        cls.src = tempfile.mkdtemp(prefix="psdplot-roads-")
        shutil.copy(EXAMPLE, os.path.join(cls.src, "vibration.txt"))
        shutil.copy(PROFILE, os.path.join(cls.src, "profile.txt"))
        with open(EXAMPLE) as f, open(os.path.join(cls.src, "triax.csv"), "w") as out:
            out.write("time,x,y,z\n")
            for line in f:
                t, a = line.split()
                out.write("%s,%s,%.6g,%.6g\n" % (t, a, 0.6 * float(a), 0.3 * float(a)))
        # matplotlib's SVG ids from a fixed salt and its dates from a fixed
        # time: two drawings of the same pages are then the same bytes.
        cls.rc = os.path.join(cls.src, "mplrc")
        os.makedirs(cls.rc)
        with open(os.path.join(cls.rc, "matplotlibrc"), "w") as f:
            f.write("svg.hashsalt: psdplot-roads\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.src, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="psdplot-road-")
        for name in ("vibration.txt", "profile.txt", "triax.csv"):
            os.symlink(os.path.join(self.src, name), os.path.join(self.tmp, name))
        self.temp = os.path.join(self.tmp, "temp")
        os.makedirs(self.temp)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def psdplot(self, args, module, stdin=None, **env):
        e = dict(os.environ, SPECTREL=self.prog, MATPLOTLIBRC=self.rc, SOURCE_DATE_EPOCH="0", TMPDIR=self.temp)
        e.pop("PYTHONPATH", None)
        e["PSDPLOT_MODULE"] = "1" if module else "0"
        e.update(env)
        return subprocess.run([sys.executable, PSDPLOT] + args, cwd=self.tmp, capture_output=True, timeout=300,
                              env=e, input=stdin)

    def road(self, own, spectrel, module):
        """psdplot's run on one road: (its status, standard output, standard
        error, the files it left in the folder), the folder emptied after."""
        words = [w.replace("{rec}", "vibration.txt").replace("{profile}", "profile.txt") for w in spectrel]
        stdin = None
        if "-" in words:
            with open(EXAMPLE, "rb") as f:
                stdin = f.read()
        before = set(os.listdir(self.tmp))
        r = self.psdplot(own + ["--"] + words, module, stdin=stdin)
        made = {n: b for n, b in files_of(self.tmp).items() if n not in before}
        for n in made:
            os.unlink(os.path.join(self.tmp, n))
        self.assertEqual(os.listdir(self.temp), [], "a temporary file was left")
        return r.returncode, r.stdout.decode(), r.stderr.decode(), made

    def test_both_roads_draw_the_same(self):
        for name, own, spectrel in CASES:
            with self.subTest(name):
                module = self.road(own, spectrel, True)
                program = self.road(own, spectrel, False)
                self.assertEqual(module[:3], program[:3])
                self.assertEqual(sorted(module[3]), sorted(program[3]))
                for n in module[3]:
                    self.assertTrue(module[3][n] == program[3][n], "%s differs between the roads" % n)
                status, out, err, made = module
                if status in (0, 3):
                    self.assertEqual(err, "")
                    self.assertEqual(sorted(made), sorted(o for o in ("out.pdf", "out.svg") if o in own))
                    self.assertIn("wrote out.", out)
                else:
                    self.assertEqual(made, {})
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertTrue(err.startswith("psdplot: error: spectrel: ") or
                                    err.startswith("psdplot: error: no record"), err)
        statuses = {name: self.road(own, spectrel, True)[0] for name, own, spectrel in CASES[:4]}
        # The example record fails the example profile (with its ±3 dB), as
        # spectrel says: status 3 through both roads.
        self.assertEqual(statuses, {CASES[0][0]: 3, CASES[1][0]: 0, CASES[2][0]: 0, CASES[3][0]: 0})

    def test_the_records_are_the_csv_files(self):
        # Drawn from the module's result, a record holds the lines and head
        # that spectrel's csv file of the same run holds, to the bit.
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from psdplotlib import running
        from psdplotlib.running import InProcess, Run, find_module
        old = dict(os.environ)
        try:
            os.environ["SPECTREL"] = self.prog
            os.environ.pop("PSDPLOT_MODULE", None)
            module = find_module()
            self.assertIsNotNone(module)
            self.assertEqual(os.path.dirname(module.__file__), self.module_dir)
            os.chdir(self.tmp)
            for extra, words in (([], CASES[0][2]), ([], CASES[1][2]), (["--integrate", "1"], CASES[2][2]),
                                 ([], ["-n", "512", "--peaks", "2", "--octave", "1", "--confidence", "0.95",
                                       "--window", "rect", "--no-mean", "vibration.txt"])):
                words = [w.replace("{rec}", "vibration.txt").replace("{profile}", "profile.txt") for w in words]
                with self.subTest(words=" ".join(extra + words)):
                    ours = InProcess(module, words, extra).records()
                    child = Run(words, extra)
                    try:
                        theirs = child.records()
                    finally:
                        child.close()
                    self.assertEqual(len(ours), len(theirs))
                    for a, b in zip(ours, theirs):
                        self.assertEqual(a.head, b.head)
                        self.assertEqual(a.name, b.name)
                        for key in ("freq", "psd", "lower", "upper", "profile_level", "max_hold"):
                            x, y = getattr(a, key), getattr(b, key)
                            self.assertEqual(x is None, y is None, key)
                            if x is not None:
                                self.assertTrue(np.array_equal(x, y, equal_nan=True), key)
            self.assertTrue(running.ran_here())
        finally:
            os.chdir(ROOT)
            os.environ.clear()
            os.environ.update(old)

    def fake_program(self, folder, module):
        """A folder with a "spectrel" that only notes that it ran (and
        fails), and the built module beside it when module is true."""
        os.makedirs(folder)
        prog = os.path.join(folder, "spectrel")
        with open(prog, "w") as f:
            f.write("#!/bin/sh\ntouch %s/ran\necho 'spectrel: the fake program' >&2\nexit 1\n" % folder)
        os.chmod(prog, 0o755)
        if module:
            os.symlink(self.module_dir, os.path.join(folder, "python"))
        return prog

    def test_which_road(self):
        # The module of SPECTREL's build runs the analysis, and no process
        # is started; PSDPLOT_MODULE=0, or no module beside the program,
        # runs the program (here one that fails, to be seen).
        with_module = self.fake_program(os.path.join(self.tmp, "with"), True)
        without = self.fake_program(os.path.join(self.tmp, "without"), False)
        args = ["-o", "v.svg", "--", "-n", "4096", "vibration.txt"]
        r = self.psdplot(args, True, SPECTREL=with_module)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "with", "ran")))
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "v.svg")))
        os.unlink(os.path.join(self.tmp, "v.svg"))
        for prog, switch in ((with_module, "0"), (without, "1")):
            with self.subTest(SPECTREL=prog, PSDPLOT_MODULE=switch):
                r = self.psdplot(args, switch == "1", SPECTREL=prog)
                assert_one_line_error(self, subprocess.CompletedProcess(r.args, r.returncode, r.stdout.decode(),
                                                                        r.stderr.decode()),
                                      "spectrel: the fake program", status=1)
                self.assertTrue(os.path.exists(os.path.join(os.path.dirname(prog), "ran")))
                os.unlink(os.path.join(os.path.dirname(prog), "ran"))
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "v.svg")))
        # A SPECTREL that is not a program is refused as it was, the module
        # beside it or not.
        os.unlink(with_module)
        r = self.psdplot(args, True, SPECTREL=with_module)
        assert_one_line_error(self, subprocess.CompletedProcess(r.args, r.returncode, r.stdout.decode(),
                                                                r.stderr.decode()),
                              "SPECTREL=%s is not a program that can be run" % with_module)
        # Without SPECTREL, the module Python imports (PYTHONPATH here); a
        # PATH without spectrel shows that no program is looked for.
        e = {"PYTHONPATH": self.module_dir, "PATH": "/usr/bin:/bin"}
        r = subprocess.run([sys.executable, PSDPLOT] + args, cwd=self.tmp, capture_output=True, text=True,
                           timeout=300, env=dict({k: v for k, v in os.environ.items() if k != "SPECTREL"}, **e))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "v.svg")))

    def test_srs_drawn_by_both_roads(self):
        # --srs's files go to psdplot's temporary folder by both roads, and
        # are drawn the same: nothing lands beside the record.
        said = []
        for module in (True, False):
            status, out, err, files = self.road(["--report", "out.pdf"], ["-n", "4096", "--srs", "{rec}"], module)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(sorted(files), ["out.pdf"])
            self.assertIn("vibration.txt SRS: absolute-acceleration", out)
            said.append(out)
        self.assertEqual(said[0], said[1])

    def test_a_signal_during_the_run(self):
        # A record read from standard input that never comes: the module's
        # run waits inside the engine; a signal still ends psdplot at once,
        # with its status and no file left.
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signum).name):
                e = dict(os.environ, SPECTREL=self.prog, PSDPLOT_MODULE="1", TMPDIR=self.temp)
                proc = subprocess.Popen([sys.executable, PSDPLOT, "-o", "x.svg", "--", "-n", "4096", "-"],
                                        cwd=self.tmp, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=e)
                proc.stdin.write("0 0\n0.001 1\n")
                proc.stdin.flush()
                # The engine has the record's first lines once the pipe
                # holds none of them unread.
                deadline = time.monotonic() + 60
                while unread(proc.stdin):
                    self.assertIsNone(proc.poll(), "psdplot ended before it read the record")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                time.sleep(0.2)
                self.assertIsNone(proc.poll(), "psdplot ended before the record's end")
                proc.send_signal(signum)
                try:
                    out, err = proc.communicate(timeout=30)
                finally:
                    proc.kill()
                self.assertEqual(proc.returncode, 128 + signum, err)
                self.assertEqual(err, "psdplot: error: stopped by %s; no output written or changed\n"
                                 % signal.Signals(signum).name)
                self.assertEqual(os.listdir(self.temp), [])
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "x.svg")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
