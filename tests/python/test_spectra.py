"""spectrel.welch, csd and coherence against scipy.signal on the same samples.

spectrel reads every amplitude in single precision, so the reference is
scipy on the float32 samples widened to float64 (for float64 input: the
input rounded to float32 first). The engine transforms in single
precision (single-precision stores, double arithmetic between them), so its
rounding is of the size of the spectrum as a whole, not of each line: the
two agree within RTOL of the line plus FLOOR_PER_STAGE of the mean line for
each of the transform's log2(nperseg) stages, on every line within
DYNAMIC_RANGE of the peak. Most lines meet RTOL alone; the
weakest lines of an average of few long segments (a chi-square dip 20 dB
or more below its neighbours) take the floor.
"""

import numpy as np
import pytest
from scipy import signal

import spectrel

RTOL = 1e-6               # of the line itself
FLOOR_PER_STAGE = 1e-7    # of the mean line, per stage of the transform
# A spectrogram's frame is one segment's PSD: its rounding is not averaged
# over segments, and its floor is twice the average's.
FRAME_FLOOR_PER_STAGE = 2e-7
DYNAMIC_RANGE = 1e-6      # 60 dB below the peak
COHERENCE_ATOL = 1e-6     # coherence is a ratio of lines, from 0 to 1
FS = 2048.0


def record(samples, channels=None, seed=1234):
    """White noise with a tone at 100 Hz, 40 dB above the noise's lines."""
    rng = np.random.default_rng(seed)
    shape = (samples,) if channels is None else (channels, samples)
    t = np.arange(samples) / FS
    return rng.standard_normal(shape) + 3.0 * np.sin(2 * np.pi * 100.0 * t)


def reference(x):
    """The samples as spectrel reads them, widened for scipy."""
    return np.asarray(x).astype(np.float32).astype(np.float64)


def assert_lines_close(got, want, label, floor_per_stage=FLOOR_PER_STAGE):
    got = np.asarray(got)
    want = np.asarray(want)
    assert got.shape == want.shape, label
    mag = np.abs(want)
    top = mag.max(axis=-1, keepdims=True)
    kept = mag >= top * DYNAMIC_RANGE
    assert kept.sum() > 0, label
    mean = mag.mean(axis=-1, keepdims=True)
    stages = np.log2(2 * (got.shape[-1] - 1))
    bound = RTOL * mag + floor_per_stage * stages * mean
    worst = (np.abs(got - want) / bound)[kept].max()
    assert worst <= 1.0, "%s: %.3g times the tolerance (largest relative error %.3g)" % (
        label, worst, (np.abs(got - want)[kept] / mag[kept]).max())


# (nperseg, noverlap): scipy's default overlap, none, a quarter, the most
# the engine takes (two new samples per segment).
SEGMENTS = [(8, None), (256, None), (256, 0), (1024, 256), (4096, 4094), (65536, None)]


@pytest.mark.parametrize("nperseg,noverlap", SEGMENTS)
@pytest.mark.parametrize("window", ["hann", "boxcar"])
@pytest.mark.parametrize("detrend", ["constant", False])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_welch_matches_scipy(nperseg, noverlap, window, detrend, dtype):
    x = record(max(4 * nperseg, 20000)).astype(dtype)
    f, p = spectrel.welch(x, fs=FS, window=window, nperseg=nperseg, noverlap=noverlap, detrend=detrend)
    fr, pr = signal.welch(reference(x), fs=FS, window=window, nperseg=nperseg, noverlap=noverlap, detrend=detrend)
    assert f.dtype == np.float64 and p.dtype == np.float64
    np.testing.assert_allclose(f, fr, rtol=1e-15, atol=0)
    assert_lines_close(p, pr, "welch n=%d" % nperseg)


def layouts():
    """(name, x as spectrel takes it, axis, the same channels as rows, C-contiguous)."""
    base = record(30000, channels=3)
    ten = record(8192, channels=10, seed=7)   # more channels than one run holds
    strided = record(90000)
    return [
        ("1-D", base[0].copy(), -1, base[:1]),
        ("1-D every third sample", strided[::3], -1, strided[::3][None, :]),
        ("1-D reversed", strided[::-1], -1, strided[::-1][None, :]),
        ("channels as rows", base, -1, base),
        ("channels as columns, axis=0", np.ascontiguousarray(base.T), 0, base),
        ("Fortran order", np.asfortranarray(base), -1, base),
        ("ten channels", ten, -1, ten),
        ("a slice of rows and samples", base[::2, 100:-100], -1, base[::2, 100:-100]),
    ]


