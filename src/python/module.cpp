// The spectrel module: scipy.signal's welch, csd, coherence and spectrogram
// over the engine, and read(). A thin layer: it checks the arguments by scipy's names
// (refusing by name what the engine does not do), takes numpy arrays through
// the buffer protocol as views at their own strides, releases the GIL while
// the engine works (python/core.h), and gives the results back as numpy
// arrays. Every refusal is a spectrel.Error, a ValueError.
#include "python/core.h"

#include "engine/plan.h"
#include "engine/source/frames.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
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
    sp::samples_view v;
    std::vector<py::ssize_t> shape;   // the shape of the channels (the axes other than axis)
};

array_in samples_of(const py::handle& x, const char* name, int axis)
{
    array_in in;
    if (!py::isinstance<py::array>(x)) {
        // Lists and other sequences: as numpy reads them, as doubles.
        try {
            in.a = py::array_t<double, py::array::forcecast>::ensure(x);
        } catch (const py::error_already_set&) {
            in.a = py::array();
        }
        if (!in.a) throw refusal(std::string(name) + ": not an array of numbers");
    } else {
        in.a = py::reinterpret_borrow<py::array>(x);
    }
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
    if (!in.a.dtype().attr("isnative").cast<bool>())
        throw refusal(std::string(name) + ": samples in the other byte order are not read (astype a native dtype)");
    const py::ssize_t nd = in.a.ndim();
    if (nd == 0) throw refusal(std::string(name) + ": a 0-d array holds no record (give one sample per element)");
    if (nd > 2) throw refusal(std::string(name) + ": at most 2 dimensions (samples, or channels and samples)");
    const py::ssize_t ax = axis < 0 ? axis + nd : axis;
    if (ax < 0 || ax >= nd)
        throw refusal("axis: " + std::to_string(axis) + " is not an axis of " + name + " (" + std::to_string(nd) +
                      "-d)");
    const auto* base = static_cast<const char*>(in.a.data());
    in.v.data = base;
    in.v.samples = static_cast<std::int64_t>(in.a.shape(ax));
    in.v.step = static_cast<std::ptrdiff_t>(in.a.strides(ax));
    if (nd == 2) {
        const py::ssize_t other = 1 - ax;
        in.v.channels = static_cast<int>(in.a.shape(other));
        if (in.a.shape(other) > 1000000) throw refusal(std::string(name) + ": more than 1000000 channels");
        in.v.channel_step = static_cast<std::ptrdiff_t>(in.a.strides(other));
        in.shape.push_back(in.a.shape(other));
        if (in.v.channels == 0) throw refusal(std::string(name) + ": no channels (an axis of length 0)");
    }
    if (in.v.samples == 0) throw refusal(std::string(name) + ": empty (no samples)");
    return in;
}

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
    if (py::isinstance<py::bool_>(d) && !d.cast<bool>()) return spectrel::mean_removal::keep;
    if (py::isinstance<py::str>(d)) {
        const std::string s = d.cast<std::string>();
        if (s == "constant") return spectrel::mean_removal::remove;
        throw refusal("detrend: '" + s + "' is not done ('constant' or False)");
    }
    throw refusal("detrend: only 'constant' or False (not " + std::string(py::str(py::repr(d))) + ")");
}

double fs_of(const py::object& fs)
{
    double v = 0.0;
    try {
        v = fs.cast<double>();
    } catch (const py::cast_error&) {
        throw refusal("fs: not a number");
    }
    if (!(v > 0.0) || !std::isfinite(v) || v > 1e9) throw refusal("fs: a sample rate above 0, at most 1e9 Hz");
    return v;
}

