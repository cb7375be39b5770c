// The spectrel module: scipy.signal's welch, csd, coherence and spectrogram
// over the engine, and read(). A thin layer: it checks the arguments by scipy's names
// (refusing by name what the engine does not do), takes numpy arrays through
// the buffer protocol as views at their own strides, releases the GIL while
// the engine works (python/core.h), and gives the results back as numpy
// arrays. Every refusal is a spectrel.Error, a ValueError.
#include "python/core.h"

#include "cli/option_table.h"
#include "engine/plan.h"
#include "engine/source/frames.h"
#include "version.h"

#include <pybind11/complex.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace py = pybind11;
using spectrel::python::refusal;

namespace {

namespace sp = spectrel::python;

// The samples of x as a view: float32 or float64, any strides, 0-d and
// empty refused; channels along every axis but `axis`, which must be the
// last but for 1-D and 2-D (channels x samples, or samples x channels with
// axis=0).
struct array_in {
    py::array a;   // kept alive while the view is used
    // Points into a's memory. Moving or copying the struct keeps it good, because py::array is a
    // reference to one Python object whose buffer stays where it is; replacing a would leave the
    // pointer on the old buffer.
    sp::samples_view v;
    std::vector<py::ssize_t> shape;   // the shape of the channels (the axes other than axis)
};

// Settles dtype, byte order and axis first and takes the address and strides last, from whichever
// array a then is, since two of the branches replace a by a converted copy. A float array is not
// copied: the view runs over the caller's own memory.
array_in samples_of(const py::handle& x, const char* name, int axis)
{
    array_in in;
    if (!py::isinstance<py::array>(x)) {
        // Lists and other sequences: as numpy reads them, as doubles.
        try {
            // ensure() hands back an empty object, with Python's error cleared, when numpy cannot
            // make doubles of x; the test below turns that into the refusal. forcecast lets numpy
            // convert from other element types.
            in.a = py::array_t<double, py::array::forcecast>::ensure(x);
        } catch (const py::error_already_set&) {
            in.a = py::array();
        }
        if (!in.a) throw refusal(std::string(name) + ": not an array of numbers");
    } else {
        // Borrowed: the caller's array gets one more reference, so it outlives the time the engine
        // reads it with the GIL released.
        in.a = py::reinterpret_borrow<py::array>(x);
    }
    // The dtype is told by kind and size together: 'f' with 4 or 8 bytes is float32 or float64.
    // Half and extended precision share the kind 'f' but not the size, and complex samples have
    // another kind, so these end in the refusal.
    const py::dtype dt = in.a.dtype();
    if (dt.kind() == 'f' && dt.itemsize() == 4) {
        in.v.type = sp::sample_type::f32;
    } else if (dt.kind() == 'f' && dt.itemsize() == 8) {
        in.v.type = sp::sample_type::f64;
    } else if (dt.kind() == 'i' || dt.kind() == 'u' || dt.kind() == 'b') {
        // Integers and booleans as numpy's float64 of them (one copy).
        in.a = py::array_t<double, py::array::forcecast>::ensure(in.a);
        in.v.type = sp::sample_type::f64;
    } else {
        throw refusal(std::string(name) + ": samples of dtype " + std::string(py::str(static_cast<const py::handle&>(dt))) +
                      " are not read (float32 or float64; integers as float64)");
    }
    // Tested after the integer conversion on purpose. Integers in the other byte order have become
    // native doubles by now and pass; a float array in the other order has kept its dtype and is
    // refused, since the engine would read its bytes as they lie.
    if (!in.a.dtype().attr("isnative").cast<bool>())
        throw refusal(std::string(name) + ": samples in the other byte order are not read (astype a native dtype)");
    const py::ssize_t nd = in.a.ndim();
    if (nd == 0) throw refusal(std::string(name) + ": a 0-d array holds no record (give one sample per element)");
    if (nd > 2) throw refusal(std::string(name) + ": at most 2 dimensions (samples, or channels and samples)");
    // A negative axis counts from the end, as in numpy: with 2 dimensions -1 becomes 1 and -2
    // becomes 0, while -3 becomes -1 and is refused along with 2 and above.
    const py::ssize_t ax = axis < 0 ? axis + nd : axis;
    if (ax < 0 || ax >= nd)
        throw refusal("axis: " + std::to_string(axis) + " is not an axis of " + name + " (" + std::to_string(nd) +
                      "-d)");
    const auto* base = static_cast<const char*>(in.a.data());
    in.v.data = base;
    in.v.samples = static_cast<std::int64_t>(in.a.shape(ax));
    // Strides are in bytes and may be negative: for x[::-1] numpy's data pointer is at the element
    // that comes first in the view, and the step walks down in memory from there.
    in.v.step = static_cast<std::ptrdiff_t>(in.a.strides(ax));
    // A 1-D array skips this block and keeps the view's defaults, one channel with a channel step
    // of 0, and an empty shape. lines_array reads that empty shape as a result with one dimension.
    if (nd == 2) {
        // With two axes numbered 0 and 1, the one not holding samples is 1 - ax.
        const py::ssize_t other = 1 - ax;
        in.v.channels = static_cast<int>(in.a.shape(other));
        // Tested on numpy's own wide length, not on the int above, which a huge axis would not
        // fit.
        if (in.a.shape(other) > 1000000) throw refusal(std::string(name) + ": more than 1000000 channels");
        in.v.channel_step = static_cast<std::ptrdiff_t>(in.a.strides(other));
        in.shape.push_back(in.a.shape(other));
        if (in.v.channels == 0) throw refusal(std::string(name) + ": no channels (an axis of length 0)");
    }
    // Comes after the channel test, so an array of shape (0, 0) is reported as having no channels.
    if (in.v.samples == 0) throw refusal(std::string(name) + ": empty (no samples)");
    return in;
}

// Maps scipy's names to the engine's kinds; 'boxcar' is the engine's rect. A window given as a
// tuple or as an array of weights reaches the last refusal, which names its Python type.
spectrel::window_kind window_of(const py::object& w)
{
    if (py::isinstance<py::str>(w)) {
        const std::string s = w.cast<std::string>();
        if (s == "hann") return spectrel::window_kind::hann;
        if (s == "boxcar") return spectrel::window_kind::rect;
        throw refusal("window: '" + s + "' is not one spectrel applies ('hann' or 'boxcar')");
    }
    throw refusal("window: only the names 'hann' and 'boxcar' are taken (not " +
                  std::string(py::str(py::type::of(w).attr("__name__"))) + ")");
}

spectrel::mean_removal detrend_of(const py::object& d)
{
    // Only Python's own False means "keep the mean". True falls through both tests to the last
    // refusal, as do None and a callable, which scipy would take.
    if (py::isinstance<py::bool_>(d) && !d.cast<bool>()) return spectrel::mean_removal::keep;
    if (py::isinstance<py::str>(d)) {
        const std::string s = d.cast<std::string>();
        if (s == "constant") return spectrel::mean_removal::remove;
        throw refusal("detrend: '" + s + "' is not done ('constant' or False)");
    }
    throw refusal("detrend: only 'constant' or False (not " + std::string(py::str(py::repr(d))) + ")");
}

// Also serves read()'s rate, whose caller rewords the refusal, and the sample rate of an array
// given to analyse().
double fs_of(const py::object& fs)
{
    double v = 0.0;
    try {
        v = fs.cast<double>();
    } catch (const py::cast_error&) {
        throw refusal("fs: not a number");
    }
    // Written as !(v > 0) and not as v <= 0, because every comparison with NaN is false: this form
    // refuses NaN, the other would let it by.
    if (!(v > 0.0) || !std::isfinite(v) || v > 1e9) throw refusal("fs: a sample rate above 0, at most 1e9 Hz");
    return v;
}

// nperseg and noverlap as scipy takes them (None: 256, or the record's
// length when shorter; half of it), within what the engine takes.
void segments_of(const py::object& nperseg, const py::object& noverlap, std::int64_t samples,
                 sp::welch_setup& s)
{
    // Example: with nothing given, a record of 1000 samples gets segments of 256 sharing 128; one
    // of 128 samples gets 128 sharing 64; one of 100 samples is refused, 100 being no power of
    // two.
    std::int64_t n = 256;
    if (nperseg.is_none()) {
        if (samples < n) n = samples;
        // stages_of gives 0 for a size the engine does not transform, so it serves as the test of
        // the size here and for a given nperseg.
        if (spectrel::stages_of(n) == 0)
            throw refusal("nperseg: the default is the record's " + std::to_string(samples) +
                          " samples (fewer than 256), which is not a power of two from 2 to 65536: give nperseg");
    } else {
        // bool is a subclass of int in Python, so True would pass the first test as 1; the second
        // keeps it out. A float such as 256.0 is refused too, whole or not.
        if (!py::isinstance<py::int_>(nperseg) || py::isinstance<py::bool_>(nperseg))
            throw refusal("nperseg: a power of two from 2 to 65536 (not " + std::string(py::str(py::repr(nperseg))) +
                          ")");
        const long long v = nperseg.cast<long long>();
        if (spectrel::stages_of(v) == 0)
            throw refusal("nperseg: " + std::to_string(v) + " is not a power of two from 2 to 65536");
        // A given nperseg is not compared with the record's length here. spectrogram() finds a
        // segment longer than the record by its count of frames, after the run.
        n = v;
    }
    std::int64_t keep = n / 2;
    if (!noverlap.is_none()) {
        if (!py::isinstance<py::int_>(noverlap) || py::isinstance<py::bool_>(noverlap))
            throw refusal("noverlap: a whole number of samples (not " + std::string(py::str(py::repr(noverlap))) + ")");
        keep = noverlap.cast<long long>();
        if (keep < 0) throw refusal("noverlap: " + std::to_string(keep) + " is below 0");
    }
    // The default half and a given value pass through the same bound. With nperseg 256 the largest
    // overlap taken is 254, so that consecutive segments start at least 2 samples apart.
    if (keep > n - 2)
        throw refusal("noverlap: " + std::to_string(keep) + " is more than nperseg - 2 = " + std::to_string(n - 2) +
                      " (each segment after the first takes at least two new samples)");
    // Both narrowings keep the value: n is at most 65536 and keep lies from 0 to n - 2.
    s.nperseg = static_cast<std::int32_t>(n);
    s.noverlap = static_cast<std::int32_t>(keep);
}

// Kept on this side of the engine: the engine is asked for density throughout, and spectrum is a
// factor applied to its results afterwards.
enum class scaling { density, spectrum };

scaling scaling_of(const std::string& s)
{
    if (s == "density") return scaling::density;
    if (s == "spectrum") return scaling::spectrum;
    throw refusal("scaling: '" + s + "' is not one ('density' or 'spectrum')");
}

// Takes scipy's arguments so that a call written for scipy fails by name, instead of getting a
// mean or a one-sided estimate it did not ask for.
void refuse_unsupported(const std::string& average, bool return_onesided)
{
    if (average != "mean") throw refusal("average: '" + average + "' is not done (only 'mean')");
    if (!return_onesided) throw refusal("return_onesided: False is not done (the one-sided estimate only)");
}

// The arguments every estimate shares.
struct common_args {
    // Callers fill these by position, as {fs, window, nperseg, noverlap, detrend}. All five have
    // the same type, so a changed order here still compiles and hands the values to the wrong
    // checks.
    py::object fs, window, nperseg, noverlap, detrend;
};

// Builds the setup with its defaults for the rest: PSDs wanted, no pairs. cross_of changes both
// for cross-spectra. The samples count matters when nperseg is None. The checks run in this order,
// so the first bad argument among them is the one named.
sp::welch_setup setup_of(const common_args& c, std::int64_t samples)
{
    sp::welch_setup s;
    s.fs = fs_of(c.fs);
    s.window = window_of(c.window);
    s.mean = detrend_of(c.detrend);
    segments_of(c.nperseg, c.noverlap, samples, s);
    return s;
}

py::array_t<double> frequencies(const sp::welch_setup& s, std::int32_t nlines)
{
    py::array_t<double> f(nlines);
    // An unchecked accessor: no bounds are tested, so the loop must stay within the nlines the
    // array was made with.
    auto m = f.mutable_unchecked<1>();
    const double df = s.fs / s.nperseg;
    for (std::int32_t k = 0; k < nlines; ++k) m(k) = k * df;
    return f;
}

// An array of the channels' shape with the lines last (the shape scipy
// gives for axis=-1; with axis=0, lines first).
template <class T>
py::array_t<T> lines_array(const std::vector<T>& v, const std::vector<py::ssize_t>& shape, std::int32_t nlines,
                           bool lines_first)
{
    // v must hold the channels one after another, nlines values for each, which is this array's
    // row-major order; hence one plain copy. Three channels of 129 lines give shape (3, 129), and
    // one 1-D record gives (129,).
    std::vector<py::ssize_t> dims = shape;
    dims.push_back(nlines);
    py::array_t<T> out(dims);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(out.size()), out.mutable_data());
    // The transpose alone would be a strided view; its copy gives the caller a contiguous array
    // with the lines first, (129, 3) for the example of three channels.
    if (lines_first && !shape.empty()) return py::array_t<T>(out.attr("T").attr("copy")());
    return out;
}

