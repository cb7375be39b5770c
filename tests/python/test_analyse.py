"""spectrel.analyse is the command line's run: for the same record and
options its to_json() is, byte for byte, what the built program prints with
--json (compared with the program run now, never with a stored copy), its
arrays are the csv file's lines, every failure raises spectrel.Error with
the program's text, and no file is written unless an output is named.
SPECTREL names the built program (ctest sets it); without it the tests
fail, they never skip."""

import json
import math
import os
import pathlib
import shutil
import subprocess
import wave

import numpy as np
import pytest

import spectrel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")


def program():
    prog = os.environ.get("SPECTREL")
    assert prog and os.access(prog, os.X_OK), "SPECTREL must name the built program"
    return prog


def run_program(args, cwd):
    return subprocess.run([program(), *args], capture_output=True, text=True, cwd=cwd)


def noise(n, seed, channels=1):
    return np.random.default_rng(seed).standard_normal((channels, n)).astype(np.float32)


# The records, each written into the test's folder (the program writes its
# PSD file beside the record, as it does without -o).
def pairs_record(folder):
    x = noise(20000, 1)[0]
    path = folder / "pairs.txt"
    with open(path, "w") as f:
        for k, v in enumerate(x):
            f.write("%.4f %r\n" % (k / 1000.0, float(v)))
    return path


def table_record(folder):
    x = noise(16000, 2, channels=2)
    x[1] = 0.5 * x[0] + 0.5 * x[1]
    path = folder / "table.csv"
    with open(path, "w") as f:
        f.write("time,drive,response\ns,g,g\n")
        for k in range(x.shape[1]):
            f.write("%.4f,%r,%r\n" % (k / 2000.0, float(x[0, k]), float(x[1, k])))
    return path


def wav_record(folder):
    x = np.clip(noise(32000, 3, channels=2) * 6000, -32768, 32767).astype("<i2")
    path = folder / "sound.wav"
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(x.T.tobytes())
    return path


def example_record(folder):
    path = folder / "vibration.txt"
    shutil.copy(EXAMPLE, path)
    return path


def failing_profile(folder):
    # A flat profile far above the example's lines: every line below it.
    path = folder / "high.txt"
    path.write_text("20 1.0\n2000 1.0\n")
    return [str(path)]


# (case, record, the program's options, analyse's keywords)
SAME_AS_PROGRAM = [
    ("pairs, default", pairs_record, [], {}),
    ("pairs, standard, max hold, bands, peaks", pairs_record,
     ["--convention", "standard", "--overlap", "75", "-n", "1024", "--max-hold", "--band", "10:100",
      "--band", "100:400", "--peaks", "4", "--unit", "g"],
     dict(convention="standard", overlap=75, n=1024, max_hold=True, band=[(10, 100), (100, 400)], peaks=4,
          unit="g")),
    ("pairs, rect window, mean kept, gain, octave bands, double integral", pairs_record,
     ["-w", "rect", "--no-mean", "--gain", "9.81", "--octave", "3", "--integrate", "2", "-n", "2048"],
     dict(window="rect", mean=False, gain=9.81, octave=3, integrate=2, n=2048)),
    ("pairs, a slice", pairs_record, ["--start", "2", "--end", "15", "-n", "512"], dict(start=2, end=15, n=512)),
    ("table, two columns and their cross-spectrum", table_record,
     ["-c", "1,2,3", "--convention", "standard", "-n", "1024", "--cross", "drive,response", "-o", "t.{col}.psd"],
     dict(columns=(1, 2, 3), convention="standard", n=1024, cross=("drive", "response"), output=None)),
    ("table, the table of segment sizes", table_record, ["--table", "-c", "1,2"], dict(table=True, columns="1,2")),
    ("wav, two channels, picked", wav_record, ["--pick", "2", "-n", "1024", "--dof", "60"],
     dict(pick=[2], n=1024, dof=60)),
    ("wav, both channels, cross", wav_record,
     ["--convention", "standard", "-n", "512", "--cross", "1,2", "-o", "w.{col}.psd"],
     dict(convention="standard", n=512, cross=[(1, 2)])),
    ("example, a failing profile", example_record, ["--profile", "high.txt", "--tol", "1", "--rms-tol", "5"],
     dict(profile="high.txt", tol=1, rms_tol=5)),
    ("example, a passing profile with its tolerances", example_record,
     ["--profile", os.path.join(ROOT, "examples", "profile.txt"), "--tol", "+6,-6", "-n", "2048"],
     dict(profile=os.path.join(ROOT, "examples", "profile.txt"), tol="+6,-6", n=2048)),
]