// nperseg and noverlap as scipy takes them (None: 256, or the record's
// length when shorter; half of it), within what the engine takes.
void segments_of(const py::object& nperseg, const py::object& noverlap, std::int64_t samples,
                 sp::welch_setup& s)
{
    std::int64_t n = 256;
    if (nperseg.is_none()) {
        if (samples < n) n = samples;
        if (spectrel::stages_of(n) == 0)
            throw refusal("nperseg: the default is the record's " + std::to_string(samples) +
                          " samples (fewer than 256), which is not a power of two from 2 to 65536: give nperseg");
    } else {
        if (!py::isinstance<py::int_>(nperseg) || py::isinstance<py::bool_>(nperseg))
            throw refusal("nperseg: a power of two from 2 to 65536 (not " + std::string(py::str(py::repr(nperseg))) +
                          ")");
        const long long v = nperseg.cast<long long>();
        if (spectrel::stages_of(v) == 0)
            throw refusal("nperseg: " + std::to_string(v) + " is not a power of two from 2 to 65536");
        n = v;
    }
    std::int64_t keep = n / 2;
    if (!noverlap.is_none()) {
        if (!py::isinstance<py::int_>(noverlap) || py::isinstance<py::bool_>(noverlap))
            throw refusal("noverlap: a whole number of samples (not " + std::string(py::str(py::repr(noverlap))) + ")");
        keep = noverlap.cast<long long>();
        if (keep < 0) throw refusal("noverlap: " + std::to_string(keep) + " is below 0");
    }
    if (keep > n - 2)
        throw refusal("noverlap: " + std::to_string(keep) + " is more than nperseg - 2 = " + std::to_string(n - 2) +
                      " (each segment after the first takes at least two new samples)");
    s.nperseg = static_cast<std::int32_t>(n);
    s.noverlap = static_cast<std::int32_t>(keep);
}

enum class scaling { density, spectrum };

scaling scaling_of(const std::string& s)
{
    if (s == "density") return scaling::density;
    if (s == "spectrum") return scaling::spectrum;
    throw refusal("scaling: '" + s + "' is not one ('density' or 'spectrum')");
}

void refuse_unsupported(const std::string& average, bool return_onesided)
{
    if (average != "mean") throw refusal("average: '" + average + "' is not done (only 'mean')");
    if (!return_onesided) throw refusal("return_onesided: False is not done (the one-sided estimate only)");
}

// The arguments every estimate shares.
struct common_args {
    py::object fs, window, nperseg, noverlap, detrend;
};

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
    std::vector<py::ssize_t> dims = shape;
    dims.push_back(nlines);
    py::array_t<T> out(dims);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(out.size()), out.mutable_data());
    if (lines_first && !shape.empty()) return py::array_t<T>(out.attr("T").attr("copy")());
    return out;
}

double spectrum_factor(const sp::welch_setup& s, const sp::welch_result& r, scaling sc)
{
    // scipy's spectrum scaling divides by sum(w)^2 where density divides by
    // fs sum(w^2).
    return sc == scaling::spectrum ? (s.fs * r.sum_w2) / (r.sum_w * r.sum_w) : 1.0;
}

py::tuple welch(const py::object& x, const py::object& fs, const py::object& window, const py::object& nperseg,
                const py::object& noverlap, const py::object& nfft, const py::object& detrend,
                const py::object& return_onesided, const std::string& scale, int axis, const std::string& average)
{
    if (!nfft.is_none()) throw refusal("nfft: not taken (each segment is transformed at nperseg)");
    refuse_unsupported(average, return_onesided.cast<bool>());
    const scaling sc = scaling_of(scale);
    array_in in = samples_of(x, "x", axis);
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, in.v.samples);
    sp::welch_result r;
    {
        py::gil_scoped_release free;
        r = sp::welch_of(in.v, s);
    }
    const double k = spectrum_factor(s, r, sc);
    if (k != 1.0)
        for (double& v : r.psd) v = v * k;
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
    pair_in p{samples_of(x, "x", axis), samples_of(y, "y", axis)};
    if (p.x.a.ndim() != p.y.a.ndim() || p.x.v.samples != p.y.v.samples || p.x.v.channels != p.y.v.channels)
        throw refusal("y: its shape must be that of x (no broadcasting)");
    if (p.x.v.type != p.y.v.type) throw refusal("y: its dtype must be that of x");
    return p;
}