// Example: a boxcar of 256 ones has both sums equal to 256, so the factor is fs * 256 / 256^2 = fs
// / 256, the line spacing: 3.90625 at fs 1000. Density gives exactly 1.0, which lets the callers
// skip the multiplication.
double spectrum_factor(const sp::welch_setup& s, const sp::welch_result& r, scaling sc)
{
    // scipy's spectrum scaling divides by sum(w)^2 where density divides by
    // fs sum(w^2).
    return sc == scaling::spectrum ? (s.fs * r.sum_w2) / (r.sum_w * r.sum_w) : 1.0;
}

// Arguments the engine has no use for are refused before the samples are looked at, so a bad call
// costs no conversion. The run then goes from array to view, from view to engine, and from the
// flat result back to an array of the input's shape.
py::tuple welch(const py::object& x, const py::object& fs, const py::object& window, const py::object& nperseg,
                const py::object& noverlap, const py::object& nfft, const py::object& detrend,
                const py::object& return_onesided, const std::string& scale, int axis, const std::string& average)
{
    if (!nfft.is_none()) throw refusal("nfft: not taken (each segment is transformed at nperseg)");
    refuse_unsupported(average, return_onesided.cast<bool>());
    const scaling sc = scaling_of(scale);
    array_in in = samples_of(x, "x", axis);
    // The view must exist first: its sample count decides the default segment size.
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, in.v.samples);
    sp::welch_result r;
    {
        // Nothing inside this block may touch a Python object. It works on the plain view and
        // setup, while in, declared outside, holds the array. If the run throws, the destructor
        // takes the GIL back before the exception reaches pybind11.
        py::gil_scoped_release free;
        r = sp::welch_of(in.v, s);
    }
    const double k = spectrum_factor(s, r, sc);
    if (k != 1.0)
        for (double& v : r.psd) v = v * k;
    // Samples along the first axis of a 2-D array put the lines first in the result as well. A 1-D
    // array with axis=0 is the same record as with axis=-1 and is left alone.
    const bool lines_first = in.a.ndim() == 2 && (axis == 0 || axis == -2);
    return py::make_tuple(frequencies(s, r.nlines), lines_array(r.psd, in.shape, r.nlines, lines_first));
}

// x and y as one view of channels pairing x's channel i with y's channel
// i: two arrays of the same shape and dtype, each run as its own pair.
struct pair_in {
    array_in x, y;
};

pair_in pair_of(const py::object& x, const py::object& y, int axis)
{
    // Members of a braced list are built left to right, so when both arrays are bad the refusal is
    // about x.
    pair_in p{samples_of(x, "x", axis), samples_of(y, "y", axis)};
    // The dimensions are compared too: x of shape (1000,) and y of shape (1, 1000) have the same
    // samples and channels but would not agree on the shape of the result.
    if (p.x.a.ndim() != p.y.a.ndim() || p.x.v.samples != p.y.v.samples || p.x.v.channels != p.y.v.channels)
        throw refusal("y: its shape must be that of x (no broadcasting)");
    // One view carries one sample type, so float32 with float64 cannot share it. The types
    // compared are those after conversion: integers go with float64.
    if (p.x.v.type != p.y.v.type) throw refusal("y: its dtype must be that of x");
    return p;
}

