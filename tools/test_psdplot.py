#!/usr/bin/env python3
"""Tests of tools/psdplot, end to end with spectrel.

Run with a python3 that has matplotlib, and with SPECTREL naming the built
program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot.py

The program is run on examples/vibration.txt (4096 samples per segment, mean
removal, Hann window) in a scratch folder, through the dialogue, and through
the command line on a copy of it at three quarters of its amplitude; psdplot
must then draw their PSD files and show the figures spectrel wrote: the
overall rms, the verdict against a profile, the peaks, and nothing it
computed itself.  Without SPECTREL, or with no program at that path, the
tests that need it fail: they never skip.  The y limits, units, picture
types, outputs and error cases use PSD files written here, whose every value
is known.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import json
import random
import struct
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psdplotlib import figures  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PSDPLOT = os.path.join(ROOT, "tools", "psdplot")
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")
PROFILE = os.path.join(ROOT, "examples", "profile.txt")
NAVMAT = os.path.join(ROOT, "examples", "navmat.txt")

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
MIN_PNG_BYTES = 20000          # a drawn 1000x650 plot is far larger

# The example record: 5 kHz sampling; the strongest tone is at 440 Hz.
NSEG = 4096
DT = 1.0 / 5000.0
DF = 1.0 / ((NSEG - 1) * DT)   # spectrel's frequency step
TONE_HZ = 440.0

# Both the program and psdplot print the rms with "%.3e" (4 significant
# digits), psdplot from the PSD file's 5-digit values.  Rounding of the two
# printed figures alone may part them by 1e-3 relative; more means the two
# disagree in the third significant digit.
RMS_RTOL = 1.5e-3

PSD_LINE = re.compile(r"^ ?-?\d\.\d{4}e[+-]\d{2,3}  ?-?\d\.\d{4}e[+-]\d{2,3} \n$")


def run_psdplot(args, cwd, **kw):
    return subprocess.run([sys.executable, PSDPLOT] + list(args), cwd=cwd,
                          capture_output=True, text=True, timeout=300, **kw)


def printed_value(label, text):
    """The number after the last "label =" in text; fails if there is none."""
    found = re.findall(re.escape(label) + r"\s*=\s*([-+0-9.eE]+)", text)
    if not found:
        raise AssertionError("no %r in output:\n%s" % (label, text[-2000:]))
    return float(found[-1])


def assert_png(case, path):
    case.assertTrue(os.path.isfile(path), "no picture at %s" % path)
    with open(path, "rb") as f:
        data = f.read()
    case.assertEqual(data[:8], PNG_MAGIC, "%s is not a PNG file" % path)
    case.assertGreater(len(data), MIN_PNG_BYTES,
                       "%s is only %d bytes" % (path, len(data)))


def printed_peaks(text):
    """The frequencies of the "peak = F Hz" lines, in order."""
    return [float(f) for f in re.findall(r"peak = (\S+) Hz", text)]


def printed_ylim(text):
    m = re.search(r"^y limits = (\S+) (\S+) ", text, re.M)
    if not m:
        raise AssertionError("no y limits in output:\n%s" % text[-2000:])
    return float(m.group(1)), float(m.group(2))


def svg_texts(path):
    """Every text of an SVG picture (psdplot keeps text as text there)."""
    tree = ET.parse(path)
    return ["".join(e.itertext()) for e in tree.iter()
            if e.tag.endswith("}text") or e.tag == "text"]


def write_psd(path, values, df=1.0):
    """A PSD file as spectrel writes it: line k at k*df Hz."""
    with open(path, "w", newline="") as f:
        f.write("".join("%10.4e %10.4e \n" % (k * df, p)
                        for k, p in enumerate(values)))
    return path


def setUpModule():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise AssertionError("%s has no matplotlib; run these tests with a "
                             "python3 that has it (/usr/bin/python3 with "
                             "python3-matplotlib)" % sys.executable)


def spectrel_prog():
    prog = os.environ.get("SPECTREL")
    if not prog:
        raise AssertionError("SPECTREL is not set: set it to the built "
                             "program, e.g. SPECTREL=build/dev/spectrel")
    prog = os.path.abspath(prog)
    if not (os.path.isfile(prog) and os.access(prog, os.X_OK)):
        raise AssertionError("SPECTREL=%s is not an executable file "
                             "(is the program built?)" % prog)
    return prog


def verdict_status(folder, *csvs):
    """psdplot's status for drawing spectrel's csv files: 3 when the head of
    any says "# verdict: FAIL" (as spectrel's own status), else 0."""
    for name in csvs:
        with open(os.path.join(folder, name)) as f:
            if any(line == "# verdict: FAIL\n" for line in f):
                return 3
    return 0


def files_of(folder):
    """Every file in folder with its bytes."""
    out = {}
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        if os.path.isfile(p):
            with open(p, "rb") as f:
                out[name] = f.read()
    return out


def assert_one_line_error(case, r, message, status=2):
    """One line on standard error, no traceback, the status: 2 for a usage
    error, 1 for an input psdplot cannot read."""
    case.assertEqual(r.returncode, status, r.stdout + r.stderr)
    case.assertEqual(r.stderr.count("\n"), 1, r.stderr)
    case.assertTrue(r.stderr.startswith("psdplot: error:"), r.stderr)
    case.assertNotIn("Traceback", r.stderr)
    case.assertIn(message, r.stderr)


class WithSpectrel(unittest.TestCase):
    """spectrel on the example record, then psdplot on its PSD files."""

    @classmethod
    def setUpClass(cls):
        prog = cls.prog = spectrel_prog()
        cls.tmp = tempfile.mkdtemp(prefix="psdplot-test-")
        shutil.copy(EXAMPLE, os.path.join(cls.tmp, "vibration.txt"))
        cls.run_ = subprocess.run(
            [prog], cwd=cls.tmp, input="vibration.txt\nv.psd\n%d\n1\n2\n" % NSEG,
            capture_output=True, text=True, timeout=600)
        cls.psd = os.path.join(cls.tmp, "v.psd")
        # A second record: the same motion at three quarters of the
        # amplitude, analysed by the command line.
        with open(EXAMPLE) as f, \
                open(os.path.join(cls.tmp, "b.txt"), "w") as out:
            for line in f:
                t, a = line.split()
                out.write("%s %.6e\n" % (t, 0.75 * float(a)))
        cls.run_b = subprocess.run(
            [prog, "-q", "-n", str(NSEG), "-o", "b.psd", "b.txt"],
            cwd=cls.tmp, capture_output=True, text=True, timeout=600)
        # The same two records in the csv format, judged against the
        # example profile, with their JSON summaries.
        cls.json = {}
        for name in ("vibration", "b"):
            cls.json[name] = cls.spectrel(
                ["-n", str(NSEG), "--unit", "G", "--profile", PROFILE, "--peaks", "3",
                 "--octave", "3", "-o", name + ".psd.csv", name + ".txt"])[0]
        # Two tones, 0.5 at 300 Hz and 0.3 at 1100 Hz, in white noise of rms
        # 1 (4e-4 unit^2/Hz): the tones stand some 15 dB over the noise.
        rnd = random.Random(7)
        with open(os.path.join(cls.tmp, "tones.txt"), "w") as out:
            for k in range(100000):
                t = k / 5000.0
                out.write("%.6f %.6e\n" % (t, rnd.gauss(0.0, 1.0)
                          + 0.5 * math.sin(2 * math.pi * 300.0 * t)
                          + 0.3 * math.sin(2 * math.pi * 1100.0 * t)))
        cls.json["tones"] = cls.spectrel(["-n", "1024", "--peaks", "20", "-o", "tones.psd.csv", "tones.txt"])[0]

    @classmethod
    def spectrel(cls, args):
        """spectrel's JSON objects of a run writing csv files."""
        r = subprocess.run([cls.prog, "--json", "--format", "csv"] + args, cwd=cls.tmp,
                           capture_output=True, text=True, timeout=600)
        if r.returncode not in (0, 3):
            raise AssertionError("spectrel %s: %s" % (" ".join(args), r.stderr))
        return [json.loads(line) for line in r.stdout.splitlines()]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_an_output_in_a_missing_folder_is_named_alike(self):
        # spectrel and psdplot say the same of an output whose folder is not
        # there: "PATH: cannot write the WHAT: no folder DIR", DIR in full.
        folder = os.path.join(self.tmp, "none")
        s = subprocess.run([self.prog, "-q", "-n", str(NSEG), "-o", "none/x.psd", "b.txt"], cwd=self.tmp,
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(s.returncode, 1, s.stderr)
        self.assertEqual(s.stderr, "spectrel: none/x.psd: cannot write the output file: no folder %s\n" % folder)
        p = run_psdplot([self.psd, "-o", "none/x.svg"], self.tmp)
        assert_one_line_error(self, p, "none/x.svg: cannot write the picture: no folder %s\n" % folder)
        self.assertFalse(os.path.exists(folder))

    def test_program_writes_psd_files(self):
        r = self.run_
        self.assertEqual(r.returncode, 1, "spectrel exit status; stderr:\n"
                         + r.stderr[-2000:])
        self.assertEqual(self.run_b.returncode, 0, self.run_b.stderr)
        with open(self.psd, "r", newline="") as f:
            lines = f.readlines()
        self.assertEqual(len(lines), NSEG // 2)
        for k in (0, 1, 2, 1000, NSEG // 2 - 1):
            self.assertRegex(lines[k], PSD_LINE)
            freq = float(lines[k].split()[0])
            self.assertAlmostEqual(freq, k * DF, delta=1e-4 * max(k * DF, 1e-3),
                                   msg="frequency of line %d" % k)

    def test_overall_rms_matches_record(self):
        # With the scaled Hann window the broadband power is kept, so the
        # rms under the PSD is the record's own rms (its mean is ~0).
        with open(EXAMPLE) as f:
            amp = [float(line.split()[1]) for line in f]
        record_rms = math.sqrt(math.fsum(a * a for a in amp) / len(amp))
        prog_rms = printed_value("overall rms", self.run_.stdout)
        self.assertAlmostEqual(prog_rms, record_rms, delta=0.01 * record_rms)

    def test_plot_agrees_with_program(self):
        r = run_psdplot(["v.psd"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        assert_png(self, self.psd + ".png")     # default name: PSDFILE.png
        prog_rms = printed_value("overall rms", self.run_.stdout)
        plot_rms = printed_value("overall rms", r.stdout)
        self.assertAlmostEqual(plot_rms, prog_rms, delta=RMS_RTOL * prog_rms)
        # A classic PSD file lists no peaks, and the page finds none itself.
        self.assertEqual(printed_peaks(r.stdout), [])
        # The y axis runs from half the 5th percentile of the lines above DC
        # to twice the largest.
        lo, hi = printed_ylim(r.stdout)
        with open(self.psd) as f:
            values = sorted(float(line.split()[1]) for line in list(f)[1:])
        self.assertAlmostEqual(hi, 2 * values[-1], delta=1e-3 * hi)
        p5 = values[math.ceil(0.05 * len(values)) - 1]
        self.assertAlmostEqual(lo, 0.5 * p5, delta=1e-3 * lo)

    def test_two_records_overlaid(self):
        r = run_psdplot(["v.psd", "b.psd", "--unit", "G", "-o", "both.svg"],
                        cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        v_rms = printed_value("v.psd: overall rms", r.stdout)
        b_rms = printed_value("b.psd: overall rms", r.stdout)
        self.assertAlmostEqual(b_rms, 0.75 * v_rms, delta=RMS_RTOL * v_rms)
        texts = svg_texts(os.path.join(self.tmp, "both.svg"))
        legend = [t for t in texts if t.startswith(("v.psd:", "b.psd:"))]
        self.assertEqual(len(legend), 2, texts)
        self.assertIn("v.psd: %#.4g G rms" % v_rms, legend[0])
        self.assertIn("b.psd: %#.4g G rms" % b_rms, legend[1])
        self.assertIn("PSD (G\u00b2/Hz)", texts)
        self.assertIn("cumulative rms (G), pale wide lines", texts)

    def test_csv_read_with_its_unit_and_figures(self):
        r = run_psdplot(["vibration.psd.csv", "-o", "csv.svg"], cwd=self.tmp)
        self.assertEqual(r.returncode, verdict_status(self.tmp, "vibration.psd.csv"), r.stderr)
        js = self.json["vibration"]
        # The overall rms is spectrel's own figure, read from the csv head.
        self.assertEqual(printed_value("overall rms", r.stdout), float("%.3e" % js["rms"]))
        self.assertIn("df = %.4g Hz, %d lines" % (js["df"], NSEG // 2), r.stdout)
        texts = svg_texts(os.path.join(self.tmp, "csv.svg"))
        self.assertIn("PSD (G\u00b2/Hz)", texts)
        # --unit still wins over the file's.
        r = run_psdplot(["vibration.psd.csv", "--unit", "m/s2", "-o", "u.svg"],
                        cwd=self.tmp)
        self.assertIn("PSD ((m/s2)\u00b2/Hz)",
                      svg_texts(os.path.join(self.tmp, "u.svg")))

    def test_peaks_are_spectrels(self):
        # The record of noise and two tones: spectrel lists the two tones,
        # however many peaks are asked; the page marks and prints those.
        js = self.json["tones"]
        self.assertEqual([round(p["frequency"] / 10) * 10 for p in js["peaks"]], [300, 1100])
        r = run_psdplot(["tones.psd.csv", "-o", "t.svg"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(printed_peaks(r.stdout), [float("%.6g" % p["frequency"]) for p in js["peaks"]])
        labels = [t for t in svg_texts(os.path.join(self.tmp, "t.svg"))
                  if t.endswith(" Hz") and t[0].isdigit()]
        self.assertEqual(sorted(labels), sorted("%.5g Hz" % p["frequency"] for p in js["peaks"]))
        # --peaks N marks the N most prominent of spectrel's.
        r = run_psdplot(["tones.psd.csv", "--peaks", "1", "-o", "t1.svg"], cwd=self.tmp)
        labels = [t for t in svg_texts(os.path.join(self.tmp, "t1.svg"))
                  if t.endswith(" Hz") and t[0].isdigit()]
        self.assertEqual(labels, ["%.5g Hz" % js["peaks"][0]["frequency"]])

    def test_verdicts_are_spectrels(self):
        # Each case judged by spectrel; the page's PASS/FAIL, lines outside,
        # worst dB and rms error are its JSON's, in the printed line exactly
        # and in the summary table as spectrel's summary rounds them.
        from psdplotlib.reading import read_psd
        from psdplotlib.layout import summary_row
        with open(os.path.join(self.tmp, "beyond.txt"), "w") as f:
            f.write("3000 0.001\n4000 0.001\n")       # beyond the last line
        with open(os.path.join(self.tmp, "past.txt"), "w") as f:
            f.write("1000 0.001\n4000 -3 dB/oct\n")   # past it, in part
        cases = [
            # (spectrel's options, its verdict)
            (["--profile", NAVMAT], None),                        # slopes
            (["--profile", PROFILE], False),
            (["--profile", PROFILE, "--tol", "+30,-1"], False),
            (["--profile", PROFILE, "--tol", "30", "--rms-tol", "30"], True),
            (["--profile", PROFILE, "--tol", "30", "--rms-tol", "20"], False),
            (["--profile", "beyond.txt"], False),
            (["--profile", "past.txt", "--tol", "40", "--rms-tol", "100"], None),
        ]
        for k, (opts, verdict) in enumerate(cases):
            with self.subTest(opts=opts):
                out = "case%d.csv" % k
                js = self.spectrel(["-n", str(NSEG)] + opts + ["-o", out, "vibration.txt"])[0]
                p = js["profile"]
                if verdict is not None:
                    self.assertEqual(p["pass"], verdict)
                r = run_psdplot([out, "-o", "case.png"], cwd=self.tmp)
                self.assertEqual(r.returncode, 0 if p["pass"] else 3, r.stderr)   # spectrel's verdict's status
                self.assertIn("overall verdict: %s (x.txt %s)".replace("x.txt", "vibration.txt")
                              % (("PASS",) * 2 if p["pass"] else ("FAIL",) * 2), r.stdout)
                # (no worst line where no line was judged)
                m = re.search(r": profile .*: (PASS|FAIL), (\d+) of (\d+) lines outside \+(\S+)/-(\S+) dB,"
                              r"(?: worst (\S+) dB at (\S+) Hz,)? rms (\S+) against (\S+): error (\S+) %", r.stdout)
                self.assertIsNotNone(m, r.stdout)
                text = lambda v: "null" if v is None else json.dumps(v)
                # spectrel's figures, to the digits they support: dB to a
                # hundredth, the frequency to its line step, rms to 4 digits.
                shown = lambda v, f: "none" if v is None else f(v)
                self.assertEqual(m.group(1), "PASS" if p["pass"] else "FAIL")
                self.assertEqual((int(m.group(2)), int(m.group(3))), (p["outside"], p["lines"]))
                self.assertEqual(m.group(4, 5), (text(p["tol_up_db"]), text(p["tol_down_db"])))
                self.assertEqual(m.group(6), None if p["worst_db"] is None else "%+.2f" % p["worst_db"])
                self.assertEqual(m.group(7), None if p["worst_frequency"] is None
                                 else figures.fmt_freq(p["worst_frequency"], js["df"]))
                self.assertEqual(m.group(8, 9), (shown(p["rms"], figures.sig4), shown(p["profile_rms"], figures.sig4)))
                self.assertEqual(m.group(10), shown(p["rms_error_pct"], lambda v: "%+.3g" % v))
                if p["worst_db"] is not None:
                    self.assertAlmostEqual(float(m.group(6)), p["worst_db"], delta=0.005)
                    self.assertAlmostEqual(float(m.group(7)), p["worst_frequency"], delta=js["df"] / 10)
                row = summary_row(read_psd(os.path.join(self.tmp, out)), "x")
                self.assertEqual(row[9], "%d of %d" % (p["outside"], p["lines"]))
                self.assertEqual(row[10], "-" if p["worst_db"] is None else "%+.2f" % p["worst_db"])
                self.assertEqual(row[12], "%+.3g" % p["rms_error_pct"])
                self.assertEqual(row[13], "PASS" if p["pass"] else "FAIL")

    def test_report_pages_for_every_channel(self):
        # Three channels of one record, one run, one PDF: a summary page and
        # a page per channel, the title from the channels' names, the test
        # details on it.
        with open(EXAMPLE) as f, open(os.path.join(self.tmp, "tri.csv"), "w") as out:
            out.write("time,x,y,z\n")
            for line in f:
                t, a = line.split()
                a = float(a)
                out.write("%s,%.6e,%.6e,%.6e\n" % (t, a, 0.5 * a, 0.25 * a))
        objs = self.spectrel(["-n", str(NSEG), "--unit", "g", "--profile", PROFILE, "--peaks", "3",
                              "--octave", "3", "-c", "time,x,y,z", "-o", "tri.{col}.csv", "tri.csv"])
        # A channel's object each, then the run's overall verdict.
        self.assertEqual(len(objs), 4)
        self.assertEqual(sorted(objs[3]), ["overall"])
        self.assertEqual(objs[3]["overall"]["pass"], all(o["profile"]["pass"] for o in objs[:3]))
        objs = objs[:3]
        with open(os.path.join(self.tmp, "details.txt"), "w") as f:
            f.write("# the test\nTest article: bracket 7\nOperator: J. Doe\n")
        r = run_psdplot(["tri.x.csv", "tri.y.csv", "tri.z.csv", "--fields", "details.txt",
                         "--field", "Fixture=F-2", "--abort", "6", "--bounds", "--report", "tri.pdf"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0 if all(o["profile"]["pass"] for o in objs) else 3, r.stderr)
        self.assertIn("wrote tri.pdf", r.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "tri.x.csv.png")))   # the report alone
        info = subprocess.run(["pdfinfo", "tri.pdf"], cwd=self.tmp, capture_output=True, text=True)
        self.assertRegex(info.stdout, r"Pages:\s+4\n")
        text = subprocess.run(["pdftotext", "-layout", "tri.pdf", "-"], cwd=self.tmp, capture_output=True,
                              text=True).stdout
        pages = text.split("\f")
        self.assertIn("PSD of x, y, z", pages[0])
        for detail in (r"Test article:\s+bracket 7", r"Operator:\s+J\. Doe", r"Fixture:\s+F-2"):
            self.assertRegex(pages[0], detail)
        for k, (name, js, page) in enumerate(zip("xyz", objs, pages[1:4])):
            p = js["profile"]
            self.assertRegex(page, r"%s\s+\(channel %d of 3\)" % (name, k + 1))
            self.assertRegex(page, r"%s\s+lines: %d of %d outside" % ("PASS" if p["pass"] else "FAIL", p["outside"],
                                                                       p["lines"]))
            self.assertIn("1/3-octave bands", page)
            for pk in js["peaks"]:
                # To the digits of the line step (df 1.22 Hz: a tenth).
                self.assertIn("peak %s Hz" % figures.fmt_freq(pk["frequency"], js["df"]), page)
                self.assertAlmostEqual(float(figures.fmt_freq(pk["frequency"], js["df"])), pk["frequency"],
                                       delta=js["df"] / 10)
            row = re.search(r"^\s*%s\s+%d\s.*$" % (name, js["samples"]), pages[0], re.M)
            self.assertIsNotNone(row, pages[0])
            self.assertIn("FAIL" if not p["pass"] else "PASS", row.group(0))

    def test_options_reflected(self):
        def png_size(path):
            with open(path, "rb") as f:
                return struct.unpack(">II", f.read(24)[16:24])
        base = ["vibration.psd.csv"]
        cases = [
            # (extra args, expected in the SVG's texts, not expected there)
            (["--label", "front"], "front: ", "vibration.txt: "),
            ([], "vibration.txt: ", None),
            (["--no-cumulative"], "PSD (G\u00b2/Hz)", "cumulative rms (G)"),
            (["--abort", "6"], "abort \u00b16 dB", None),
            ([], "tolerance \u00b13 dB", "abort"),
            (["--title", "Run 7"], "Run 7", None),
        ]
        for extra, shown, hidden in cases:
            with self.subTest(extra=extra):
                r = run_psdplot(base + extra + ["-o", "o.svg"], cwd=self.tmp)
                self.assertEqual(r.returncode, verdict_status(self.tmp, "vibration.psd.csv"), r.stderr)
                joined = "\n".join(svg_texts(os.path.join(self.tmp, "o.svg")))
                self.assertIn(shown, joined)
                if hidden:
                    self.assertNotIn(hidden, joined)
        # --dpi: half the dots per inch, half the width and height.
        sizes = {}
        for dpi in ("50", "100"):
            r = run_psdplot(["v.psd", "--dpi", dpi, "-o", "d%s.png" % dpi],
                            cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            sizes[dpi] = png_size(os.path.join(self.tmp, "d%s.png" % dpi))
        for a, b in zip(sizes["50"], sizes["100"]):
            self.assertAlmostEqual(2 * a, b, delta=2)

    VERDICT = re.compile(r"^(\S+): profile .*$", re.M)

    def verdict_lines(self, text):
        return [m.group(0).split(": ", 1)[1] for m in self.VERDICT.finditer(text)]

    def test_runs_spectrel_on_a_record(self):
        # Given a record after "--", the page is of spectrel's own run with
        # those options: the same printed figures as drawing the csv file
        # spectrel writes with them; nothing is left beside the record nor
        # in the temporary folder.
        opts = ["-n", str(NSEG), "--unit", "G", "--profile", NAVMAT, "--peaks", "3", "--octave", "3",
                "--band", "10:100"]
        self.spectrel(opts + ["-o", "run.psd.csv", "--octave-file", "run.oct.csv", "vibration.txt"])
        by_csv = run_psdplot(["run.psd.csv", "-o", "run-csv.png"], cwd=self.tmp)
        status = verdict_status(self.tmp, "run.psd.csv")
        self.assertEqual(by_csv.returncode, status, by_csv.stderr)
        temp = tempfile.mkdtemp(prefix="psdplot-test-temp-")
        self.addCleanup(shutil.rmtree, temp, True)
        before = set(os.listdir(self.tmp))
        r = run_psdplot(["-o", "run.png", "--report", "run.pdf", "--"] + opts + ["vibration.txt"], cwd=self.tmp,
                        env=dict(os.environ, TMPDIR=temp, SPECTREL=self.prog))
        self.assertEqual(r.returncode, status, r.stderr)   # spectrel's verdict, from its own run
        self.assertEqual(r.stderr, "")
        self.assertEqual(set(os.listdir(self.tmp)) - before, {"run.png", "run.pdf"})
        self.assertEqual(os.listdir(temp), [])
        printed = [line for line in r.stdout.splitlines() if not line.startswith("wrote")]
        self.assertEqual(printed, [line for line in by_csv.stdout.splitlines() if not line.startswith("wrote")])
        self.assertEqual(len(self.verdict_lines(r.stdout)), 1)
        text = subprocess.run(["pdftotext", "-layout", "run.pdf", "-"], cwd=self.tmp, capture_output=True,
                              text=True).stdout
        self.assertIn("1/3-octave bands", text)
        self.assertRegex(text, r"band 10\W+100 Hz: rms")
        # Several channels of one record in one run: a page each.
        with open(EXAMPLE) as f, open(os.path.join(self.tmp, "two.csv"), "w") as out:
            out.write("time,x,y\n")
            for line in f:
                t, a = line.split()
                out.write("%s,%s,%.6e\n" % (t, a, 0.5 * float(a)))
        r = run_psdplot(["--report", "two.pdf", "--", "-n", str(NSEG), "-c", "time,x,y", "two.csv"], cwd=self.tmp,
                        env=dict(os.environ, TMPDIR=temp, SPECTREL=self.prog))
        self.assertEqual(r.returncode, 0, r.stderr)
        info = subprocess.run(["pdfinfo", "two.pdf"], cwd=self.tmp, capture_output=True, text=True)
        self.assertRegex(info.stdout, r"Pages:\s+3\n")
        self.assertEqual([line.split(":")[0] for line in r.stdout.splitlines() if "overall rms" in line], ["x", "y"])

    def test_velocity_and_displacement_are_spectrels(self):
        # --motion: each channel's page has spectrel's velocity and
        # displacement (--integrate 1 and 2 of the same run), titled with
        # its rms, p-p and band; from a run after "--" or from csv files.
        opts = ["-n", str(NSEG), "--unit", "m/s^2", "--profile", NAVMAT]
        js = {}
        for k in (0, 1, 2):
            extra = ["--integrate", str(k)] if k else []
            js[k] = self.spectrel(opts + extra + ["-o", "m%d.csv" % k, "vibration.txt"])[0]
        self.assertEqual(js[1]["unit"], "m/s")
        want = ["velocity: rms %s m/s, %.4g–%.4g Hz" % (figures.sig4(js[1]["rms"]), js[1]["integral_band"]["low"],
                                                        js[1]["integral_band"]["high"]),
                "displacement: rms %s m, p-p %s m, %.4g–%.4g Hz" % (
                    figures.sig4(js[2]["rms"]), figures.sig4(js[2]["peak_to_peak"]), js[2]["integral_band"]["low"],
                    js[2]["integral_band"]["high"])]
        # The band is the profile's, as spectrel chose it.
        self.assertEqual(js[2]["integral_band"]["from"], "profile")
        runs = {
            "run": ["--motion", "--report", "m-run.pdf", "--"] + opts + ["vibration.txt"],
            "files": ["m2.csv", "m0.csv", "m1.csv", "--motion", "--report", "m-files.pdf"],
        }
        for name, args in runs.items():
            with self.subTest(name):
                r = run_psdplot(args, cwd=self.tmp, env=dict(os.environ, SPECTREL=self.prog))
                self.assertEqual(r.returncode, 0 if js[0]["profile"]["pass"] else 3, r.stderr)
                out = args[args.index("--report") + 1]
                info = subprocess.run(["pdfinfo", out], cwd=self.tmp, capture_output=True, text=True)
                self.assertRegex(info.stdout, r"Pages:\s+2\n")   # one channel: the integrals are its panels
                text = subprocess.run(["pdftotext", "-layout", out, "-"], cwd=self.tmp, capture_output=True,
                                      text=True).stdout
                # (pdftotext reads the en dash as a blank)
                flat = re.sub(r"\s+", " ", text.replace("\u2013", " "))
                for line in want:
                    self.assertEqual(flat.count(line.replace("\u2013", " ")), 2, line)   # title and figures
        # Without the integrals beside it, or with --integrate given to spectrel: refused.
        for args, message in (
                (["m0.csv", "--motion", "-o", "m.png"], "has no velocity and displacement PSDs"),
                (["m0.csv", "m1.csv", "--motion", "-o", "m.png"], "has no velocity and displacement PSDs"),
                (["--motion", "-o", "m.png", "--"] + opts + ["--integrate", "1", "vibration.txt"],
                 "leave --integrate out")):
            with self.subTest(args=args):
                r = run_psdplot(args, cwd=self.tmp, env=dict(os.environ, SPECTREL=self.prog))
                assert_one_line_error(self, r, message)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "m.png")))

    def test_spectrel_found_on_path(self):
        # Without SPECTREL, the spectrel on PATH; SPECTREL naming no program
        # is an error.
        bin_ = tempfile.mkdtemp(prefix="psdplot-test-bin-")
        self.addCleanup(shutil.rmtree, bin_, True)
        os.symlink(self.prog, os.path.join(bin_, "spectrel"))
        env = {k: v for k, v in os.environ.items() if k != "SPECTREL"}
        env["PATH"] = bin_ + os.pathsep + env.get("PATH", "")
        r = run_psdplot(["-o", "path.png", "--", "-n", str(NSEG), "vibration.txt"], cwd=self.tmp, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        env["SPECTREL"] = os.path.join(bin_, "nothing")
        r = run_psdplot(["-o", "path.png", "--", "-n", str(NSEG), "vibration.txt"], cwd=self.tmp, env=env)
        assert_one_line_error(self, r, "is not a program that can be run")

    def test_spectrels_refusals_are_the_pages(self):
        # What spectrel refuses, the page refuses in spectrel's words, in
        # one line; the outputs psdplot chooses cannot be given; no output
        # replaces the record or the profile; nothing is written.
        shutil.copy(PROFILE, os.path.join(self.tmp, "prof.png"))
        cases = [
            (["-o", "x.png", "--", "--profile", "nope.txt", "vibration.txt"], "spectrel: nope.txt: cannot open"),
            (["-o", "x.png", "--", "-n", "3", "vibration.txt"], "spectrel: -n"),
            (["-o", "x.png", "--", "nope.txt"], "spectrel: nope.txt: cannot open"),
            (["-o", "x.png", "--", "vibration.txt", "b.txt"], "spectrel: --output takes one INPUT"),
            (["-o", "x.png", "--", "-o", "y.csv", "vibration.txt"], "-o: psdplot chooses spectrel's outputs"),
            (["-o", "x.png", "--", "--format=psd", "vibration.txt"], "--format=psd: psdplot chooses"),
            (["-o", "x.png", "--", "--json", "vibration.txt"], "--json: psdplot chooses"),
            (["-o", "x.png", "--"], "no record after '--'"),
            (["--"], "name the picture"),
            (["-o", "prof.png", "--", "--profile", "prof.png", "vibration.txt"],
             "the picture would replace the file given to spectrel prof.png"),
            (["-o", "prof.png", "--", "--profile=prof.png", "vibration.txt"],
             "the picture would replace the file given to spectrel prof.png"),
            (["v.psd", "--profile", "p.txt", "-o", "x.png"], "give --profile to spectrel, after '--'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = files_of(self.tmp)
                r = run_psdplot(args, cwd=self.tmp, env=dict(os.environ, SPECTREL=self.prog))
                # A record spectrel cannot read is an input the page cannot
                # draw (1); the rest are usage errors, spectrel's or psdplot's (2).
                assert_one_line_error(self, r, message, 1 if args[-1] == "nope.txt" and len(args) == 4 else 2)
                self.assertEqual(files_of(self.tmp), before)

    def test_json_read_as_its_csv(self):
        # spectrel's JSON names its PSD file; a classic one is drawn with the
        # JSON's figures, a csv one with its own, and both print what the
        # csv file alone prints (the y limits aside: a classic file's values
        # have 5 digits).
        opts = ["-n", str(NSEG), "--unit", "G", "--profile", NAVMAT, "--peaks", "3", "--octave", "3",
                "--band", "10:100", "vibration.txt"]
        os.makedirs(os.path.join(self.tmp, "js"), exist_ok=True)
        for fmt, out in (("csv", "js/j.psd.csv"), ("psd", "js/j.psd")):
            r = subprocess.run([self.prog, "--json", "--format", fmt, "-o", out] + opts, cwd=self.tmp,
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 3, r.stderr)
            with open(os.path.join(self.tmp, fmt + ".json"), "w") as f:
                f.write(r.stdout)
        def shown(r):
            return [line for line in r.stdout.splitlines() if not line.startswith(("wrote", "y limits"))]
        by_csv = run_psdplot(["js/j.psd.csv", "-o", "j1.png"], cwd=self.tmp)
        self.assertEqual(by_csv.returncode, 3, by_csv.stderr)   # spectrel's status above
        for name in ("csv.json", "psd.json"):
            with self.subTest(name):
                r = run_psdplot([name, "--report", "j.pdf"], cwd=self.tmp)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertEqual(shown(r), shown(by_csv))
        # The overall verdict a run of several channels ends with names no
        # PSD file: passed over, the page the same.
        with open(os.path.join(self.tmp, "csv.json")) as f:
            one = f.read()
        with open(os.path.join(self.tmp, "overall.json"), "w") as f:
            f.write(one + '{"overall":{"pass":false,"channels":2,"failed":[{"input":"vibration.txt",'
                    '"checks":["profile"]}],"not_analysed":[]}}\n')
        r = run_psdplot(["overall.json", "-o", "j3.png"], cwd=self.tmp)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertEqual(shown(r), shown(by_csv))
        # From another folder: the PSD file named from the JSON's folder.
        r = run_psdplot(["../psd.json", "-o", "j2.png"], cwd=os.path.join(self.tmp, "js"))
        self.assertEqual(r.returncode, 3, r.stderr)
        # The summary table's cells from the JSON of a classic file equal
        # those from the csv file.
        from psdplotlib.reading import read_inputs
        from psdplotlib.layout import summary_row
        self.assertEqual(summary_row(read_inputs(os.path.join(self.tmp, "psd.json"))[0], "x"),
                         summary_row(read_inputs(os.path.join(self.tmp, "js", "j.psd.csv"))[0], "x"))
        # A JSON whose csv file was written again by another run, one with an
        # error, one whose PSD went to standard output: refused.
        with open(os.path.join(self.tmp, "csv.json")) as f:
            js = f.read()
        bad = {
            "other.json": js.replace('"rms":', '"rms":1.5,"x":', 1),
            "error.json": '{"input":"a.txt","error":"a.txt: cannot open: not a readable file"}\n',
            "stdout.json": '{"input":"a.txt","output":"-","samples":3}\n',
            "broken.json": '{"input":"a.txt",\n',
        }
        messages = {"other.json": "not of the same run", "error.json": "spectrel made no PSD of a.txt",
                    "stdout.json": "went to no file", "broken.json": "not a JSON object of spectrel's"}
        for name, text in bad.items():
            with self.subTest(name):
                with open(os.path.join(self.tmp, name), "w") as f:
                    f.write(text)
                r = run_psdplot([name, "-o", "bad.png"], cwd=self.tmp)
                assert_one_line_error(self, r, messages[name], 1)   # inputs that cannot be drawn
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "bad.png")))

    def test_judging_options_refused(self):
        for option in ("--profile", "--tol", "--rms-tol"):
            with self.subTest(option):
                r = run_psdplot(["v.psd", option, "3", "-o", "never.png"], cwd=self.tmp)
                assert_one_line_error(self, r, "give %s to spectrel" % option)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "never.png")))


class KnownPsd(unittest.TestCase):
    """psdplot alone, on PSD files whose every value is known."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="psdplot-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return self.path(name)

    def plot(self, args, **kw):
        return run_psdplot(args, cwd=self.tmp, **kw)

    def test_y_limits(self):
        # Lines 1..994 rise from 1.01e-3 to 10.94e-3 with a 0.5 peak at
        # 500 Hz; lines 995..999 are at the numerical floor, 1e-17.  Of 999
        # lines the 5th percentile lies near line 45's 1.45e-3.
        values = [0.0] + [1e-3 * (1 + k / 100.0) for k in range(1, 995)] + \
            [1e-17] * 5
        values[500] = 0.5
        psd = write_psd(self.path("y.psd"), values)
        cases = [
            ([], 0.5 * 1.45e-3, 2 * 0.5),
            (["--fmin", "600", "--fmax", "700"], 0.5 * 7.05e-3, 2 * 8e-3),
            (["--ylim", "1e-5,0.1"], 1e-5, 0.1),
        ]
        for args, lo, hi in cases:
            with self.subTest(args=args):
                r = self.plot([psd, "-o", self.path("y.png")] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                got_lo, got_hi = printed_ylim(r.stdout)
                self.assertAlmostEqual(got_lo, lo, delta=1e-2 * lo)
                self.assertAlmostEqual(got_hi, hi, delta=1e-3 * hi)

    def test_unit_in_labels(self):
        psd = write_psd(self.path("u.psd"), [0.0, 4.0, 4.0, 1.0])  # rms 3
        cases = [
            ([], "PSD (unit\u00b2/Hz)", "cumulative rms (unit), pale wide lines", "3.000 unit"),
            (["--unit", "g"], "PSD (g\u00b2/Hz)", "cumulative rms (g), pale wide lines", "3.000 g"),
            (["--unit", "m/s\u00b2"], "PSD ((m/s\u00b2)\u00b2/Hz)",
             "cumulative rms (m/s\u00b2), pale wide lines", "3.000 m/s\u00b2"),
        ]
        for args, ylabel, y2label, rms in cases:
            with self.subTest(args=args):
                out = self.path("u.svg")
                r = self.plot([psd, "-o", out] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                texts = svg_texts(out)
                self.assertIn(ylabel, texts)
                self.assertIn(y2label, texts)
                self.assertTrue(any(t.endswith("u.psd: " + rms + " rms") for t in texts), texts)  # legend

    def test_picture_type_from_extension(self):
        psd = write_psd(self.path("t.psd"), [0.0, 1.0, 2.0, 1.0])
        for name, magic in (("t.png", PNG_MAGIC), ("t.PNG", PNG_MAGIC),
                            ("t.pdf", b"%PDF-"), ("t.svg", b"<?xml")):
            with self.subTest(name):
                r = self.plot([psd, "-o", name])
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path(name), "rb") as f:
                    self.assertEqual(f.read(len(magic)), magic)

    def test_many_lines_decimated_for_the_picture(self):
        # 300,000 lines: drawn (every line in the figures), the picture made
        # of a few thousand points.
        n = 300000
        with open(self.path("big.csv"), "w") as f:
            f.write("# df: 0.01\nfrequency,psd,dof,lower,upper\n")
            f.write("".join("%r,%r,10,1,1\n" % (k * 0.01, 1e-3 * (1 + (k % 7 == 0))) for k in range(n)))
        r = self.plot(["big.csv", "-o", "big.svg", "--no-cumulative"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("%d lines" % n, r.stdout)
        with open(self.path("big.svg")) as f:
            svg = f.read()
        self.assertLess(len(svg), 3000000)
        self.assertAlmostEqual(printed_value("overall rms", r.stdout),
                               math.sqrt(0.01 * 1e-3 * ((n - 1) + len(range(7, n, 7)))), delta=1e-3)

    def test_peak_labels_never_overlap(self):
        # Twenty peaks crowded on 100-290 Hz and two at the plot's edges:
        # every label drawn lies within the axes, clear of every other, of
        # the legend and of the axis titles, as matplotlib lays them out;
        # the most prominent are the ones drawn when not all fit.
        from matplotlib.figure import Figure
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from psdplotlib.reading import read_psd
        from psdplotlib.figures import draw_psd
        from psdplotlib.layout import A4, channel_page
        from psdplotlib.cli import parse_args
        tones = [100 + 10 * k for k in range(20)] + [2, 1998]
        level = {f: 0.1 * (1 + (k % 5)) for k, f in enumerate(tones)}
        with open(self.path("crowd.csv"), "w") as f:
            f.write("# df: 1\n# unit: \"g\" (psd in g^2/Hz)\n")
            for t in sorted(tones, key=lambda t: -level[t]):
                f.write("# peak: %d,%r,20\n" % (t, level[t]))
            f.write("frequency,psd,dof,lower,upper\n")
            for k in range(2000):
                f.write("%d,%r,10,1,1\n" % (k, level.get(k, 1e-3)))
        r = read_psd(self.path("crowd.csv"))

        def boxes(fig, ax):
            renderer = fig.canvas.get_renderer()
            labels = [c for c in ax.texts if c.get_text().endswith(" Hz")]
            fig.canvas.draw()   # the boxes as drawn
            return renderer, labels, [c.get_bbox_patch().get_window_extent(renderer) for c in labels]

        for where in ("picture", "page", "small"):
            with self.subTest(where):
                opts = parse_args(["crowd.csv", "-o", "x.png"])
                if where != "page":
                    fig = Figure(figsize=(10.0, 6.5) if where == "picture" else (3.0, 2.5))
                    FigureCanvasAgg(fig)
                    ax = draw_psd(fig, [0.08, 0.1, 0.82, 0.8], [r], ["crowd"], opts, fontsize=9)
                else:
                    fig = Figure(figsize=A4)
                    channel_page(fig, r, "crowd", opts, 1, 1)
                    ax = next(a for a in fig.axes if any(t.get_text().endswith(" Hz") for t in a.texts))
                renderer, labels, got = boxes(fig, ax)
                area = ax.get_window_extent(renderer)
                others = [ax.get_legend(), ax.xaxis.label, ax.yaxis.label] + list(fig.texts)
                for k, b in enumerate(got):
                    self.assertTrue(area.x0 <= b.x0 and b.x1 <= area.x1 and area.y0 <= b.y0 and b.y1 <= area.y1,
                                    labels[k].get_text())
                    for j in range(k):
                        self.assertFalse(b.overlaps(got[j]), (labels[k].get_text(), labels[j].get_text()))
                    for o in others:
                        if o.get_text() if hasattr(o, "get_text") else True:
                            self.assertFalse(b.overlaps(o.get_window_extent(renderer)), labels[k].get_text())
                # Every peak labelled, the edges' too (moved inwards); on a
                # picture too small for all, the most prominent first and
                # the rest where room is left.
                drawn = [l.get_text() for l in labels]
                order = ["%.5g Hz" % t for t in sorted(tones, key=lambda t: -level[t])]
                if where == "small":
                    self.assertTrue(0 < len(drawn) < len(tones), drawn)
                    self.assertEqual(drawn[0], order[0])
                else:
                    self.assertEqual(drawn, order)
        # The old way (three heights, always above the marker) overlaps here:
        # the fixture holds a crowd a search must resolve.
        fig = Figure(figsize=(10.0, 6.5))
        FigureCanvasAgg(fig)
        ax = fig.add_axes([0.08, 0.1, 0.82, 0.8])
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlim(1, 1999)
        ax.set_ylim(1e-4, 1)
        naive = [ax.annotate("%.5g Hz" % t, (t, level[t]), xytext=(0, 6 + 9 * (j % 3)), textcoords="offset points",
                             ha="center", fontsize=8) for j, t in enumerate(sorted(tones))]
        renderer = fig.canvas.get_renderer()
        nb = [t.get_window_extent(renderer) for t in naive]
        self.assertTrue(any(nb[k].overlaps(nb[j]) for k in range(len(nb)) for j in range(k)))

    def test_outputs_never_replace_inputs_or_each_other(self):
        good = "0.0000e+00 1.0000e+00 \n1.0000e+00 2.0000e-01 \n2.0000e+00 1.0000e-01 \n"
        self.write("in.png", good)          # a PSD file with a picture's name
        self.write("in.psd", good)
        self.write("fields.pdf", "Test: 1\n")
        os.symlink("in.psd", self.path("link.png"))
        cases = [
            (["in.psd", "-o", "a.pdf", "--report", "a.pdf"], "the report would replace the picture a.pdf"),
            (["in.png", "-o", "in.png"], "the picture would replace the PSD file in.png"),
            (["in.png", "-o", "./in.png"], "would replace the PSD file in.png"),
            (["in.psd", "-o", "link.png"], "would replace the PSD file in.psd"),
            (["in.psd", "--fields", "fields.pdf", "--report", "fields.pdf"],
             "the report would replace the fields file fields.pdf"),
            (["in.psd", "in.psd", "-o", "in.psd.pdf", "--report", "%s/in.psd.pdf" % self.tmp], "would replace"),
            (["in.psd", "-o", "ok.png", "--report", "/nonexistent/r.pdf"], "no folder /nonexistent"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = files_of(self.tmp)
                r = self.plot(args)
                assert_one_line_error(self, r, message)
                self.assertEqual(files_of(self.tmp), before)

    def test_a_failed_write_leaves_the_old_picture(self):
        import resource
        psd = write_psd(self.path("w.psd"), [0.0] + [1e-3 * (1 + k % 5) for k in range(1, 2000)])
        self.write("old.png", "the old picture")
        self.write("old.pdf", "the old report")

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20 * 1024, 20 * 1024))
        before = files_of(self.tmp)
        r = self.plot([psd, "-o", "old.png", "--report", "old.pdf", "--dpi", "200"], preexec_fn=small_files)
        assert_one_line_error(self, r, "cannot write the", 1)   # a run that could not write its outputs
        self.assertEqual(files_of(self.tmp), before)   # no temporary file left either
        # The same run, free to write, replaces both.
        r = self.plot([psd, "-o", "old.png", "--report", "old.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        assert_png(self, self.path("old.png"))

    def test_mistakes_in_one_line_with_their_status(self):
        # An input that cannot be read is status 1, a usage error status 2.
        good = "0.0000e+00 1.0000e+00 \n1.0000e+00 2.0000e-01 \n"
        cases = [
            # (name, PSD file text or None for no file, extra args, message, status)
            ("missing file", None, [], "no such file", 1),
            ("empty file", "", [], "holds no lines", 1),
            ("DC line only", "0.0000e+00 4.0000e-02 \n", [], "at least two", 1),
            ("word for a number", "0 1\n1 x\n", [], "not a PSD file", 1),
            ("three columns", "0 1\n1 2 3\n", [], "not a PSD file", 1),
            ("frequencies not rising", "0 1\n2 1\n1 1\n", [], "do not increase", 1),
            ("negative PSD", "0 1\n1 -1\n", [], "negative", 1),
            ("not finite", "0 1\n1 nan\n", [], "not a finite number", 1),
            ("overflowing values", "0 1\n1 1e308\n2 1e308\n", [], "too large to draw", 1),
            ("nothing positive", "0 1\n1 0\n2 0\n", [], "no line above 0", 1),
            ("missing second file", good, ["nope.psd"], "'nope.psd': no such", 1),
            ("unknown picture type", good, ["-o", "p.jpg"], ".png, .svg or .pdf", 2),
            ("no line in band", good, ["--fmin", "5"], "no line above 0 from 5", 2),
            ("fmin above fmax", good, ["--fmin", "9", "--fmax", "3"], "--fmin must be below --fmax", 2),
            ("negative fmin", good, ["--fmin", "-1"], "--fmin", 2),
            ("ylim one number", good, ["--ylim", "1e-3"], "LO,HI", 2),
            ("ylim reversed", good, ["--ylim", "1,1e-3"], "0 < LO < HI", 2),
            ("peaks not whole", good, ["--peaks", "two"], "not a whole number", 2),
            ("more labels than files", good, ["--label", "a", "--label", "b"], "2 labels for 1 files", 2),
            ("dpi zero", good, ["--dpi", "0"], "--dpi: '0' is not from 10 to 1000", 2),
            ("absurd dpi", good, ["--dpi", "100000"], "--dpi: '100000' is not from 10 to 1000", 2),
            ("dpi too many pixels", good, ["--dpi", "1000"], "pixels across", 2),
            ("report not a PDF", good, ["--report", "p.png"], "must end in .pdf", 2),
            ("field without =", good, ["--field", "Operator"], "KEY=VALUE", 2),
            ("missing fields file", good, ["--fields", "nope.txt"], "no such file", 1),
            ("csv without header", "# n: 8\n0,1\n", [], "not a PSD file", 1),
            ("csv short row", "frequency,psd,dof,lower,upper\n0,1,2,3,4\n1,1\n", [], "not a PSD file", 1),
            ("unknown option", good, ["--colour", "red"], "unrecognized arguments", 2),
        ]
        for name, text, extra, message, status in cases:
            with self.subTest(name):
                psd = self.path(name.replace(" ", "_") + ".psd")
                if text is not None:
                    self.write(os.path.basename(psd), text)
                out = psd + ".png"
                args = [psd] + extra
                if "-o" not in extra:
                    args += ["-o", out]
                before = files_of(self.tmp)
                r = self.plot(args)
                assert_one_line_error(self, r, message, status)
                self.assertEqual(r.stdout, "")
                self.assertEqual(files_of(self.tmp), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