// The cross-spectra of x's channel i and y's channel i: a view of two
// channels over both arrays (channel 1 at y's address less x's).
sp::welch_result cross_of(const pair_in& p, sp::welch_setup& s)
{
    sp::welch_result all;
    s.psds = false;
    for (int i = 0; i < p.x.v.channels; ++i) {
        sp::samples_view two;
        two.type = p.x.v.type;
        two.samples = p.x.v.samples;
        two.channels = 2;
        two.data = p.x.v.data + i * p.x.v.channel_step;
        const char* yb = p.y.v.data + i * p.y.v.channel_step;
        if (p.x.v.step != p.y.v.step) {
            // Two strides in one view cannot be: each pair read at x's, y's
            // samples taken at its own through a copy of them.
            throw refusal("y: its strides must be those of x (np.ascontiguousarray both)");
        }
        two.step = p.x.v.step;
        two.channel_step = yb - two.data;
        s.pairs = {spectrel::channel_pair{0, 1}};
        const sp::welch_result r = sp::welch_of(two, s);
        all.nlines = r.nlines;
        all.segments = r.segments;
        all.sum_w = r.sum_w;
        all.sum_w2 = r.sum_w2;
        all.csd.insert(all.csd.end(), r.csd.begin(), r.csd.end());
        all.coherence.insert(all.coherence.end(), r.coherence.begin(), r.coherence.end());
    }
    return all;
}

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
    if (k != 1.0)
        for (auto& v : r.csd) v = v * k;
    const bool lines_first = p.x.a.ndim() == 2 && (axis == 0 || axis == -2);
    return py::make_tuple(frequencies(s, r.nlines), lines_array(r.csd, p.x.shape, r.nlines, lines_first));
}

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
    if (py::isinstance<py::str>(pick) || py::isinstance<py::int_>(pick))
        throw refusal("pick: a list of channel numbers (from 1)");
    for (const py::handle c : pick) {
        if (!py::isinstance<py::int_>(c) || py::isinstance<py::bool_>(c))
            throw refusal("pick: each a channel number (from 1)");
        const long long v = c.cast<long long>();
        if (v < 1 || v > spectrel::max_file_channels)
            throw refusal("pick: " + std::to_string(v) + " is not a channel number from 1 to " +
                          std::to_string(spectrel::max_file_channels));
        for (int k : out)
            if (k == v) throw refusal("pick: channel " + std::to_string(v) + " is picked twice");
        out.push_back(static_cast<int>(v));
    }
    if (out.empty()) throw refusal("pick: none given (None: every channel)");
    return out;
}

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
    if (!py::isinstance<py::str>(window) && py::isinstance<py::tuple>(window))
        throw refusal("window: " + std::string(py::str(py::repr(window))) +
                      " (scipy's default for spectrogram) is not applied: give 'hann' or 'boxcar'");
    refuse_unsupported("mean", return_onesided.cast<bool>());
    if (mode != "psd") throw refusal("mode: '" + mode + "' is not given (only 'psd')");
    const scaling sc = scaling_of(scale);
    array_in in = samples_of(x, "x", axis);
    if (in.a.ndim() == 2 && (axis == 0 || axis == -2))
        throw refusal("axis: the spectrogram takes samples along the last axis (axis=-1)");
    sp::welch_setup s = setup_of({fs, window, nperseg, noverlap, detrend}, in.v.samples);
    // scipy's default overlap for a spectrogram is an eighth of a segment.
    if (noverlap.is_none()) s.noverlap = s.nperseg / 8;
    sp::spectrogram_result r;
    {
        py::gil_scoped_release free;
        r = sp::spectrogram_of(in.v, s);
    }
    if (r.frames == 0)
        throw refusal("a segment is longer than the record (" + std::to_string(in.v.samples) + " samples)");
    const double k = sc == scaling::spectrum ? (s.fs * r.sum_w2) / (r.sum_w * r.sum_w) : 1.0;
    if (k != 1.0)
        for (double& v : r.sxx) v = v * k;
    py::array_t<double> t(r.frames);
    auto tm = t.mutable_unchecked<1>();
    const double step = s.nperseg - s.noverlap;
    for (py::ssize_t q = 0; q < r.frames; ++q) tm(q) = (s.nperseg / 2 + static_cast<double>(q) * step) / s.fs;
    // Held as channels x frames x lines; given as scipy's lines x frames
    // (a view of the same memory).
    auto* held = new std::vector<double>(std::move(r.sxx));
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
    return py::make_tuple(frequencies(s, r.nlines), t, sxx);
}