// The cross-spectra of x's channel i and y's channel i: a view of two
// channels over both arrays (channel 1 at y's address less x's).
sp::welch_result cross_of(const pair_in& p, sp::welch_setup& s)
{
    sp::welch_result all;
    // Changes the caller's setup: the PSDs are switched off and the pair is set below. The fields
    // the caller goes on to use, fs and nperseg, are left as they were.
    s.psds = false;
    // Runs at least once, because samples_of refuses a 2-D array without channels and a 1-D one
    // counts as one channel; the window sums and nlines below are therefore set.
    for (int i = 0; i < p.x.v.channels; ++i) {
        sp::samples_view two;
        two.type = p.x.v.type;
        two.samples = p.x.v.samples;
        two.channels = 2;
        two.data = p.x.v.data + i * p.x.v.channel_step;
        const char* yb = p.y.v.data + i * p.y.v.channel_step;
        // The test is on the byte step along the samples: contiguous float64 has 8 and y[::2] of
        // such an array has 16, so that pair is refused. The steps between channels may differ, as
        // each channel's address is worked out from its own array.
        if (p.x.v.step != p.y.v.step) {
            // Two strides in one view cannot be: each pair read at x's, y's
            // samples taken at its own through a copy of them.
            throw refusal("y: its strides must be those of x (np.ascontiguousarray both)");
        }
        two.step = p.x.v.step;
        two.channel_step = yb - two.data;
        // Indexes into the two-channel view, not into the caller's channels: 0 is x's channel and
        // 1 is y's, and the order decides which one is conjugated.
        s.pairs = {spectrel::channel_pair{0, 1}};
        const sp::welch_result r = sp::welch_of(two, s);
        // The scalar figures come out the same for each pair, since setup and length do not
        // change, so overwriting them is enough. The spectra are appended in channel order, the
        // layout lines_array expects.
        all.nlines = r.nlines;
        all.segments = r.segments;
        all.sum_w = r.sum_w;
        all.sum_w2 = r.sum_w2;
        all.csd.insert(all.csd.end(), r.csd.begin(), r.csd.end());
        all.coherence.insert(all.coherence.end(), r.coherence.begin(), r.coherence.end());
    }
    return all;
}

// Follows welch() step for step, with pair_of in place of samples_of and cross_of in place of one
// run over the channels.
py::tuple csd(const py::object& x, const py::object& y, const py::object& fs, const py::object& window,
              const py::object& nperseg, const py::object& noverlap, const py::object& nfft,
              const py::object& detrend, const py::object& return_onesided, const std::string& scale, int axis,
              const std::string& average)
{
    if (!nfft.is_none()) throw refusal("nfft: not taken (each segment is transformed at nperseg)");
    refuse_unsupported(average, return_onesided.cast<bool>());
    const scaling sc = scaling_of(scale);
    pair_in p = pair_of(x, y, axis);
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, p.x.v.samples);
    sp::welch_result r;
    {
        py::gil_scoped_release free;
        r = cross_of(p, s);
    }
    const double k = spectrum_factor(s, r, sc);
    // The factor is real, so it scales the magnitude and leaves the phase of the cross-spectrum as
    // it is.
    if (k != 1.0)
        for (auto& v : r.csd) v = v * k;
    const bool lines_first = p.x.a.ndim() == 2 && (axis == 0 || axis == -2);
    return py::make_tuple(frequencies(s, r.nlines), lines_array(r.csd, p.x.shape, r.nlines, lines_first));
}

// Takes no scaling: coherence is a ratio of spectra, in which any constant factor cancels, so
// there is nothing to apply after the run.
py::tuple coherence(const py::object& x, const py::object& y, const py::object& fs, const py::object& window,
                    const py::object& nperseg, const py::object& noverlap, const py::object& nfft,
                    const py::object& detrend, int axis)
{
    if (!nfft.is_none()) throw refusal("nfft: not taken (each segment is transformed at nperseg)");
    pair_in p = pair_of(x, y, axis);
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, p.x.v.samples);
    sp::welch_result r;
    {
        py::gil_scoped_release free;
        r = cross_of(p, s);
    }
    const bool lines_first = p.x.a.ndim() == 2 && (axis == 0 || axis == -2);
    return py::make_tuple(frequencies(s, r.nlines), lines_array(r.coherence, p.x.shape, r.nlines, lines_first));
}

std::vector<int> picks_of(const py::object& pick)
{
    std::vector<int> out;
    if (pick.is_none()) return out;
    // Text has to be stopped here because it can be iterated: '12' would otherwise be gone through
    // letter by letter. A single number cannot be iterated at all, and this says what to give
    // instead.
    if (py::isinstance<py::str>(pick) || py::isinstance<py::int_>(pick))
        throw refusal("pick: a list of channel numbers (from 1)");
    for (const py::handle c : pick) {
        if (!py::isinstance<py::int_>(c) || py::isinstance<py::bool_>(c))
            throw refusal("pick: each a channel number (from 1)");
        const long long v = c.cast<long long>();
        if (v < 1 || v > spectrel::max_file_channels)
            throw refusal("pick: " + std::to_string(v) + " is not a channel number from 1 to " +
                          std::to_string(spectrel::max_file_channels));
        // A plain search of what is kept so far is enough for a list bounded by max_file_channels.
        // The order given is kept.
        for (int k : out)
            if (k == v) throw refusal("pick: channel " + std::to_string(v) + " is picked twice");
        out.push_back(static_cast<int>(v));
    }
    // An empty list is refused since the engine's side would see the same empty vector that None
    // gives, and read every channel.
    if (out.empty()) throw refusal("pick: none given (None: every channel)");
    return out;
}

// Refuses booleans, which Python counts as integers, and floats, whole or not. The range is left
// to the caller.
long long whole_of(const py::object& v, const char* name)
{
    if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v))
        throw refusal(std::string(name) + ": a whole number (not " + std::string(py::str(py::repr(v))) + ")");
    return v.cast<long long>();
}

