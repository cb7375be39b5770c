"""spectrel.read: every kind of record the program reads gives the same
samples, read through the program's opener and checks, with its rate,
channel numbers, names and units; what it cannot read raises spectrel.Error
with the program's text, leading with the file and line."""

import wave

import numpy as np
import pytest

import spectrel

RATE = 1000.0
SAMPLES = 3000


@pytest.fixture(scope="module")
def channels():
    """Two channels of 16-bit samples as fractions of full scale: exact in
    single precision, in text and in every binary type."""
    rng = np.random.default_rng(2024)
    counts = rng.integers(-32768, 32767, size=(2, SAMPLES), dtype=np.int16)
    return counts, counts.astype(np.float32) / np.float32(32768)


def times():
    return np.arange(SAMPLES) / RATE


def write_pairs(path, a):
    with open(path, "w") as f:
        for t, v in zip(times(), a):
            f.write("%.6f\t%r\n" % (t, float(v)))


def write_table(path, a):
    with open(path, "w") as f:
        f.write("time,accel x,accel y\n")
        f.write("s,g,m/s^2\n")
        for t, u, v in zip(times(), a[0], a[1]):
            f.write("%.6f,%r,%r\n" % (t, float(u), float(v)))


def write_wav(path, counts):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(int(RATE))
        w.writeframes(np.ascontiguousarray(counts.T).astype("<i2").tobytes())


def test_pairs(tmp_path, channels):
    _, a = channels
    p = tmp_path / "pairs.txt"
    write_pairs(p, a[0])
    r = spectrel.read(p)
    assert r["kind"] == "record of pairs"
    assert r["samples"].dtype == np.float32 and r["samples"].shape == (1, SAMPLES)
    np.testing.assert_array_equal(r["samples"][0], a[0])
    assert r["rate"] == pytest.approx(RATE, rel=1e-12)
    assert r["channels"] == [2]


def test_table_with_names_and_units(tmp_path, channels):
    _, a = channels
    p = tmp_path / "table.csv"
    write_table(p, a)
    r = spectrel.read(str(p), columns=[1, 2, 3])
    assert r["kind"] == "table"
    np.testing.assert_array_equal(r["samples"], a)
    assert r["channels"] == [2, 3]
    assert r["names"] == ["accel x", "accel y"]
    assert r["units"] == ["g", "m/s^2"]
    assert r["rate"] == pytest.approx(RATE, rel=1e-12)
    # Columns by the header's names, in the order asked.
    r = spectrel.read(p, columns=["time", "accel y", "accel x"])
    np.testing.assert_array_equal(r["samples"], a[::-1])
    assert r["names"] == ["accel y", "accel x"]
    # One column with a rate: the amplitudes alone, timed by it.
    r = spectrel.read(p, columns=[3], rate=RATE)
    np.testing.assert_array_equal(r["samples"][0], a[1])
    assert r["rate"] == RATE


def test_wav(tmp_path, channels):
    counts, a = channels
    p = tmp_path / "two.wav"
    write_wav(p, counts)
    r = spectrel.read(p)
    assert r["kind"] == "sound file"
    np.testing.assert_array_equal(r["samples"], a)
    assert r["rate"] == RATE
    assert r["channels"] == [1, 2]
    r = spectrel.read(p, pick=[2])
    np.testing.assert_array_equal(r["samples"], a[1:])
    assert r["channels"] == [2]


@pytest.mark.parametrize("raw,data", [
    ("f32le", lambda c, a: np.ascontiguousarray(a.T).astype("<f4")),
    ("f64be", lambda c, a: np.ascontiguousarray(a.T).astype(">f8")),
    ("s16le", lambda c, a: np.ascontiguousarray(c.T).astype("<i2")),
])
def test_raw(tmp_path, channels, raw, data):
    counts, a = channels
    p = tmp_path / ("two." + raw)
    header = b"HEADER16"
    with open(p, "wb") as f:
        f.write(header)
        f.write(data(counts, a).tobytes())
    r = spectrel.read(p, raw=raw, channels=2, offset=len(header), rate=RATE)
    assert r["kind"] == "raw binary record"
    np.testing.assert_array_equal(r["samples"], a)
    assert r["rate"] == RATE


