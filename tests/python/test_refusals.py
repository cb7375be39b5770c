"""What spectrel refuses, and how: every argument it does not support, and
every input it cannot analyse, raise spectrel.Error (a ValueError) naming
the argument or carrying the engine's failure text; none is ignored and
none crashes the interpreter."""

import numpy as np
import pytest

import spectrel

FS = 1000.0


def noise(n=4096, seed=3):
    return np.random.default_rng(seed).standard_normal(n)


def with_value(at, value, n=4096):
    x = noise(n)
    x[at] = value
    return x


# (case, function, arguments, the start of the message or a part of it)
REFUSALS = [
    ("nperseg not a power of two", "welch", dict(nperseg=1000), "nperseg: 1000 is not a power of two from 2 to 65536"),
    ("nperseg above 65536", "welch", dict(nperseg=131072), "nperseg: 131072 is not a power of two"),
    ("nperseg of 1", "welch", dict(nperseg=1), "nperseg: 1 is not a power of two"),
    ("nperseg not whole", "welch", dict(nperseg=256.0), "nperseg: a power of two from 2 to 65536 (not 256.0)"),
    ("nperseg a bool", "welch", dict(nperseg=True), "nperseg: a power of two"),
    ("noverlap too large", "welch", dict(nperseg=256, noverlap=255), "noverlap: 255 is more than nperseg - 2 = 254"),
    ("noverlap below 0", "welch", dict(noverlap=-1), "noverlap: -1 is below 0"),
    ("noverlap not whole", "welch", dict(noverlap=1.5), "noverlap: a whole number"),
    ("window by another name", "welch", dict(window="hamming"), "window: 'hamming' is not one spectrel applies"),
    ("window as an array", "welch", dict(window=np.ones(256)), "window: only the names 'hann' and 'boxcar'"),
    ("window as a tuple", "welch", dict(window=("tukey", 0.25)), "window: only the names"),
    ("linear detrend", "welch", dict(detrend="linear"), "detrend: 'linear' is not done"),
    ("detrend a function", "welch", dict(detrend=lambda s: s), "detrend: only 'constant' or False"),
    ("detrend True", "welch", dict(detrend=True), "detrend: only 'constant' or False"),
    ("scaling unknown", "welch", dict(scaling="psd"), "scaling: 'psd' is not one"),
    ("median average", "welch", dict(average="median"), "average: 'median' is not done"),
    ("two-sided", "welch", dict(return_onesided=False), "return_onesided: False is not done"),
    ("nfft", "welch", dict(nfft=512), "nfft: not taken"),
    ("axis out of range", "welch", dict(axis=1), "axis: 1 is not an axis of x (1-d)"),
    ("fs of 0", "welch", dict(fs=0.0), "fs: a sample rate above 0"),
    ("fs below 0", "welch", dict(fs=-5.0), "fs: a sample rate above 0"),
    ("fs NaN", "welch", dict(fs=float("nan")), "fs: a sample rate above 0"),
    ("fs infinite", "welch", dict(fs=float("inf")), "fs: a sample rate above 0"),
    ("fs a name", "welch", dict(fs="fast"), "fs: not a number"),
    ("csd median", "csd", dict(average="median"), "average: 'median' is not done"),
    ("coherence nfft", "coherence", dict(nfft=1024), "nfft: not taken"),
    ("csd window", "csd", dict(window="flattop"), "window: 'flattop'"),
]


def call(name, x, kwargs):
    f = getattr(spectrel, name)
    kwargs = dict(dict(fs=FS), **kwargs)
    if name == "welch":
        return f(x, **kwargs)
    return f(x, x[::-1].copy(), **kwargs)


@pytest.mark.parametrize("case,name,kwargs,message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_unsupported_arguments_are_refused_by_name(case, name, kwargs, message):
    with pytest.raises(spectrel.Error) as e:
        call(name, noise(), kwargs)
    assert message in str(e.value), case
    assert isinstance(e.value, ValueError)


# (case, the samples, the message)
BAD_INPUTS = [
    ("NaN", with_value(5, np.nan), "the amplitude of sample 6 is not a finite number"),
    ("infinity", with_value(4000, -np.inf), "the amplitude of sample 4001 is not a finite number"),
    ("beyond single precision", with_value(10, 1e300), "the amplitude of sample 11 is not a finite number"),
    ("too large for the transform", np.sign(noise()).astype(np.float32) * np.float32(3e38), "too large"),
    ("empty", np.zeros(0), "x: empty (no samples)"),
    ("0-d", np.float64(1.0), "x: a 0-d array holds no record"),
    ("3-d", np.zeros((2, 2, 256)), "x: at most 2 dimensions"),
    ("complex", noise().astype(np.complex128), "x: samples of dtype complex128 are not read"),
    ("float16", noise().astype(np.float16), "x: samples of dtype float16 are not read"),
    ("strings", np.array(["a", "b"]), "x: samples of dtype <U1 are not read"),
    ("objects", np.array([1.0, None, 2.0], dtype=object), "x: samples of dtype object are not read"),
    ("other byte order", noise().astype(">f8"), "x: samples in the other byte order are not read"),
    ("no channels", np.zeros((0, 4096)), "x: no channels"),
    ("not numbers", "a record", "x: not an array of numbers"),
    ("shorter than a segment", noise(100), "a segment is longer than the record (100 samples)"),
    ("one sample", np.ones(1), "the record holds fewer than two"),
]


@pytest.mark.parametrize("case,x,message", BAD_INPUTS, ids=[b[0] for b in BAD_INPUTS])
def test_inputs_it_cannot_analyse_raise_their_reason(case, x, message):
    with pytest.raises(spectrel.Error) as e:
        spectrel.welch(x, fs=FS, nperseg=256)
    assert message in str(e.value), "%s: %s" % (case, e.value)
    assert str(e.value), case


def test_csd_needs_two_records_alike():
    x = noise()
    with pytest.raises(spectrel.Error, match="y: its shape must be that of x"):
        spectrel.csd(x, x[:2048])
    with pytest.raises(spectrel.Error, match="y: its dtype must be that of x"):
        spectrel.csd(x, x.astype(np.float32))
    with pytest.raises(spectrel.Error, match="y: samples of dtype complex128"):
        spectrel.coherence(x, x.astype(np.complex128))


def test_a_failure_leaves_the_module_usable():
    with pytest.raises(spectrel.Error):
        spectrel.welch(with_value(0, np.nan), nperseg=256)
    f, p = spectrel.welch(noise(), fs=FS, nperseg=256)
    assert p.shape == (129,) and np.all(np.isfinite(p)) and np.all(p > 0)


SPECTROGRAM_REFUSALS = [
    ("scipy's default window", dict(), "window: ('tukey', 0.25) (scipy's default for spectrogram) is not applied"),
    ("complex mode", dict(window="hann", mode="complex"), "mode: 'complex' is not given"),
    ("nfft", dict(window="hann", nfft=512), "nfft: not taken"),
    ("samples along axis 0", dict(window="hann", axis=0), "axis: the spectrogram takes samples along the last axis"),
    ("shorter than a segment", dict(window="hann", nperseg=8192), "a segment is longer than the record"),
]


@pytest.mark.parametrize("case,kwargs,message", SPECTROGRAM_REFUSALS, ids=[r[0] for r in SPECTROGRAM_REFUSALS])
def test_spectrogram_refusals(case, kwargs, message):
    with pytest.raises(spectrel.Error) as e:
        spectrel.spectrogram(np.stack([noise(), noise(seed=4)]), fs=FS, **kwargs)
    assert message in str(e.value), "%s: %s" % (case, e.value)