@pytest.mark.parametrize("name,x,axis,rows", layouts(), ids=[l[0] for l in layouts()])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_welch_layouts(name, x, axis, rows, dtype):
    x = x.astype(dtype, copy=False) if dtype == np.float64 else x.astype(dtype)
    f, p = spectrel.welch(x, fs=FS, nperseg=1024, axis=axis)
    fr, pr = signal.welch(reference(x), fs=FS, nperseg=1024, axis=axis)
    assert p.shape == pr.shape, name
    assert_lines_close(np.moveaxis(p, 0, -1) if axis == 0 else p, np.moveaxis(pr, 0, -1) if axis == 0 else pr, name)
    # Each channel's PSD is that of the channel alone.
    for k in range(rows.shape[0]):
        _, one = spectrel.welch(rows[k].astype(dtype), fs=FS, nperseg=1024)
        got = p[:, k] if axis == 0 else (p if p.ndim == 1 else p[k])
        np.testing.assert_array_equal(got, one)


@pytest.mark.parametrize("window", ["hann", "boxcar"])
def test_welch_spectrum_scaling(window):
    x = record(50000)
    _, p = spectrel.welch(x, fs=FS, window=window, nperseg=2048, scaling="spectrum")
    _, pr = signal.welch(reference(x), fs=FS, window=window, nperseg=2048, scaling="spectrum")
    assert_lines_close(p, pr, "spectrum scaling")


