"""The module's figures are the program's: the same record read by
spectrel.read and analysed by spectrel.welch gives, bit for bit, the peak,
its frequency and the overall rms the command line's JSON states for the
standard convention. SPECTREL names the built program (ctest sets it);
without it the test fails, it never skips."""

import json
import math
import os
import subprocess

import numpy as np
import pytest

import spectrel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")


def program():
    prog = os.environ.get("SPECTREL")
    assert prog and os.access(prog, os.X_OK), "SPECTREL must name the built program"
    return prog


def program_json(path, tmp_path, *options):
    out = subprocess.run([program(), "-q", "--convention", "standard", "--json", "-o", str(tmp_path / "run.psd"),
                          *options, str(path)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def rms_of(p, df):
    # As the engine sums them: lines 1 to n/2, each added to the total in turn.
    total = 0.0
    for v in p[1:]:
        total = float(v) + total
    return math.sqrt(total * df)


CASES = [
    ("hann, mean removed", 4096, [], dict(window="hann", detrend="constant")),
    ("boxcar, mean kept", 1024, ["--window", "rect", "--no-mean"], dict(window="boxcar", detrend=False)),
    ("a quarter overlap", 2048, ["--overlap", "25"], dict(noverlap=512)),
]


@pytest.mark.parametrize("case,n,options,kwargs", CASES, ids=[c[0] for c in CASES])
def test_the_example_record_as_the_program_analyses_it(tmp_path, case, n, options, kwargs):
    j = program_json(EXAMPLE, tmp_path, "-n", str(n), *options)
    r = spectrel.read(EXAMPLE)
    f, p = spectrel.welch(r["samples"][0], fs=r["rate"], nperseg=n, **kwargs)
    assert j["averages"] > 1, case
    assert r["rate"] == j["fs"], case
    assert p[1:].max() == j["peak_psd"], case
    assert f[1 + p[1:].argmax()] == j["peak_frequency"], case
    assert rms_of(p, r["rate"] / n) == j["rms"], case


def test_a_table_of_channels_as_the_program_analyses_it(tmp_path):
    rng = np.random.default_rng(11)
    x = rng.standard_normal((2, 20000)).astype(np.float32)
    path = tmp_path / "two.csv"
    with open(path, "w") as f:
        f.write("t,a,b\n")
        for k in range(x.shape[1]):
            f.write("%.4f,%r,%r\n" % (k / 500.0, float(x[0, k]), float(x[1, k])))
    r = spectrel.read(path, columns=[1, 2, 3])
    np.testing.assert_array_equal(r["samples"], x)
    f, p = spectrel.welch(r["samples"], fs=r["rate"], nperseg=512)
    for k, col in enumerate((2, 3)):
        j = program_json(path, tmp_path, "-n", "512", "-c", "1,%d" % col)
        assert p[k, 1:].max() == j["peak_psd"]
        assert rms_of(p[k], r["rate"] / 512) == j["rms"]