def without_outputs(text):
    """The JSON objects, each without the names of its outputs (which -o
    chooses for the program, and which the module, writing nothing, keeps as
    the program's default names)."""
    objects = [json.loads(line) for line in text.splitlines()]
    for o in objects:
        o.pop("output", None)
        for x in o.get("cross", []):
            x.pop("output", None)
    return objects


@pytest.mark.parametrize("case,make,options,kwargs", SAME_AS_PROGRAM, ids=[c[0] for c in SAME_AS_PROGRAM])
def test_to_json_is_the_programs_json(tmp_path, case, make, options, kwargs):
    path = make(tmp_path)
    if case == "example, a failing profile":
        failing_profile(tmp_path)
    cwd = tmp_path
    before = sorted(os.listdir(tmp_path))
    old = os.getcwd()
    os.chdir(cwd)
    try:
        r = spectrel.analyse(path.name, **{k: v for k, v in kwargs.items() if v is not None})
    finally:
        os.chdir(old)
    assert sorted(os.listdir(tmp_path)) == before, "the module wrote a file: " + case
    out = run_program([*options, "--json", path.name], cwd)
    assert out.returncode in (0, 3), out.stderr
    assert r.status == out.returncode, case
    if "-o" in options:
        # The program was told where to write; the JSON is the same but for
        # the outputs' names.
        assert without_outputs(r.to_json()) == without_outputs(out.stdout), case
    else:
        assert r.to_json() == out.stdout, case
    assert len(r.to_json().splitlines()) == (len(r.channels) if len(r.channels) > 1 and "--table" not in options else 1)


def test_the_arrays_are_the_csv_files_lines(tmp_path):
    path = example_record(tmp_path)
    profile = os.path.join(ROOT, "examples", "profile.txt")
    r = spectrel.analyse(str(path), n=2048, max_hold=True, profile=profile)
    out = run_program(["-n", "2048", "--max-hold", "--profile", profile, "--format", "csv", "-o", "v.csv",
                       str(path)], tmp_path)
    assert out.returncode in (0, 3), out.stderr
    rows = [l for l in (tmp_path / "v.csv").read_text().splitlines() if not l.startswith("#")]
    assert rows[0] == "frequency,psd,dof,lower,upper,profile,max_hold"
    table = np.array([[float(v) if v else np.nan for v in l.split(",")] for l in rows[1:]])
    for k, name in enumerate(["frequency", "psd", "dof", "lower", "upper", "profile_level", "max_hold"]):
        np.testing.assert_array_equal(getattr(r, name), table[:, k], err_msg=name)
    j = json.loads(r.to_json())
    v = j["profile"]
    assert r.verdict["pass"] == v["pass"] and r.passed == v["pass"]
    assert (r.verdict["lines"], r.verdict["outside"]) == (v["lines"], v["outside"])
    assert r.verdict["worst_db"] == v["worst_db"] and r.verdict["worst_frequency"] == v["worst_frequency"]
    assert r.verdict["rms_error_pct"] == v["rms_error_pct"]
    assert [list(f) for f in r.verdict["failing"]] == [[f["low"], f["high"], f["worst_db"]] for f in v["failing"]]
    assert r.stationarity["statistic"] == j["stationarity"]["statistic"]
    assert r.max_hold_peak == (j["max_hold"]["frequency"], j["max_hold"]["psd"])
    assert r.rms == j["rms"] and r.peak_psd == j["peak_psd"]