def test_the_samples_read_analyse_as_the_record(tmp_path, channels):
    _, a = channels
    p = tmp_path / "pairs.txt"
    write_pairs(p, a[0])
    r = spectrel.read(p)
    f, pxx = spectrel.welch(r["samples"][0], fs=r["rate"], nperseg=512)
    _, ref = spectrel.welch(a[0], fs=RATE, nperseg=512)
    np.testing.assert_array_equal(pxx, ref)


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


# (case, the record's text, read()'s arguments, the message's start after the path)
FAILURES = [
    ("stray text", "0 1\n0.001 2\nhello\n0.003 4\n", {}, ":3: the line is not data"),
    ("NaN amplitude", "0 1\n0.001 nan\n0.002 3\n", {}, ":2: the amplitude of sample 2 is not a finite number"),
    ("time backwards", "0 1\n0.002 2\n0.001 3\n", {}, ":3: the time of sample 3 is earlier than the time before it"),
    ("uneven step", "0 1\n0.001 2\n0.005 3\n0.006 4\n", {}, ":3: the time step 0.004 s puts sample 3"),
    ("one sample", "0 1\n", {}, ": the record holds fewer than two"),
    ("wide table", "1,2,3\n4,5,6\n", {}, ":1: the table's first row has 3 fields"),
    ("no such name", "time,a\n0,1\n1,2\n", {"columns": ["time", "b"]}, ": no column is named 'b'"),
]


@pytest.mark.parametrize("case,text,kwargs,message", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_carry_the_programs_text(tmp_path, case, text, kwargs, message):
    p = write_text(tmp_path / "bad.txt", text)
    with pytest.raises(spectrel.Error) as e:
        spectrel.read(p, **kwargs)
    said = str(e.value)
    assert said.startswith(str(p) + message), "%s: %s" % (case, said)
    assert len(said) > len(str(p)) + 2, case


REFUSALS = [
    ("no file", dict(path="/nonexistent/record.txt"), "/nonexistent/record.txt: cannot open: not a readable file"),
    ("raw without rate", dict(raw="f32le"), "raw: a raw record needs its sample rate"),
    ("raw type unknown", dict(raw="f24le", rate=1.0), "raw: 'f24le' is not a sample type"),
    ("raw with columns", dict(raw="f32le", rate=1.0, columns=[1]), "columns: a raw record has channels, not columns"),
    ("channels without raw", dict(channels=2), "channels: goes with raw"),
    ("offset without raw", dict(offset=2), "offset: goes with raw"),
    ("offset below 0", dict(raw="f32le", rate=1.0, offset=-1), "offset: -1 is not a count of bytes"),
    ("columns a string", dict(columns="1,2"), "columns: a list of column numbers"),
    ("column 0", dict(columns=[0, 1]), "columns: 0 is not a column"),
    ("one column without rate", dict(columns=[2]), "columns: a single column (no time column) needs a rate"),
    ("pick twice", dict(pick=[1, 1]), "pick: channel 1 is picked twice"),
    ("rate 0", dict(rate=0), "rate: a sample rate above 0"),
    ("path not a name", dict(path=12), "expected str, bytes or os.PathLike"),
]


@pytest.mark.parametrize("case,kwargs,message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_read_refusals(tmp_path, case, kwargs, message):
    kwargs = dict(kwargs)
    path = kwargs.pop("path", None) or write_text(tmp_path / "ok.txt", "0 1\n0.001 2\n0.002 3\n")
    with pytest.raises((spectrel.Error, TypeError)) as e:
        spectrel.read(path, **kwargs)
    assert message in str(e.value), "%s: %s" % (case, e.value)
    # A path that is no name is a TypeError, as for open(); the rest Error.
    assert isinstance(e.value, TypeError if case == "path not a name" else spectrel.Error), case