py::tuple spectrogram(const py::object& x, const py::object& fs, const py::object& window, const py::object& nperseg,
                      const py::object& noverlap, const py::object& nfft, const py::object& detrend,
                      const py::object& return_onesided, const std::string& scale, int axis, const std::string& mode)
{
    if (!nfft.is_none()) throw refusal("nfft: not taken (each segment is transformed at nperseg)");
    // The default window is a tuple, so a call that leaves window out arrives here. Tested before
    // setup_of, whose window_of would refuse the tuple with a message that does not mention the
    // default.
    if (!py::isinstance<py::str>(window) && py::isinstance<py::tuple>(window))
        throw refusal("window: " + std::string(py::str(py::repr(window))) +
                      " (scipy's default for spectrogram) is not applied: give 'hann' or 'boxcar'");
    // There is no average argument here; the fixed "mean" passes that check and leaves the
    // one-sided test.
    refuse_unsupported("mean", return_onesided.cast<bool>());
    if (mode != "psd") throw refusal("mode: '" + mode + "' is not given (only 'psd')");
    const scaling sc = scaling_of(scale);
    array_in in = samples_of(x, "x", axis);
    if (in.a.ndim() == 2 && (axis == 0 || axis == -2))
        throw refusal("axis: the spectrogram takes samples along the last axis (axis=-1)");
    // segments_of sets half a segment when noverlap is None; the next statement replaces that with
    // an eighth. With nperseg 256 the segments share 32 samples and start 224 apart.
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, in.v.samples);
    // scipy's default overlap for a spectrogram is an eighth of a segment.
    if (noverlap.is_none()) s.noverlap = s.nperseg / 8;
    sp::spectrogram_result r;
    {
        py::gil_scoped_release free;
        r = sp::spectrogram_of(in.v, s);
    }
    // No frame means that not even one segment fits. Refused here, before arrays with an empty
    // time axis are built.
    if (r.frames == 0)
        throw refusal("a segment is longer than the record (" + std::to_string(in.v.samples) + " samples)");
    // The same factor as spectrum_factor, written out because the window sums sit in a different
    // result type.
    const double k = sc == scaling::spectrum ? (s.fs * r.sum_w2) / (r.sum_w * r.sum_w) : 1.0;
    if (k != 1.0)
        for (double& v : r.sxx) v = v * k;
    py::array_t<double> t(r.frames);
    auto tm = t.mutable_unchecked<1>();
    const double step = s.nperseg - s.noverlap;
    // A frame's time is the middle of its segment. With nperseg 256, overlap 32 and fs 1000, frame
    // 0 is at 128 / 1000 = 0.128 s and frame 1 at (128 + 224) / 1000 = 0.352 s. The halving is
    // exact, as nperseg is a power of two from 2 up.
    for (py::ssize_t q = 0; q < r.frames; ++q) tm(q) = (s.nperseg / 2 + static_cast<double>(q) * step) / s.fs;
    // Held as channels x frames x lines; given as scipy's lines x frames
    // (a view of the same memory).
    auto* held = new std::vector<double>(std::move(r.sxx));
    // The array is given this capsule as its base, which makes numpy use the vector's memory
    // without copying and drop the capsule with the last array that refers to it; the capsule then
    // deletes the vector.
    const py::capsule owner(held, [](void* v) { delete static_cast<std::vector<double>*>(v); });
    const auto F = static_cast<py::ssize_t>(r.frames);
    const auto L = static_cast<py::ssize_t>(r.nlines);
    const auto d = static_cast<py::ssize_t>(sizeof(double));
    py::array sxx;
    if (in.a.ndim() == 1)
        sxx = py::array_t<double>({L, F}, {d, L * d}, held->data(), owner);
    else
        sxx = py::array_t<double>({static_cast<py::ssize_t>(in.v.channels), L, F}, {F * L * d, d, L * d},
                                  held->data(), owner);
    // The samples of one channel follow those of the channel before after F * L doubles, the first
    // stride of the 2-D case above. Shape and strides have to change together if the engine's
    // layout does.
    return py::make_tuple(frequencies(s, r.nlines), t, sxx);
}

// A file name as the engine opens it: a NUL byte would end it early, and the
// file opened (or its failure) be another's.
std::string path_text(const py::object& name)
{
    // A std::string carries a NUL without ending, so the whole name can be searched. The refusal
    // shows its repr, in which the NUL is visible as an escape.
    std::string path = name.cast<std::string>();
    if (path.find('\0') != std::string::npos)
        throw refusal("path: " + std::string(py::str(py::repr(name))) + " holds a NUL byte, which no file name holds");
    return path;
}

py::dict read_file(const py::object& file, const py::object& columns, const py::object& rate, const py::object& raw,
                   const py::object& channels, const py::object& offset, const py::object& pick)
{
    // os.fspath leaves text as it is and asks a path object for its text. It also lets bytes
    // through, which the next test refuses.
    const py::object name = py::module_::import("os").attr("fspath")(file);
    if (!py::isinstance<py::str>(name)) throw refusal("path: a file name as text (str or a path object)");
    const std::string path = path_text(name);
    sp::read_ask ask;
    std::vector<sp::column_ask>& asked = ask.columns;
    if (!columns.is_none()) {
        // A string would be iterated as one-letter column names, so a name given without its list
        // is refused.
        if (py::isinstance<py::str>(columns) || py::isinstance<py::int_>(columns))
            throw refusal("columns: a list of column numbers (from 1) or header names, the time's first");
        for (const py::handle c : columns) {
            // Started afresh for each column, so that a number does not carry over the by_name or
            // the name of the column before.
            sp::column_ask a;
            if (py::isinstance<py::str>(c)) {
                a.by_name = true;
                a.name = c.cast<std::string>();
                if (a.name.empty()) throw refusal("columns: an empty name");
            } else if (py::isinstance<py::int_>(c) && !py::isinstance<py::bool_>(c)) {
                const long long v = c.cast<long long>();
                if (v < 1 || v > 1000000) throw refusal("columns: " + std::to_string(v) + " is not a column (from 1)");
                a.number = static_cast<int>(v);
            } else {
                throw refusal("columns: each a column number (from 1) or a header name");
            }
            asked.push_back(a);
        }
        // An empty list would look the same to the reader as None, which leaves the choice of
        // columns to the record.
        if (asked.empty()) throw refusal("columns: none given (None: as the record says)");
    }
    if (!rate.is_none()) {
        try {
            // fs_of makes the check, but its text speaks of fs, an argument read() does not have;
            // the refusal is thrown again under the name rate.
            ask.rate = fs_of(rate);
        } catch (const refusal&) {
            throw refusal("rate: a sample rate above 0, at most 1e9 Hz");
        }
    }
    if (!raw.is_none()) {
        const std::string t = py::isinstance<py::str>(raw) ? raw.cast<std::string>() : std::string();
        // Fills layout.type when the name is known. Names carry their byte order, so raw samples
        // do not depend on the machine's.
        if (!spectrel::raw_type_named(t.c_str(), ask.layout.type))
            throw refusal("raw: " + std::string(py::str(py::repr(raw))) +
                          " is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, s24be or s32be");
        ask.raw = true;
    }
    // Needs ask.raw, set just above, so the block for raw has to stay before this one and the one
    // for offset.
    if (!channels.is_none()) {
        if (!ask.raw) throw refusal("channels: goes with raw (a raw record's interleaved channels)");
        const long long k = whole_of(channels, "channels");
        if (k < 1 || k > spectrel::max_file_channels)
            throw refusal("channels: " + std::to_string(k) + " is not a channel count from 1 to " +
                          std::to_string(spectrel::max_file_channels));
        ask.layout.channels = static_cast<int>(k);
    }
    if (!offset.is_none()) {
        if (!ask.raw) throw refusal("offset: goes with raw (the bytes of a header to skip)");
        const long long k = whole_of(offset, "offset");
        if (k < 0) throw refusal("offset: " + std::to_string(k) + " is not a count of bytes (0 or more)");
        ask.layout.offset = k;
    }
    // Runs whether or not raw is set, and still under the GIL, since it walks a Python list; what
    // goes into the run below is plain C++.
    ask.picks = picks_of(pick);
    sp::record_samples r;
    {
        py::gil_scoped_release free;
        r = sp::read_record(path, ask);
    }
    // The samples' block becomes the array's memory, not copied.
    auto* held = new std::vector<float>(std::move(r.samples));
    // Ties the samples' life to the array as spectrogram() does: the vector goes when the last
    // array over it does.
    const py::capsule owner(held, [](void* v) { delete static_cast<std::vector<float>*>(v); });
    // No strides are given, so numpy takes row-major order: sample k of row c at c * count + k,
    // the order in which the reader lays out the channels.
    py::array_t<float> samples({static_cast<py::ssize_t>(r.channels), static_cast<py::ssize_t>(r.count)},
                               held->data(), owner);
    py::dict d;
    d["samples"] = samples;
    d["rate"] = r.rate;
    // The three vectors become Python lists through pybind11/stl.h, with one entry per row of
    // samples and in the same order.
    d["channels"] = r.numbers;
    d["names"] = r.names;
    d["units"] = r.units;
    d["kind"] = r.kind;
    return d;
}

// ---- analyse: the command line's run, its options as keyword arguments.

// The row of the command line's option table a keyword names: its long
// name with '_' for '-' (max_hold: --max-hold), or its letter (n: -n).
const spectrel::cli::detail::option_spec* option_row(const std::string& key)
{
    // The long name is compared in the table's spelling, the letter in the key's own. A one-letter
    // key is tried both ways.
    std::string name = key;
    for (char& ch : name)
        if (ch == '_') ch = '-';
    using spectrel::cli::detail::option_count;
    using spectrel::cli::detail::option_table;
    for (std::size_t k = 0; k < option_count; ++k) {
        const auto& row = option_table[k];
        // Rows without a long name are passed over; comparing a std::string with a null pointer is
        // undefined.
        if (!row.name) continue;
        if (name == row.name || (key.size() == 1 && row.letter == key[0])) return &row;
    }
    return nullptr;
}