def test_a_failing_profile_gives_its_ranges(tmp_path):
    path = example_record(tmp_path)
    failing_profile(tmp_path)
    r = spectrel.analyse(str(path), profile=str(tmp_path / "high.txt"))
    assert r.passed is False and r.status == 3
    assert r.verdict["outside"] == r.verdict["lines"] > 0
    assert r.verdict["worst_db"] < -3 and len(r.verdict["failing"]) >= 1
    for low, high, worst in r.verdict["failing"]:
        assert 20 <= low < high <= 2000 and worst < 0
    assert min(f[2] for f in r.verdict["failing"]) == r.verdict["worst_db"]


def test_cross_figures_and_arrays(tmp_path):
    path = table_record(tmp_path)
    r = spectrel.analyse(str(path), columns=(1, 2, 3), convention="standard", n=1024, cross=("drive", "response"))
    (x,) = r.cross
    j = json.loads(r.to_json().splitlines()[0])["cross"][0]
    assert (x["a"], x["b"]) == ("drive", "response")
    assert x["mean_coherence"] == j["mean_coherence"] and x["h1_peak"] == j["h1_peak"]
    # The response is half the drive plus as much noise: H1 near 0.5, the
    # coherence near a half.
    band = (x["frequency"] > 10) & (x["frequency"] < 900)
    assert abs(np.median(np.abs(x["h1"][band])) - 0.5) < 0.05
    assert abs(np.median(x["coherence"][band]) - 0.5) < 0.1
    assert [c.label for c in r.channels] == ["drive", "response"]


def test_samples_in_an_array_are_the_record_written_out(tmp_path):
    # A record of frames at fs: the same PSD as the record of pairs written
    # with the same samples and times.
    x = noise(30000, 5)
    r = spectrel.analyse(x, fs=1000.0, n=1024, convention="standard")
    path = tmp_path / "x.txt"
    path.write_text("".join("%r %r\n" % (k / 1000.0, float(v)) for k, v in enumerate(x[0])))
    f = spectrel.analyse(str(path), n=1024, convention="standard")
    np.testing.assert_array_equal(r.psd, f.psd)
    assert r.rms == f.rms and r.input == "array"
    two = spectrel.analyse(np.vstack([x, 2 * x]), fs=1000.0, n=1024, name="rig")
    assert [c.input if hasattr(c, "input") else two.input for c in two.channels] == ["rig", "rig"]
    np.testing.assert_allclose(two.channels[1].psd, 4 * two.channels[0].psd, rtol=1e-6)


def test_an_output_named_is_written_as_the_program_writes_it(tmp_path):
    path = example_record(tmp_path)
    r = spectrel.analyse(str(path), n=4096, output=str(tmp_path / "mod.psd"))
    out = run_program(["-n", "4096", "-o", "cli.psd", str(path)], tmp_path)
    assert out.returncode == 0, out.stderr
    assert (tmp_path / "mod.psd").read_bytes() == (tmp_path / "cli.psd").read_bytes()
    assert json.loads(r.to_json())["output"] == str(tmp_path / "mod.psd")