py::dict read_file(const py::object& file, const py::object& columns, const py::object& rate, const py::object& raw,
                   const py::object& channels, const py::object& offset, const py::object& pick)
{
    const py::object name = py::module_::import("os").attr("fspath")(file);
    if (!py::isinstance<py::str>(name)) throw refusal("path: a file name as text (str or a path object)");
    const std::string path = name.cast<std::string>();
    sp::read_ask ask;
    std::vector<sp::column_ask>& asked = ask.columns;
    if (!columns.is_none()) {
        if (py::isinstance<py::str>(columns) || py::isinstance<py::int_>(columns))
            throw refusal("columns: a list of column numbers (from 1) or header names, the time's first");
        for (const py::handle c : columns) {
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
        if (asked.empty()) throw refusal("columns: none given (None: as the record says)");
    }
    if (!rate.is_none()) {
        try {
            ask.rate = fs_of(rate);
        } catch (const refusal&) {
            throw refusal("rate: a sample rate above 0, at most 1e9 Hz");
        }
    }
    if (!raw.is_none()) {
        const std::string t = py::isinstance<py::str>(raw) ? raw.cast<std::string>() : std::string();
        if (!spectrel::raw_type_named(t.c_str(), ask.layout.type))
            throw refusal("raw: " + std::string(py::str(py::repr(raw))) +
                          " is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, s24be or s32be");
        ask.raw = true;
    }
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
    ask.picks = picks_of(pick);
    sp::record_samples r;
    {
        py::gil_scoped_release free;
        r = sp::read_record(path, ask);
    }
    // The samples' block becomes the array's memory, not copied.
    auto* held = new std::vector<float>(std::move(r.samples));
    const py::capsule owner(held, [](void* v) { delete static_cast<std::vector<float>*>(v); });
    py::array_t<float> samples({static_cast<py::ssize_t>(r.channels), static_cast<py::ssize_t>(r.count)},
                               held->data(), owner);
    py::dict d;
    d["samples"] = samples;
    d["rate"] = r.rate;
    d["channels"] = r.numbers;
    d["names"] = r.names;
    d["units"] = r.units;
    d["kind"] = r.kind;
    return d;
}

}  // namespace

PYBIND11_MODULE(spectrel, m)
{
    m.doc() = "The power spectral density of recorded time histories, exact and bit-reproducible: "
              "scipy.signal's welch, csd, coherence and spectrogram over spectrel's engine, and its record readers.";
    py::register_exception<refusal>(m, "Error", PyExc_ValueError);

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
    m.def("coherence", &coherence, py::arg("x"), py::arg("y"), py::arg("fs") = 1.0, py::arg("window") = "hann",
          py::arg("nperseg") = py::none(), py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(),
          py::arg("detrend") = "constant", py::arg("axis") = -1,
          "The magnitude-squared coherence with scipy.signal.coherence's arguments and results: (f, Cxy).");
    m.def("spectrogram", &spectrogram, py::arg("x"), py::arg("fs") = 1.0,
          py::arg("window") = py::make_tuple("tukey", 0.25), py::arg("nperseg") = py::none(),
          py::arg("noverlap") = py::none(), py::arg("nfft") = py::none(), py::arg("detrend") = "constant",
          py::arg("return_onesided") = true, py::arg("scaling") = "density", py::arg("axis") = -1,
          py::arg("mode") = "psd",
          "Each segment's PSD with scipy.signal.spectrogram's arguments and results: (f, t, Sxx). scipy's default "
          "window (a Tukey window) is not one spectrel applies: give window='hann' or 'boxcar'.");
    m.def("read", &read_file, py::arg("path"), py::arg("columns") = py::none(), py::arg("rate") = py::none(),
          py::arg("raw") = py::none(), py::arg("channels") = py::none(), py::arg("offset") = py::none(),
          py::arg("pick") = py::none(),
          "A record file's samples as the program reads it: a dict of samples (channels x samples, float32), "
          "rate, channels (their numbers in the file), names, units and kind.");
}