// The way back from option_row's spelling: max-hold becomes max_hold. Used for the names suggested
// in a refusal and to build the no_ form of a flag.
std::string keyword_of(const std::string& option)
{
    std::string k = option;
    for (char& ch : k)
        if (ch == '-') ch = '_';
    return k;
}

// One value as the command line's word: text as it is, a number in
// Python's shortest form.
std::string word_of(const py::handle& v, const std::string& key)
{
    if (py::isinstance<py::str>(v) || py::hasattr(v, "__fspath__")) {
        const py::object text = py::isinstance<py::str>(v) ? py::reinterpret_borrow<py::object>(v)
                                                           : py::module_::import("os").attr("fspath")(v);
        const std::string w = text.cast<std::string>();
        // The option table reads its words as C strings: a NUL would cut
        // the value short, a file name to another file's.
        if (w.find('\0') != std::string::npos)
            throw refusal(key + ": " + std::string(py::str(py::repr(text))) + " holds a NUL byte");
        return w;
    }
    // Must come before the number test: a bool is an int to Python, and True would go out as the
    // word "True".
    if (py::isinstance<py::bool_>(v))
        throw refusal(key + ": takes a value, not " + std::string(py::str(v)));
    // numpy's scalars are not all Python ints or floats, so having __index__ or __float__ is
    // enough. The word is made by str(), which gives 0.1 as 0.1.
    if (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v) ||
        py::hasattr(v, "__index__") || py::hasattr(v, "__float__"))
        return std::string(py::str(v));
    throw refusal(key + ": " + std::string(py::str(py::repr(v))) + " is not a value it takes");
}

// A tuple (or a list of single values) as one word, its values joined by
// the separator the option's value shows (F1:F2 by ':', T,A by ',').
std::string joined_of(const py::handle& seq, const spectrel::cli::detail::option_spec& row, const std::string& key)
{
    // row.value is the text that stands for the value in the option table, and its first ':' or
    // ',' is the separator: F1:F2 turns (20, 100) into 20:100. It must not be null, which words_of
    // ensures by dealing with flags first.
    const char* sep = std::strpbrk(row.value, ":,");
    if (!sep)
        throw refusal(key + ": one value (" + row.value + "), not " + std::string(py::str(py::repr(seq))));
    std::string w;
    bool first = true;
    for (const py::handle e : seq) {
        // Elements go through word_of, so a tuple inside a tuple is refused there as not a value.
        w += (first ? "" : std::string(1, *sep)) + word_of(e, key);
        first = false;
    }
    // first is still true when the loop had no element; without this the option would be given a
    // blank word.
    if (first) throw refusal(key + ": an empty " + std::string(py::str(py::type::of(seq).attr("__name__"))));
    return w;
}

// The keyword arguments as the command line's words (after --json), each through the
// command line's option table: a flag True (False: its --no- form where
// there is one, else nothing); a value as its word; a tuple as one value
// joined; a list of tuples (or lists) as the option given again for each.
// A keyword the table does not name is refused with the names nearest it.
std::vector<std::string> words_of(const py::kwargs& kw, const std::vector<std::string>& own)
{
    // The run reports as with --json (which some options need, --max-hold).
    std::vector<std::string> words{"--json"};
    for (const auto& item : kw) {
        const std::string key = py::str(item.first);
        bool module_own = false;
        // Keywords the caller handles itself, fs and name for analyse(), are left out of the
        // words. They would otherwise be looked up as options.
        for (const std::string& o : own) module_own = module_own || key == o;
        if (module_own) continue;
        const auto* row = option_row(key);
        if (!row) {
            const std::vector<std::string> near = spectrel::cli::nearest_options(keyword_of(key));
            std::string s;
            // Joins the suggestions as a sentence does: one gives 'a', two give 'a' or 'b', three
            // give 'a', 'b' or 'c'.
            for (std::size_t k = 0; k < near.size(); ++k)
                s += std::string(k == 0 ? "" : k + 1 == near.size() ? " or " : ", ") + "'" + keyword_of(near[k]) + "'";
            throw refusal("unknown keyword argument '" + key + "'" + (s.empty() ? "" : "; did you mean " + s + "?"));
        }
        // From here on the option goes by its long name even when the key was its letter, so
        // n=4096 and its long keyword yield the same words.
        const std::string name = row->name;
        // These would print text or choose an output format instead of setting up an analysis, and
        // --json is already the first word.
        if (name == "help" || name == "version" || name == "json")
            throw refusal(key + ": not an analysis's option (" +
                          (name == "json" ? std::string("the result's to_json() gives the JSON") : "the command line's") + ")");
        const py::handle v = item.second;
        // None counts as not given, which lets a caller pass defaults on. It is looked at after
        // the name, so a misspelt keyword is refused even when its value is None.
        if (v.is_none()) continue;
        if (!row->value) {
            // A flag wants a real bool: 1 or "yes" is refused rather than read for its truth.
            if (!py::isinstance<py::bool_>(v))
                throw refusal(key + ": True or False (the option --" + name + " takes no value)");
            // False looks up the no_ form in the same table and adds it if it is there; if not,
            // leaving the option out already says no.
            if (v.cast<bool>())
                words.push_back("--" + name);
            else if (option_row("no_" + keyword_of(name)))
                words.push_back("--no-" + name);
            continue;
        }
        const bool seq = py::isinstance<py::tuple>(v) || py::isinstance<py::list>(v);
        if (!seq) {
            words.push_back("--" + name);
            words.push_back(word_of(v, key));
            continue;
        }
        // Separates one value of several parts from several values. [(20, 100), (100, 2000)] gives
        // the option twice, with 20:100 and 100:2000, while [20, 100] is one value, 20:100. One
        // element that is no tuple or list makes the whole list a single value.
        bool nested = py::isinstance<py::list>(v) && py::len(v) > 0;
        for (const py::handle e : v)
            nested = nested && (py::isinstance<py::tuple>(e) || py::isinstance<py::list>(e));
        if (!nested) {
            words.push_back("--" + name);
            words.push_back(joined_of(v, *row, key));
            continue;
        }
        for (const py::handle e : v) {
            words.push_back("--" + name);
            words.push_back(joined_of(e, *row, key));
        }
    }
    return words;
}

// Whether the options name a file of their own: the run then writes every
// file the command line writes for them; else none.
bool names_a_file(const py::kwargs& kw)
{
    for (const char* k : {"output", "o", "stats", "octave_file", "spectrogram", "srs_output"})
        if (kw.contains(k) && !kw[k].is_none()) return true;
    return false;
}

// Calls value(k) for k from 0 to n - 1 and stores what it returns, so the array owns its numbers
// and does not refer to the report, which is gone once the call returns.
template <class T>
py::array_t<double> array_of(std::size_t n, T value)
{
    py::array_t<double> a(static_cast<py::ssize_t>(n));
    auto m = a.mutable_unchecked<1>();
    for (std::size_t k = 0; k < n; ++k) m(static_cast<py::ssize_t>(k)) = value(k);
    return a;
}

py::list failing_of(const std::vector<spectrel::failing_range>& f)
{
    py::list l;
    for (const auto& x : f) l.append(py::make_tuple(x.low, x.high, x.worst_db));
    return l;
}