def test_the_srs_is_the_programs(tmp_path):
    shutil.copy(os.path.join(ROOT, "examples", "half_sine_srs.txt"), tmp_path / "req.txt")
    t = np.arange(4000) / 10000.0
    x = np.where(t < 0.011, 100.0 * np.sin(np.pi * t / 0.011), 0.0).astype(np.float32)
    path = tmp_path / "shock.txt"
    path.write_text("".join("%.4f %r\n" % (tk, float(v)) for tk, v in zip(t, x)))
    for kwargs, options in [
        (dict(srs_band=(20, 1000)), ["--srs-band", "20:1000"]),
        (dict(q=25, srs_octave=6, srs_band=(20, 1000), srs_type="relative-displacement"),
         ["--q", "25", "--srs-octave", "6", "--srs-band", "20:1000", "--srs-type", "relative-displacement"]),
        (dict(srs_band="20:1000", srs_profile="req.txt", srs_tol="+6,-3", srs_both=True),
         ["--srs-band", "20:1000", "--srs-profile", "req.txt", "--srs-tol", "+6,-3", "--srs-both"]),
    ]:
        old = os.getcwd()
        os.chdir(tmp_path)
        try:
            r = spectrel.srs(path.name, n=256, **kwargs)
            same = spectrel.analyse(path.name, n=256, srs=True, **kwargs)
        finally:
            os.chdir(old)
        out = run_program(["-n", "256", "--srs", *options, "--json", path.name], tmp_path)
        assert out.returncode in (0, 3), out.stderr
        assert r.to_json() == out.stdout == same.to_json(), options
        j = json.loads(out.stdout)["srs"]
        np.testing.assert_array_equal(r.srs["frequency"], j["frequencies"])
        np.testing.assert_array_equal(r.srs["maximax"], j["maximax"])
        assert r.srs["highest"] == j["highest"]
        if "verdict" in j:
            assert r.srs["verdict"]["pass"] == j["verdict"]["pass"] == (out.returncode == 0)
            assert r.srs["verdict"]["outside"] == j["verdict"]["outside"]


# (case, the record's text or None, analyse's keywords, the program's
# options or None when it has no such call; the error's text is the
# program's message when it has one)
def test_every_error_raises_with_the_programs_text(tmp_path):
    good = example_record(tmp_path)
    (tmp_path / "back.txt").write_text("0 1\n0.001 2\n0.0005 3\n0.002 4\n")
    (tmp_path / "words.txt").write_text("0 1\n0.001 2\nhello\n0.002 4\n")
    (tmp_path / "badprofile.txt").write_text("20 0.01\n10 0.02\n")
    cases = [
        ("a value refused", good, dict(n=1000), ["-n", "1000"]),
        ("options that do not go together", good, dict(n=4096, df=2.0), ["-n", "4096", "--df", "2"]),
        ("a record that cannot be opened", tmp_path / "none.txt", {}, []),
        ("a time going back", tmp_path / "back.txt", {}, []),
        ("a line that is not data", tmp_path / "words.txt", {}, []),
        ("a profile that cannot be read", good, dict(profile="badprofile.txt"), ["--profile", "badprofile.txt"]),
        ("a profile that is not there", good, dict(profile="missing.txt"), ["--profile", "missing.txt"]),
        ("a segment longer than the record", tmp_path / "back.txt", dict(n=65536, allow_gaps=True),
         ["-n", "65536", "--allow-gaps"]),
    ]
    for case, path, kwargs, options in cases:
        out = run_program([*options, "--json", "-o", "x.psd", str(path)], tmp_path)
        assert out.returncode in (1, 2), case
        text = out.stderr.splitlines()[0] if out.returncode == 2 else json.loads(out.stdout)["error"]
        text = text[len("spectrel: "):] if text.startswith("spectrel: ") else text
        old = os.getcwd()
        os.chdir(tmp_path)
        try:
            with pytest.raises(spectrel.Error) as e:
                spectrel.analyse(str(path), **kwargs)
        finally:
            os.chdir(old)
        assert str(e.value) == text, case
        assert isinstance(e.value, ValueError)


MODULE_REFUSALS = [
    ("an unknown keyword, with the nearest", dict(max_hol=True), "unknown keyword argument 'max_hol'; did you mean 'max_hold'?"),
    ("an unknown keyword, none near", dict(colour="red"), "unknown keyword argument 'colour'"),
    ("help is the program's", dict(help=True), "help: not an analysis's option"),
    ("json is to_json()", dict(json=True), "json: not an analysis's option (the result's to_json() gives the JSON)"),
    ("a flag given a value", dict(max_hold=3), "max_hold: True or False"),
    ("a value given True", dict(n=True), "n: takes a value, not True"),
    ("a tuple for one value", dict(unit=("g", "m")), "unit: one value (NAME)"),
    ("fs with a file", dict(fs=100.0), "fs: goes with samples in an array"),
]