def pair(samples, seed=99):
    """x, and y: x through a resonance plus noise (a transmissibility)."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(samples)
    b, a = signal.iirpeak(200.0, 5.0, fs=FS)
    y = signal.lfilter(b, a, x) + 0.3 * rng.standard_normal(samples)
    return x, y


CROSS = [(256, None, "hann", "constant"), (1024, 0, "boxcar", False), (4096, 3000, "hann", False)]


@pytest.mark.parametrize("nperseg,noverlap,window,detrend", CROSS)
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_csd_and_coherence_match_scipy(nperseg, noverlap, window, detrend, dtype):
    x, y = pair(60000)
    x = x.astype(dtype)
    y = y.astype(dtype)
    kw = dict(fs=FS, window=window, nperseg=nperseg, noverlap=noverlap, detrend=detrend)
    f, pxy = spectrel.csd(x, y, **kw)
    fr, pr = signal.csd(reference(x), reference(y), **kw)
    assert pxy.dtype == np.complex128
    np.testing.assert_allclose(f, fr, rtol=1e-15, atol=0)
    assert_lines_close(pxy, pr, "csd")
    _, cxy = spectrel.coherence(x, y, **kw)
    _, cr = signal.coherence(reference(x), reference(y), **kw)
    np.testing.assert_allclose(cxy, cr, rtol=0, atol=COHERENCE_ATOL)


# (case, x, y): where an auto-power is 0 the coherence is NaN, as scipy's
# 0/0 is; elsewhere a number.
ZERO_POWER = [
    ("x all zeros", np.zeros(8192), record(8192)),
    ("y all zeros", record(8192), np.zeros(8192)),
    ("both constant, mean removed", np.full(8192, 2.0), np.full(8192, -1.0)),
]


@pytest.mark.parametrize("case,x,y", ZERO_POWER, ids=[c[0] for c in ZERO_POWER])
def test_coherence_is_nan_where_an_auto_power_is_zero(case, x, y):
    with np.errstate(invalid="ignore", divide="ignore"):
        _, cr = signal.coherence(reference(x), reference(y), fs=FS, nperseg=256, window="boxcar")
    _, c = spectrel.coherence(x, y, fs=FS, nperseg=256, window="boxcar")
    assert np.isnan(c).all(), case
    np.testing.assert_array_equal(np.isnan(c), np.isnan(cr))


def test_coherence_is_nan_only_on_the_lines_without_power():
    # A constant x with its mean kept: power at DC alone, so every other
    # line of the coherence is NaN and DC is |Pxy|^2 / (Pxx Pyy).
    x = np.full(8192, 3.0)
    y = record(8192)
    _, c = spectrel.coherence(x, y, fs=FS, nperseg=256, window="boxcar", detrend=False)
    with np.errstate(invalid="ignore", divide="ignore"):
        _, cr = signal.coherence(reference(x), reference(y), fs=FS, nperseg=256, window="boxcar", detrend=False)
    assert not np.isnan(c[0]) and np.isnan(c[1:]).all()
    np.testing.assert_allclose(c[0], cr[0], rtol=0, atol=COHERENCE_ATOL)


def test_csd_of_channels_pairs_rows():
    x = record(20000, channels=3)
    y = record(20000, channels=3, seed=5) + 0.5 * x
    _, pxy = spectrel.csd(x, y, fs=FS, nperseg=512)
    _, pr = signal.csd(reference(x), reference(y), fs=FS, nperseg=512)
    assert pxy.shape == pr.shape == (3, 257)
    assert_lines_close(pxy, pr, "csd of rows")
    _, c = spectrel.coherence(x.T.copy(), y.T.copy(), fs=FS, nperseg=512, axis=0)
    _, cr = signal.coherence(reference(x), reference(y), fs=FS, nperseg=512)
    np.testing.assert_allclose(c, cr.T, rtol=0, atol=COHERENCE_ATOL)


def test_default_segment_is_scipys():
    x = record(10000)
    f, p = spectrel.welch(x)
    fr, pr = signal.welch(reference(x))
    assert p.shape == (129,)
    assert_lines_close(p, pr, "defaults")
    # A record of 128 samples, shorter than the default 256: scipy's
    # default is then the record's length.
    short = x[:128]
    _, p = spectrel.welch(short)
    with pytest.warns(UserWarning, match="greater than input length"):
        _, pr = signal.welch(reference(short))
    assert_lines_close(p, pr, "a short record's default")


def test_integers_are_read_as_float64():
    x = (record(20000) * 1000).astype(np.int32)
    _, p = spectrel.welch(x, fs=FS, nperseg=512)
    _, pr = signal.welch(x.astype(np.float32).astype(np.float64), fs=FS, nperseg=512)
    assert_lines_close(p, pr, "int32")


def test_lists_are_read():
    x = record(4096)
    _, p = spectrel.welch(list(x), fs=FS, nperseg=256)
    _, q = spectrel.welch(x, fs=FS, nperseg=256)
    np.testing.assert_array_equal(p, q)


def test_runs_are_reproducible_to_the_bit():
    x = record(100000, channels=2)
    _, a = spectrel.welch(x, fs=FS, nperseg=4096)
    _, b = spectrel.welch(x.copy(order="F"), fs=FS, nperseg=4096)
    _, c = spectrel.welch(x.astype(np.float32), fs=FS, nperseg=4096)
    np.testing.assert_array_equal(a, b)
    # float64 samples are rounded to float32 as they are read.
    np.testing.assert_array_equal(a, c)


def test_calls_from_several_threads_give_each_its_own_result():
    # The engine's memory is one, lent to one call at a time; the GIL is
    # released meanwhile, so calls from threads interleave without mixing.
    from concurrent.futures import ThreadPoolExecutor

    records = [record(40000, seed=s) for s in range(8)]
    alone = [spectrel.welch(x, fs=FS, nperseg=2048)[1] for x in records]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda x: spectrel.welch(x, fs=FS, nperseg=2048)[1], records))
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)


SPECTROGRAMS = [
    (256, None, "hann", "constant", "density"),
    (1024, 512, "boxcar", False, "density"),
    (512, 0, "hann", False, "spectrum"),
]


@pytest.mark.parametrize("nperseg,noverlap,window,detrend,scaling", SPECTROGRAMS)
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_spectrogram_matches_scipy(nperseg, noverlap, window, detrend, scaling, dtype):
    x = record(40000, channels=2).astype(dtype)
    kw = dict(fs=FS, window=window, nperseg=nperseg, noverlap=noverlap, detrend=detrend, scaling=scaling)
    f, t, sxx = spectrel.spectrogram(x, **kw)
    fr, tr, sr = signal.spectrogram(reference(x), **kw)
    np.testing.assert_allclose(f, fr, rtol=1e-15, atol=0)
    np.testing.assert_allclose(t, tr, rtol=1e-15, atol=0)
    assert sxx.shape == sr.shape
    # Each frame is one segment's PSD: its lines against that frame's.
    assert_lines_close(np.swapaxes(sxx, -1, -2), np.swapaxes(sr, -1, -2), "spectrogram",
                        floor_per_stage=FRAME_FLOOR_PER_STAGE)


def test_spectrogram_frames_average_to_welch():
    x = record(30000)
    _, _, sxx = spectrel.spectrogram(x, fs=FS, window="hann", nperseg=1024, noverlap=512)
    _, p = spectrel.welch(x, fs=FS, nperseg=1024)
    np.testing.assert_allclose(sxx.mean(axis=-1), p, rtol=1e-12, atol=0)