// Flattens one channel's report into a dict whose keys become attributes of the Python Channel,
// and of the Result when there is one channel. A figure that was not asked for or not made is
// mostly None, so that the attribute still exists.
py::dict channel_dict(const spectrel::input_report& r, const spectrel::channel_report& c)
{
    py::dict d;
    d["label"] = c.label;
    d["column"] = c.column;
    d["unit"] = c.unit;
    // A channel that was not finished stops here with its label, column and unit: it has no
    // arrays, not even as None.
    if (!c.done) return d;
    const spectrel::psd_report& rep = c.rep;
    const auto L = static_cast<std::size_t>(c.sum.nlines);
    const auto k32 = [](std::size_t k) { return static_cast<std::int32_t>(k); };
    d["frequency"] = array_of(L, [&](std::size_t k) { return c.frequency(k32(k)); });
    d["psd"] = array_of(L, [&](std::size_t k) { return c.lines[k]; });
    d["dof"] = array_of(L, [&](std::size_t k) { return rep.bounds_at(k32(k)).nu; });
    d["lower"] = array_of(L, [&](std::size_t k) { return c.lower(k32(k)); });
    d["upper"] = array_of(L, [&](std::size_t k) { return c.upper(k32(k)); });
    // Both arms are wrapped in py::object because the conditional operator needs one type, and an
    // array and None have different ones. The same form recurs below.
    d["max_hold"] = c.held.empty() ? py::object(py::none())
                                   : py::object(array_of(L, [&](std::size_t k) { return c.held[k]; }));
    d["profile_level"] = rep.judged ? py::object(array_of(L, [&](std::size_t k) { return rep.profile_level[k]; }))
                                    : py::object(py::none());
    d["df"] = c.sum.df;
    d["averages"] = c.sum.nave;
    d["peak_frequency"] = c.sum.peak_freq;
    d["peak_psd"] = c.sum.peak;
    d["rms"] = c.rms_none ? py::object(py::none()) : py::object(py::float_(c.sum.rms));
    // The profile's level above and this verdict hang on the same flag, so they are both present
    // or both None.
    if (rep.judged) {
        const spectrel::verdict& v = rep.v;
        py::dict w;
        w["pass"] = v.pass;
        w["lines"] = v.lines;
        w["outside"] = v.outside;
        w["worst_db"] = v.worst_db;
        w["worst_frequency"] = v.worst_frequency;
        w["failing"] = failing_of(rep.failing);
        w["rms"] = v.rms;
        w["profile_rms"] = v.profile_rms;
        w["rms_error_pct"] = v.rms_error_pct;
        w["rms_within"] = c.rms_within;
        d["verdict"] = w;
    } else {
        d["verdict"] = py::none();
    }
    py::list bands;
    // bands, band_has_line, band_rms and band_note run in parallel, one entry per band at the same
    // index. A band without a line has rms None, which is not the same as an rms of 0.
    for (std::size_t k = 0; k < rep.bands.size(); ++k) {
        py::dict b;
        b["low"] = rep.bands[k].low;
        b["high"] = rep.bands[k].high;
        b["rms"] = rep.band_has_line[k] ? py::object(py::float_(rep.band_rms[k])) : py::object(py::none());
        b["note"] = rep.band_note[k];
        // Unlike the figures above, the key is left out altogether when it does not apply, so a
        // reader of the dict must test for it.
        if (r.ask.integrate == 2 && k < c.band_peak_to_peak.size()) b["peak_to_peak"] = c.band_peak_to_peak[k];
        bands.append(b);
    }
    d["bands"] = bands;
    py::list oct;
    for (const auto& b : rep.octaves) {
        py::dict o;
        o["center"] = b.center;
        o["low"] = b.low;
        o["high"] = b.high;
        o["rms"] = b.rms;
        o["psd"] = b.psd;
        oct.append(o);
    }
    d["octave_bands"] = oct;
    py::list peaks;
    for (const auto& p : rep.peaks) peaks.append(py::make_tuple(p.frequency, p.psd, p.prominence_db));
    d["peaks"] = peaks;
    const spectrel::stationarity& t = rep.trend;
    py::dict st;
    st["tested"] = t.tested;
    st["intervals"] = t.intervals;
    st["segments_per_interval"] = t.group;
    st["alpha"] = t.alpha;
    // The settings of the test are given in either case; its outcome, the statistic, bounds and
    // pass, is None when the test was not made, so that a missing test does not read as a failed
    // one.
    st["statistic"] = t.tested ? py::object(py::float_(t.statistic)) : py::object(py::none());
    st["bounds"] = t.tested ? py::object(py::make_tuple(t.low, t.high)) : py::object(py::none());
    st["pass"] = t.tested ? py::object(py::bool_(t.pass)) : py::object(py::none());
    d["stationarity"] = st;
    py::dict in;
    in["integrate"] = r.ask.integrate;
    in["gain"] = r.ask.gain;
    // Takes the object stored above, with its None for a channel without an rms, so the two cannot
    // differ.
    in["rms"] = d["rms"];
    in["peak_to_peak"] = r.ask.integrate == 2 && !c.rms_none ? py::object(py::float_(c.peak_to_peak)) : py::object(py::none());
    in["band"] = c.sum.banded ? py::object(py::make_tuple(c.sum.band_low, c.sum.band_high)) : py::object(py::none());
    // from is a reserved word in Python. It works here because this dict stays a dict, read as
    // integral["from"]; a key of the outer dict becomes an attribute and could not be written that
    // way.
    in["from"] = r.integral_from;
    in["rms_all_lines"] = c.sum.banded ? py::object(py::float_(c.sum.rms_all)) : py::object(py::none());
    d["integral"] = in;
    d["max_hold_peak"] = r.ask.max_hold ? py::object(py::make_tuple(rep.held_peak_freq, rep.held_peak)) : py::object(py::none());
    d["notes"] = rep.notes;
    // Both are needed: the spectrum may have been asked for and not finished for this channel. In
    // either other case srs is None.
    if (r.srs.asked && c.srs.done) {
        py::dict sr;
        const auto& lines = c.srs.lines;
        const std::size_t N = lines.size();
        sr["frequency"] = array_of(N, [&](std::size_t q) { return lines[q].fn; });
        sr["maximax"] = array_of(N, [&](std::size_t q) { return spectrel::maximax(lines[q]); });
        // The larger of the primary and the residual positive peak; the negative curve below takes
        // the smaller of the two, the one further down. Primary 3 and residual 5 give 5, and -4
        // with -2 gives -4.
        sr["positive"] = array_of(N, [&](std::size_t q) {
            return std::max(lines[q].primary.positive.value, lines[q].residual.positive.value);
        });
        sr["negative"] = array_of(N, [&](std::size_t q) {
            return std::min(lines[q].primary.negative.value, lines[q].residual.negative.value);
        });
        sr["primary_max"] = array_of(N, [&](std::size_t q) { return spectrel::maximax(lines[q].primary); });
        sr["residual_max"] = array_of(N, [&](std::size_t q) { return spectrel::maximax(lines[q].residual); });
        sr["highest"] = c.srs.highest;
        sr["highest_frequency"] = c.srs.highest_frequency;
        const spectrel::srs_verdict& v = c.srs.v;
        if (v.judged) {
            py::dict w;
            w["pass"] = v.pass;
            w["frequencies"] = v.lines;
            w["outside"] = v.outside;
            // Without a compared frequency there is no worst one, so both figures are None instead
            // of a number that means nothing.
            w["worst_db"] = v.lines ? py::object(py::float_(v.worst_db)) : py::object(py::none());
            w["worst_frequency"] = v.lines ? py::object(py::float_(v.worst_frequency)) : py::object(py::none());
            w["failing"] = failing_of(v.failing);
            w["level"] = array_of(v.level.size(), [&](std::size_t q) { return v.level[q]; });
            sr["verdict"] = w;
        } else {
            sr["verdict"] = py::none();
        }
        d["srs"] = sr;
    } else {
        d["srs"] = py::none();
    }
    return d;
}