@pytest.mark.parametrize("case,kwargs,text", MODULE_REFUSALS, ids=[c[0] for c in MODULE_REFUSALS])
def test_keywords_the_option_table_does_not_take_are_refused_by_name(case, kwargs, text):
    with pytest.raises(spectrel.Error) as e:
        spectrel.analyse(EXAMPLE, **kwargs)
    assert str(e.value).startswith(text), (case, str(e.value))


ARRAY_REFUSALS = [
    ("no rate", np.zeros(1000), {}, "fs: samples in an array need their sample rate"),
    ("a NaN", np.where(np.arange(5000) == 7, np.nan, 1.0), dict(fs=100.0), "sample"),
    ("empty", np.zeros(0), dict(fs=100.0), "x: empty"),
    ("0-d", np.float64(1.0), dict(fs=100.0), "x: a 0-d array"),
    ("complex", np.zeros(100, complex), dict(fs=100.0), "x: samples of dtype complex128 are not read"),
    ("columns of an array", np.zeros(5000), dict(fs=100.0, columns="1,2"), "array: a record has channels, not columns: choose them with --pick"),
]


@pytest.mark.parametrize("case,x,kwargs,text", ARRAY_REFUSALS, ids=[c[0] for c in ARRAY_REFUSALS])
def test_arrays_it_cannot_analyse_are_refused(case, x, kwargs, text):
    with pytest.raises(spectrel.Error) as e:
        spectrel.analyse(x, **kwargs)
    assert text in str(e.value), (case, str(e.value))
    # The module stays usable.
    assert spectrel.analyse(np.ones(4096) + np.arange(4096) % 3, fs=100.0, n=256).averages > 1


PATH_REFUSALS = [
    ("analyse, a NUL byte in the path", lambda: spectrel.analyse("r\0.txt", n=256),
     "path: 'r\\x00.txt' holds a NUL byte, which no file name holds"),
    ("read, a NUL byte in the path", lambda: spectrel.read("r\0.txt"),
     "path: 'r\\x00.txt' holds a NUL byte, which no file name holds"),
    ("analyse_files, a NUL byte in a path", lambda: spectrel.analyse_files([EXAMPLE, "r\0.txt"], workers=1, n=256),
     "path: 'r\\x00.txt' holds a NUL byte, which no file name holds"),
    ("analyse, a path as bytes", lambda: spectrel.analyse(EXAMPLE.encode(), n=256),
     "x: a file name as text (str or a path object), or samples in an array (not bytes)"),
    ("analyse_files, one path alone", lambda: spectrel.analyse_files(EXAMPLE, n=256),
     "paths: a list of record files (not one path alone, %r)" % EXAMPLE),
    ("analyse_files, one path object alone", lambda: spectrel.analyse_files(pathlib.Path(EXAMPLE), n=256),
     "paths: a list of record files (not one path alone, %r)" % EXAMPLE),
]


@pytest.mark.parametrize("case,call,text", PATH_REFUSALS, ids=[c[0] for c in PATH_REFUSALS])
def test_paths_it_cannot_open_are_refused_by_what_is_wrong(case, call, text):
    with pytest.raises(spectrel.Error) as e:
        call()
    assert str(e.value) == text, case


NUL_KEYWORDS = [
    ("an output", dict(output="a\0b.psd"), "output: 'a\\x00b.psd' holds a NUL byte"),
    ("the srs output", dict(srs=True, srs_output="a\0b.csv"), "srs_output: 'a\\x00b.csv' holds a NUL byte"),
    ("a profile", dict(profile="a\0b.txt"), "profile: 'a\\x00b.txt' holds a NUL byte"),
    ("a path object", dict(output=pathlib.PurePosixPath("a\0b.psd")), "output: 'a\\x00b.psd' holds a NUL byte"),
    ("the unit", dict(unit="g\0x"), "unit: 'g\\x00x' holds a NUL byte"),
    ("the array's name", dict(name="a\0b", srs=True, srs_output="s.csv"), "name: 'a\\x00b' holds a NUL byte"),
]