py::dict cross_dict(const spectrel::input_report& r, const spectrel::cross_report& x)
{
    py::dict d;
    // a and b are indexes into the report's channels; Python gets the labels.
    d["a"] = r.ch[static_cast<std::size_t>(x.a)].label;
    d["b"] = r.ch[static_cast<std::size_t>(x.b)].label;
    // A failed pair does not stop the others: its dict holds the two labels and the engine's text
    // under error, a key that a finished pair does not have.
    if (!x.done) {
        d["error"] = spectrel::failure_text(x.error);
        return d;
    }
    d["band"] = py::make_tuple(x.band_low, x.band_high);
    d["mean_coherence"] = x.mean_coherence;
    d["h1_peak"] = x.h1_peak;
    d["h1_peak_frequency"] = x.h1_peak_freq;
    d["independent_averages"] = x.nd;
    const auto& rows = x.rows;
    const std::size_t N = rows.size();
    d["frequency"] = array_of(N, [&](std::size_t q) { return rows[q].freq; });
    // The report holds magnitude and phase in degrees; Python gets complex numbers. Magnitude 2 at
    // 90 degrees becomes 2i, but for rounding in the real part.
    const auto polar = [&](double mag, double deg) { return std::polar(mag, deg * M_PI / 180.0); };
    py::array_t<std::complex<double>> csd(static_cast<py::ssize_t>(N)), h1(static_cast<py::ssize_t>(N)),
        h2(static_cast<py::ssize_t>(N));
    for (std::size_t q = 0; q < N; ++q) {
        // mutable_at tests its index on each call, unlike the unchecked accessors used elsewhere
        // here.
        csd.mutable_at(static_cast<py::ssize_t>(q)) = polar(rows[q].csd_mag, rows[q].csd_phase);
        h1.mutable_at(static_cast<py::ssize_t>(q)) = polar(rows[q].h1_mag, rows[q].h1_phase);
        h2.mutable_at(static_cast<py::ssize_t>(q)) = polar(rows[q].h2_mag, rows[q].h2_phase);
    }
    d["csd"] = csd;
    d["h1"] = h1;
    d["h2"] = h2;
    d["coherence"] = array_of(N, [&](std::size_t q) { return rows[q].coherence; });
    d["coherence_error"] = array_of(N, [&](std::size_t q) { return rows[q].coherence_error; });
    d["h_error"] = array_of(N, [&](std::size_t q) { return rows[q].h_error; });
    return d;
}

// What a run gives Python: the command line's JSON, its status and the
// report's figures (with one channel, that channel's at the top as well).
py::dict result_dict(const spectrel::cli::one_run& run)
{
    const spectrel::input_report& r = run.report;
    py::dict d;
    d["json"] = run.json;
    d["status"] = run.status;
    d["input"] = r.input;
    d["samples"] = r.rec.samples;
    d["time_first"] = r.rec.t_first;
    d["time_last"] = r.rec.t_last;
    d["dt"] = r.dt;
    d["sample_rate"] = r.sample_rate;
    d["n"] = r.p.nsegment;
    d["convention"] = r.p.conv == spectrel::convention::standard ? "standard" : "classic";
    d["window"] = r.p.window == spectrel::window_kind::hann ? "hann" : "rect";
    d["mean_removal"] = r.p.mean == spectrel::mean_removal::remove;
    d["unit"] = r.unit_known ? py::object(py::str(r.unit)) : py::object(py::none());
    d["psd_unit"] = r.psd_unit;
    d["dof_note"] = r.dof_note;
    py::list table;
    for (int q = 0; q < r.rec.fig.nrows; ++q) {
        const auto& w = r.rec.fig.rows[q];
        py::dict t;
        t["n"] = w.L;
        t["df"] = w.df;
        t["segments"] = w.S;
        t["dof"] = w.D;
        t["duration"] = w.duration;
        t["std_error"] = w.E;
        table.append(t);
    }
    d["table"] = table;
    py::list chans;
    for (const auto& c : r.ch) chans.append(channel_dict(r, c));
    d["channels"] = chans;
    py::list cross;
    for (const auto& x : r.cross) cross.append(cross_dict(r, x));
    d["cross"] = cross;
    // Without a single verdict passed is None, neither true nor false. Otherwise each PSD and SRS
    // verdict has to pass: channel 1 within its profile and channel 2 outside its SRS profile give
    // False. Channels that were not finished do not count.
    bool judged = false;
    bool pass = true;
    for (const auto& c : r.ch) {
        if (c.done && c.rep.judged) {
            judged = true;
            pass = pass && c.rep.v.pass;
        }
        if (c.done && c.srs.done && c.srs.v.judged) {
            judged = true;
            pass = pass && c.srs.v.pass;
        }
    }
    d["passed"] = judged ? py::object(py::bool_(pass)) : py::object(py::none());
    // Has to come last. The channel's items are laid over the record's, and of the keys set above
    // unit is the one they share, so the channel's unit replaces the record's. The arrays are the
    // same objects as in channels[0], not copies.
    if (r.ch.size() == 1)
        for (const auto& item : py::dict(chans[0])) d[item.first] = item.second;
    return d;
}

// The text a failed run gives: the input's, else the first channel's.
std::string failure_of(const spectrel::input_report& r)
{
    if (r.error) return spectrel::failure_text(r.error);
    for (const auto& c : r.ch)
        if (c.error) return spectrel::failure_text(c.error);
    return "the run failed";
}

// The Python class Result, set once when the module is loaded and called by analyse and command to
// wrap their dicts.
py::object result_class;

py::object analyse(const py::object& x, const py::kwargs& kw)
{
    sp::analysis_ask ask;
    // Done first, so an unknown or misused option is refused before samples are converted. fs and
    // name are held back here and dealt with below.
    ask.words = words_of(kw, {"fs", "name"});
    ask.files = names_a_file(kw);
    // Declared at this level because ask.v will point at its view: it has to live until the run
    // has ended, not just to the end of the branch.
    array_in in;
    // bytes has no __fspath__, so it would pass for samples in the branch below.
    if (py::isinstance<py::bytes>(x))
        throw refusal("x: a file name as text (str or a path object), or samples in an array (not bytes)");
    const bool path = py::isinstance<py::str>(x) || py::hasattr(x, "__fspath__");
    if (path) {
        // words_of has skipped fs and name, so for a record file nothing else would report them;
        // they would be dropped in silence.
        if (kw.contains("fs")) throw refusal("fs: goes with samples in an array (a record file gives its own rate; rate= for a table's)");
        if (kw.contains("name")) throw refusal("name: goes with samples in an array (a record file has its own)");
        const py::object name = py::module_::import("os").attr("fspath")(x);
        if (!py::isinstance<py::str>(name))
            throw refusal("x: a file name as text (str or a path object), or samples in an array (not bytes)");
        ask.path = path_text(name);
    } else {
        if (!kw.contains("fs")) throw refusal("fs: samples in an array need their sample rate (fs=HZ)");
        ask.fs = fs_of(kw["fs"]);
        // For samples, path is the name the report shows. str() is applied to what is given, so a
        // number or a path object will do.
        ask.path = kw.contains("name") ? py::str(kw["name"]).cast<std::string>() : std::string("array");
        if (ask.path.empty()) throw refusal("name: empty");
        if (ask.path.find('\0') != std::string::npos)
            throw refusal("name: " + std::string(py::str(py::repr(kw["name"]))) + " holds a NUL byte");
        // One channel a row (channels x samples), as read() gives them.
        in = samples_of(x, "x", -1);
        ask.v = &in.v;
    }
    spectrel::cli::one_run run;
    {
        py::gil_scoped_release free;
        // ask holds C++ strings and a plain view, nothing of Python's, which is what allows the
        // run without the GIL.
        run = sp::analyse_as_command(ask);
    }
    // Only status 1 raises. Any other status comes back in the Result, so a caller who wants to
    // know about a verdict reads status or passed.
    if (run.status == 1) throw refusal(failure_of(run.report));
    return result_class(result_dict(run));
}

// psdplot's run of a command line of spectrel's, in its process: the
// command line's own words (its options with psdplot's outputs, no input
// among them), the one input, and whether the files they name are written.
// (2, the text the command line prints after "spectrel: ", None, None)
// when the command line would end with its usage status; else (its
// status, its JSON, the Result, the unit as its csv files name it), the
// Result None when the run failed (status 1).
py::tuple command(const std::vector<std::string>& words, const std::string& input, bool files)
{
    sp::analysis_ask ask;
    ask.words = words;
    ask.path = input;
    ask.files = files;
    spectrel::cli::one_run run;
    // The GIL is released inside the try, so unwinding has taken it back before the handler runs.
    // Released outside, the handler would build its tuple without holding it.
    try {
        py::gil_scoped_release free;
        run = sp::analyse_as_command(ask);
    } catch (const sp::refusal& e) {
        // A refusal that is not about usage goes on as spectrel.Error; the 2 below stands for the
        // usage status alone.
        if (!e.usage()) throw;
        return py::make_tuple(2, std::string(e.what()), py::none(), py::none());
    }
    // Here a failed run is not an exception, as it is in analyse(): the JSON is still handed over,
    // with None in place of the Result.
    if (run.status == 1) return py::make_tuple(1, run.json, py::none(), py::none());
    return py::make_tuple(run.status, run.json, result_class(result_dict(run)), run.report.unit);
}

// The module's functions written in Python: analyse and srs over the
// compiled run (Python functions, which pickle by name, so that a pool of
// processes or a Dask cluster can map them), the result's classes, and
// analyse_files.
const char python_part[] = R"py(
def analyse(x, **options):
    """The command line's analysis of a record file (x a path) or of samples
    in an array (x, fs=HZ, one channel a row; name= for the JSON's input),
    its options as keyword arguments named as the command line's long
    options with '_' for '-', or their letters (n=4096, convention='standard',
    max_hold=True, profile='p.txt', tol=3, band=[(20, 100), (100, 2000)],
    cross=(1, 2), srs=True, ...): a flag True (False: its no- form where there
    is one), a value as its text, a tuple as one value joined as the option
    writes it (20:100, 1,2), a list of tuples as the option given again.
    Returns a Result, whose to_json() is the command line's --json. No file
    is written unless an output is named (output, stats, octave_file,
    spectrogram, srs_output): then every file the command line writes is."""
    return _analyse(x, **options)


def srs(x, **options):
    """analyse() with srs=True: result.srs holds the shock response
    spectrum (frequency, maximax, positive, negative, primary_max,
    residual_max, highest, highest_frequency, verdict), with the --srs
    options as keywords (q, srs_octave, srs_band, srs_type, srs_profile,
    srs_tol, srs_both, ...)."""
    options["srs"] = True
    return _analyse(x, **options)

class Result:
    """One record's analysis as the command line makes it: its figures as
    attributes (with one channel, the channel's arrays and figures at the
    top; else in channels), to_json() the command line's --json."""

    def __init__(self, figures):
        self.__dict__.update(figures)
        self.channels = [Channel(c) for c in figures["channels"]]

    def to_json(self):
        """The command line's JSON for the same record and options."""
        return self.json

    def __repr__(self):
        return "<spectrel.Result %s: %d channel(s), status %d>" % (self.input, len(self.channels), self.status)


class Channel:
    """One channel's PSD and figures."""

    def __init__(self, figures):
        self.__dict__.update(figures)

    def __repr__(self):
        return "<spectrel.Channel %s>" % self.label


Result.__module__ = Channel.__module__ = "spectrel"


def _analyse_or_error(path, options, errors):
    try:
        return analyse(path, **options)
    except Error as e:
        if errors == "return":
            return e
        raise


def analyse_files(paths, workers=None, errors="raise", **options):
    """analyse() over many record files, on workers processes (None: as many
    as the machine's cores, at most one a file); the results in the order of
    paths. errors="return" puts each failure's spectrel.Error in its place
    instead of raising the first."""
    import concurrent.futures
    import multiprocessing
    import os
    if errors not in ("raise", "return"):
        raise Error("errors: 'raise' or 'return' (not %r)" % (errors,))
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        # A string is a sequence too: its letters would each be a file.
        raise Error("paths: a list of record files (not one path alone, %r)" % (os.fspath(paths),))
    paths = [os.fspath(p) for p in paths]
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise Error("workers: a whole number of processes, 1 or more (not %r)" % (workers,))
    workers = min(workers, len(paths))
    if workers <= 1:
        return [_analyse_or_error(p, options, errors) for p in paths]
    # Each worker a process of its own (the engine runs one record at a time
    # in a process, on every core), started afresh: a process forked from
    # one whose engine has run would inherit its helper threads' state
    # without the threads.
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn")) as pool:
        return list(pool.map(_analyse_or_error, paths, [options] * len(paths), [errors] * len(paths)))
)py";

}  // namespace

// Runs once, at import. The first argument must match the extension file's name, since Python
// looks up the init function by it.
PYBIND11_MODULE(spectrel, m)
{
    m.doc() = "The power spectral density of recorded time histories, exact and bit-reproducible: "
              "scipy.signal's welch, csd, coherence and spectrogram over spectrel's engine, and its record readers.";
    // Lets refusals thrown anywhere below a bound function reach Python as spectrel.Error. The
    // Python part names Error as a global of the module, so it has to be registered under this
    // name.
    py::register_exception<refusal>(m, "Error", PyExc_ValueError);
    m.attr("__version__") = SPECTREL_VERSION;

    // Named with an underscore because the public analyse() is the Python function defined by the
    // code run below, which calls this one.
    m.def("_analyse", &analyse, py::arg("x"), "analyse()'s compiled run.");
    m.def("_command", &command, py::arg("words"), py::arg("input"), py::arg("files"),
          "psdplot's run of spectrel's command line: (status, JSON or usage text, Result or None, unit).");
    {
        // Running the text in the module's own dict makes its functions and classes attributes of
        // the module and gives them the module's names, _analyse and Error among them, as globals.
        py::dict scope = m.attr("__dict__");
        py::exec(python_part, scope);
        // Must follow the exec, which defines Result, and come before analyse or _command can be
        // called.
        result_class = m.attr("Result");
    }

    // Names, order and defaults are what callers of scipy rely on, by position as well as by
    // keyword. None for nperseg and noverlap leaves the choice to segments_of, which knows the
    // record's length.
    m.def("welch", &welch, py::arg("x"), py::arg("fs") = 1.0, py::arg("window") = "hann",
          py::arg("nperseg") = py::none(), py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(),
          py::arg("detrend") = "constant", py::arg("return_onesided") = true, py::arg("scaling") = "density",
          py::arg("axis") = -1, py::arg("average") = "mean",
          "Welch's PSD estimate with scipy.signal.welch's arguments and results: (f, Pxx).");
    m.def("csd", &csd, py::arg("x"), py::arg("y"), py::arg("fs") = 1.0, py::arg("window") = "hann",
          py::arg("nperseg") = py::none(), py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(),
          py::arg("detrend") = "constant", py::arg("return_onesided") = true, py::arg("scaling") = "density",
          py::arg("axis") = -1, py::arg("average") = "mean",
          "The cross-spectral density conj(X) Y with scipy.signal.csd's arguments and results: (f, Pxy).");
    // Has no scaling, average or return_onesided, so giving one is Python's TypeError for an
    // unexpected keyword and not a spectrel.Error.
    m.def("coherence", &coherence, py::arg("x"), py::arg("y"), py::arg("fs") = 1.0, py::arg("window") = "hann",
          py::arg("nperseg") = py::none(), py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(),
          py::arg("detrend") = "constant", py::arg("axis") = -1,
          "The magnitude-squared coherence with scipy.signal.coherence's arguments and results: (f, Cxy).");
    // The tuple is kept as the default so that leaving window out is refused with an explanation
    // instead of quietly using another window than scipy would.
    m.def("spectrogram", &spectrogram, py::arg("x"), py::arg("fs") = 1.0,
          py::arg("window") = py::make_tuple("tukey", 0.25), py::arg("nperseg") = py::none(),
          py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(), py::arg("detrend") = "constant",
          py::arg("return_onesided") = true, py::arg("scaling") = "density", py::arg("axis") = -1,
          py::arg("mode") = "psd",
          "Each segment's PSD with scipy.signal.spectrogram's arguments and results: (f, t, Sxx). scipy's default "
          "window (a Tukey window) is not one spectrel applies: give window='hann' or 'boxcar'.");
    // The arguments after path default to None, which read_file takes as not given; channels and
    // offset are refused unless raw is given too.
    m.def("read", &read_file, py::arg("path"), py::arg("columns") = py::none(), py::arg("rate") = py::none(),
          py::arg("raw") = py::none(), py::arg("channels") = py::none(), py::arg("offset") = py::none(),
          py::arg("pick") = py::none(),
          "A record file's samples as the program reads it: a dict of samples (channels x samples, float32), "
          "rate, channels (their numbers in the file), names, units and kind.");
}