@pytest.mark.parametrize("case,kwargs,text", NUL_KEYWORDS, ids=[c[0] for c in NUL_KEYWORDS])
def test_a_keyword_holding_a_nul_byte_is_refused_and_writes_nothing(tmp_path, case, kwargs, text):
    # The value cut at its NUL would name another file ("a"), and write it.
    old = os.getcwd()
    os.chdir(tmp_path)
    try:
        with pytest.raises(spectrel.Error) as e:
            spectrel.analyse(noise(4096, 1)[0], fs=1000.0, n=256, **kwargs)
    finally:
        os.chdir(old)
    assert str(e.value) == text, case
    assert os.listdir(tmp_path) == []


def records(folder, count):
    paths = []
    for k in range(count):
        x = noise(12000, 20 + k)[0] * (1 + k)
        path = folder / ("r%d.txt" % k)
        path.write_text("".join("%.4f %r\n" % (q / 1000.0, float(v)) for q, v in enumerate(x)))
        paths.append(path)
    return paths


def test_analyse_files_gives_each_records_run_in_order(tmp_path):
    paths = records(tmp_path, 4)
    one_by_one = [spectrel.analyse(str(p), n=512, max_hold=True) for p in paths]
    for workers in (1, 2, 3):
        got = spectrel.analyse_files(paths, workers=workers, n=512, max_hold=True)
        assert [r.to_json() for r in got] == [r.to_json() for r in one_by_one], workers
        for a, b in zip(got, one_by_one):
            np.testing.assert_array_equal(a.psd, b.psd)
    # The records differ (each its own amplitude): the order is kept.
    assert len({r.rms for r in one_by_one}) == 4
    assert sorted(os.listdir(tmp_path)) == sorted(p.name for p in paths)


def test_analyse_files_raises_a_failure_or_returns_it_in_its_place(tmp_path):
    paths = records(tmp_path, 2) + [tmp_path / "missing.txt"]
    with pytest.raises(spectrel.Error) as e:
        spectrel.analyse_files(paths, workers=2, n=512)
    assert str(e.value) == "%s: cannot open: not a readable file" % (tmp_path / "missing.txt")
    got = spectrel.analyse_files(paths, workers=2, n=512, errors="return")
    assert [type(r).__name__ for r in got] == ["Result", "Result", "Error"]
    assert str(got[2]) == str(e.value)
    for bad, text in [(dict(workers=0), "workers: a whole number of processes"),
                      (dict(workers=2.5), "workers: a whole number"),
                      (dict(errors="ignore"), "errors: 'raise' or 'return'")]:
        with pytest.raises(spectrel.Error, match=text):
            spectrel.analyse_files(paths[:2], **bad)


def test_a_dask_local_cluster_maps_analyse_over_files(tmp_path):
    distributed = pytest.importorskip(
        "distributed", reason="dask's distributed is not installed (Debian: python3-distributed; scripts/deps installs it)")
    paths = [str(p) for p in records(tmp_path, 3)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            got = client.gather(client.map(spectrel.analyse, paths, n=512, convention="standard"))
    assert [r.to_json() for r in got] == [spectrel.analyse(p, n=512, convention="standard").to_json() for p in paths]


def test_analyses_from_several_threads_give_each_its_own_result(tmp_path):
    # One run at a time in the engine's memory, the GIL released meanwhile:
    # runs from threads interleave without mixing, files and arrays alike.
    from concurrent.futures import ThreadPoolExecutor

    paths = [str(p) for p in records(tmp_path, 3)]
    arrays = [noise(20000, 40 + k) for k in range(3)]
    jobs = [(p, {}) for p in paths] + [(x, dict(fs=500.0)) for x in arrays]
    alone = [spectrel.analyse(x, n=512, max_hold=True, **kw).to_json() for x, kw in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda job: spectrel.analyse(job[0], n=512, max_hold=True, **job[1]).to_json(),
                                 jobs * 2))
    assert together == alone * 2
    assert len(set(alone)) == len(alone)
