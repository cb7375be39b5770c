"""The shock response spectrum spectrel wrote (--srs): its csv file read and
checked, its page drawn.

A channel's csv file holds "# key: value" lines (the type, Q, octave, sample
rate, the highest value and its frequency and, with --srs-profile, the
required spectrum's breakpoints, the tolerances, the verdict and the failing
ranges), a header row and one row per natural frequency: fn, maximax,
positive, positive_time, negative, negative_time, primary_max, residual_max
and, when judged, profile, lower, upper (empty outside the profile's band);
columns after those are read by their names.  A JSON object of spectrel's
names the file in its "srs" object, whose figures must be the file's.

The page draws the SRS log-log (maximax, the positive peak and the negative
peak's size, primary and residual), the required spectrum with its
tolerance (dotted black) and abort lines (dashed red), and the
pseudo-velocity on four-coordinate paper: log PV against log f, with the
diagonals of constant relative displacement D (PV = 2 pi f D) and constant
pseudo-acceleration A (PV = A / (2 pi f)).  The pseudo-velocity is had
exactly from a pseudo-acceleration (PA / (2 pi f)) or a relative
displacement (2 pi f Z) spectrum; from an absolute acceleration or a
relative velocity it is not (they differ from PA and PV by the damping
term), and the page says so instead.  Every figure is spectrel's."""

import math
import os
import textwrap

import numpy as np

from . import InputError
from .heads import LARGEST, Bad, Num, as_json, name_of, number, row, rows_of, shown, whole, word
from .figures import ABORT, COLORS, fmt_db, fmt_rate, sig4

COLUMNS = ["fn", "maximax", "positive", "positive_time", "negative", "negative_time", "primary_max",
           "residual_max"]
LIMIT_COLUMNS = ["profile", "lower", "upper"]

# type -> (its name in words, the power of seconds of its unit against the
# record's, how the pseudo-velocity follows from it exactly or None)
TYPES = {
    "absolute-acceleration": ("absolute acceleration", 0, None),
    "pseudo-acceleration": ("pseudo-acceleration", 0, lambda f, v: v / (2 * math.pi * f)),
    "pseudo-velocity": ("pseudo-velocity", 1, lambda f, v: v),
    "relative-velocity": ("relative velocity", 1, None),
    "relative-displacement": ("relative displacement", 2, lambda f, v: 2 * math.pi * f * v),
}
# Why a type gives no four-coordinate paper.
NOT_EXACT = {
    "absolute-acceleration": "the absolute acceleration is not the pseudo-acceleration: the two differ by the "
                             "damping force's share (2ζωn·ż, about 1/Q of it), so the pseudo-velocity does not "
                             "follow from it exactly. Run spectrel with --srs-type pseudo-velocity (or "
                             "pseudo-acceleration) for this page.",
    "relative-velocity": "the relative velocity is not the pseudo-velocity (ż against ωn·z): they differ "
                         "wherever the response is not a pure sine, so the pseudo-velocity does not follow from "
                         "it exactly. Run spectrel with --srs-type pseudo-velocity for this page.",
}

# The curves' colours: none red or black (the limits'); every data line solid.
MAXIMAX = "#1f77b4"
POSITIVE = "#2ca02c"
NEGATIVE = "#9467bd"
PRIMARY = "#8c564b"
RESIDUAL = "#17becf"
GRID = "#9a9a9a"


def freq_text(f):
    """A natural frequency to 4 digits: far finer than 1/12 octave's 6 %
    step."""
    return "%.4g" % f if f < 1e4 else "%.0f" % f


def fig_text(v):
    return sig4(v) if v is not None and math.isfinite(v) else "-"


def unit_of(unit, power):
    """The unit of a value of power seconds times the record's unit: m/s^2
    gives m/s and m; other units are multiplied by s and s²."""
    if power == 0:
        return unit
    for tail in ("/s^2", "/s²", "/s2", "/s/s"):
        if unit.endswith(tail) and len(unit) > len(tail):
            base = unit[:-len(tail)]
            return base + "/s" if power == 1 else base
    return "%s·s%s" % (unit, "" if power == 1 else "²")


def null_number(what, **limits):
    check = number(what, null=True, **limits)

    def inner(text):
        return None if text in ("nan", "null") else check(text)
    return inner


FREQUENCY = number("a frequency in Hz above 0", above=0)
# key -> (its check, whether spectrel writes it more than once)
HEAD = {
    "input": (name_of, False),
    "column": (name_of, False),
    "unit": (name_of, False),
    "srs_type": (word(*TYPES), False),
    "q": (number("a Q above 0.5", above=0.5), False),
    "octave": (whole("a whole number of bands per octave, 1 or more", low=1), False),
    "frequencies": (word("listed"), False),
    "sample_rate": (number("a sample rate in Hz above 0", above=0), False),
    "start": (word("rest", "shift", "mean"), False),
    "natural_frequencies": (whole("a whole number of natural frequencies, 1 or more", low=1), False),
    "highest": (number("a value, 0 or more", low=0), False),
    "highest_frequency": (FREQUENCY, False),
    "srs_profile": (name_of, False),
    "srs_profile_breakpoint": (row(("frequency", "level"), FREQUENCY, number("a level above 0", above=0)), True),
    "srs_tol_up_db": (number("a tolerance in dB, 0 or more", low=0, high=300), False),
    "srs_tol_down_db": (number("a tolerance in dB, 0 or more", low=0, high=300), False),
    "srs_judged": (word("maximax", "positive,negative"), False),
    "verdict": (word("PASS", "FAIL"), False),
    "frequencies_judged": (whole("a whole number of frequencies"), False),
    "outside": (whole("a whole number of frequencies"), False),
    "worst_db": (null_number("a number of dB"), False),
    "worst_frequency": (null_number("a frequency in Hz, 0 or more", low=0), False),
    "failing": (rows_of((("low", "high", "worst_db"), FREQUENCY, FREQUENCY, number("a number of dB")),
                        (("low", "high", "worst_db", "count"), FREQUENCY, FREQUENCY, number("a number of dB"),
                         number("a number", low=0))), True),
}
VERDICT_KEYS = ("srs_profile", "srs_profile_breakpoint", "srs_tol_up_db", "srs_tol_down_db", "frequencies_judged",
                "outside", "worst_db", "worst_frequency")


def is_srs(data):
    """Whether a file's bytes are an SRS csv file of spectrel's: its first
    line that is neither a comment nor blank starts with the SRS header."""
    for raw in data.split(b"\n", 200)[:200]:
        line = raw.strip()
        if line and not line.startswith(b"#"):
            return line.split(b",")[:2] == [b"fn", b"maximax"]
    return False


class SrsRecord:
    """One channel's shock response spectrum as spectrel wrote it."""

    srs = True
    cross = False

    def __init__(self, path, name=None):
        self.path = path
        self.name = name or path
        self.fig = {}        # key -> its value, checked
        self.at = {}         # key -> the line it is written on
        self.columns = {}    # name -> values (NaN where the file has none)
        self.json = None

    def text(self, key, default=None):
        v = self.fig.get(key)
        return default if v is None else v

    def number(self, key, default=None):
        return self.fig[key] if key in self.fig else default

    @property
    def freq(self):
        return self.columns["fn"]

    @property
    def judged(self):
        return "verdict" in self.fig

    @property
    def type(self):
        return self.fig["srs_type"]

    @property
    def unit(self):
        return self.fig.get("unit")

    @property
    def column(self):
        return self.text("column")

    def failing(self):
        return list(self.fig.get("failing", []))

    def breakpoints(self):
        pts = self.fig.get("srs_profile_breakpoint", [])
        return np.array([p[0] for p in pts]), np.array([p[1] for p in pts])


def read_srs(path, data, name=None):
    """The SrsRecord of an SRS csv file's bytes, checked whole: every
    message names the file and the line."""
    s = SrsRecord(path, name)
    name = s.name
    if not data.endswith(b"\n"):
        tail = data[data.rfind(b"\n") + 1:].decode("utf-8", "replace")
        raise InputError("%s: the last line ('%s') has no line end: the file is cut short" % (name, shown(tail, 40)))
    try:
        lines = data.decode("utf-8").split("\n")[:-1]
    except UnicodeDecodeError:
        raise InputError("SRS file '%s' is not a text file" % name)
    head = {}
    k = 0
    while k < len(lines):
        line = lines[k].rstrip("\r")
        if line.startswith("# "):
            key, sep, value = line[2:].partition(": ")
            head.setdefault(key, []).append((value if sep else "", k + 1))
        elif line.strip() and not line.startswith("#"):
            break
        k += 1
    if k == len(lines):
        raise InputError("%s: no header row (fn,maximax,...): not an SRS file of spectrel's" % name)
    header = lines[k].rstrip("\r").split(",")
    header_line = k + 1
    if header[:len(COLUMNS)] != COLUMNS or len(set(header)) != len(header) or any(not h for h in header):
        raise InputError("%s, line %d: the header row is not %s (then columns of other names)"
                         % (name, header_line, ",".join(COLUMNS)))
    for key, texts in head.items():
        if key not in HEAD:
            continue   # a key the page does not draw
        check, repeated = HEAD[key]
        if not repeated and len(texts) > 1:
            raise InputError("%s, line %d: '# %s:' is written again (first on line %d); spectrel writes it once"
                             % (name, texts[1][1], key, texts[0][1]))
        values = []
        for t, n in texts:
            try:
                values.append(check(t))
            except Bad as e:
                raise InputError("%s, line %d: '# %s: %s' is not %s" % (name, n, key, shown(t), e))
        s.fig[key] = values if repeated else values[0]
        s.at[key] = texts[0][1]
    for key in ("srs_type", "q", "natural_frequencies", "highest", "highest_frequency"):
        if key not in s.fig:
            raise InputError("%s: no '# %s:' line before the header row (line %d): spectrel writes it in every "
                             "SRS file" % (name, key, header_line))
    if "verdict" in s.fig:
        missing = [key for key in VERDICT_KEYS if key not in s.fig]
        if missing:
            raise InputError("%s, line %d: a verdict without %s: spectrel writes one with the figures of its "
                             "required spectrum" % (name, s.at["verdict"], ", ".join("'# %s:'" % m for m in missing)))
        if s.fig["frequencies_judged"] == 0:
            # No natural frequency in the required spectrum's band: spectrel
            # writes a worst dB of 0 there (and null in its JSON), which
            # stands for none.
            s.fig["worst_db"] = s.fig["worst_frequency"] = None
        if not set(LIMIT_COLUMNS) <= set(header):
            raise InputError("%s, line %d: a judged SRS without the profile, lower and upper columns"
                             % (name, header_line))
    # The rows, each checked where it is read.
    table = []
    for j in range(k + 1, len(lines)):
        line = lines[j].rstrip("\r")
        if not line.strip() or line.startswith("#"):
            continue
        cells = line.split(",")
        if len(cells) != len(header):
            raise InputError("%s, line %d: %d fields where the header row has %d" % (name, j + 1, len(cells),
                                                                                   len(header)))
        values = []
        for h, c in zip(header, cells):
            if not c.strip():
                if h in COLUMNS:
                    raise InputError("%s, line %d: no %s" % (name, j + 1, h))
                values.append(math.nan)
                continue
            try:
                v = float(c)
            except ValueError:
                raise InputError("%s, line %d: %s '%s' is not a number" % (name, j + 1, h, shown(c, 30)))
            if not math.isfinite(v) or abs(v) > LARGEST:
                raise InputError("%s, line %d: %s %s is not a finite number of at most %g"
                                 % (name, j + 1, h, shown(c, 30), LARGEST))
            values.append(v)
        table.append((j + 1, values))
    if not table:
        raise InputError("%s: the file holds no natural frequency" % name)
    arr = np.array([v for _, v in table], dtype=float)
    where = [n for n, _ in table]
    for i, h in enumerate(header):
        s.columns[h] = arr[:, i]
    check_rows(s, where)
    return s


def check_rows(s, where):
    """The rows against each other and against the head, the message
    naming the first line that is not what spectrel writes."""
    name = s.name
    c = s.columns
    f = c["fn"]

    def bad(mask, text):
        if np.any(mask):
            j = int(np.argmax(mask))
            raise InputError("%s, line %d: %s" % (name, where[j], text))
    bad(f <= 0, "a natural frequency is 0 or less")
    if len(f) > 1:
        bad(np.concatenate([[False], np.diff(f) <= 0]), "the natural frequencies do not increase")
    for h in ("maximax", "primary_max", "residual_max", "positive_time", "negative_time"):
        bad(c[h] < 0, "%s is negative" % h)
    # spectrel's maximax is the larger of the positive peak and the negative
    # peak's size, and of the primary and the residual, to the bit.
    bad(c["maximax"] != np.maximum(c["positive"], -c["negative"]),
        "maximax is not the larger of positive and -negative: the columns are not spectrel's")
    bad(c["maximax"] != np.maximum(c["primary_max"], c["residual_max"]),
        "maximax is not the larger of primary_max and residual_max: the columns are not spectrel's")
    for h in LIMIT_COLUMNS:
        if h in c:
            v = c[h]
            bad(np.isfinite(v) & (v <= 0), "%s is 0 or less" % h)
    if "lower" in c:
        bad(np.isfinite(c["lower"]) & ~(c["lower"] <= c["upper"]), "lower is above upper")
    count = s.number("natural_frequencies")
    if count != len(f):
        raise InputError("%s: %d natural frequencies where '# natural_frequencies: %d' (line %d) tells of %d: %s"
                         % (name, len(f), count, s.at["natural_frequencies"], count,
                            "the file is cut short" if len(f) < count else "lines of another SRS follow"))
    top = int(np.argmax(c["maximax"]))
    if c["maximax"][top] != s.number("highest") or f[top] != s.number("highest_frequency"):
        raise InputError("%s, line %d: '# highest: %s' at %s Hz is not the largest maximax of the lines (%s at %s Hz):"
                         " not the lines of this head" % (name, s.at["highest"], repr(s.number("highest")),
                                                          repr(s.number("highest_frequency")),
                                                          repr(float(c["maximax"][top])), repr(float(f[top]))))
    if s.judged and s.number("frequencies_judged") < s.number("outside"):
        raise InputError("%s, line %d: more frequencies outside than judged" % (name, s.at["outside"]))


def srs_of(obj, where, folder, name=None):
    """The SRS file a JSON object of spectrel's names in its "srs" object,
    read from folder (the JSON file's own) and checked to be of the same
    run: its frequencies, maximax, highest value and verdict are the
    JSON's.  Members the page does not draw are not read."""
    if "srs" not in obj:
        return []
    o = obj["srs"]
    inner = where + ': "srs"'
    if not isinstance(o, dict):
        raise InputError("%s: %s is not an object" % (inner, shown(as_json(o))))
    out = o.get("output")
    if not isinstance(out, str) or out in ("", "-"):
        raise InputError("%s: its \"output\" %s names no SRS file psdplot can read" % (inner, shown(as_json(out))))
    path = out if os.path.isabs(out) else os.path.join(folder, out)
    from .reading import read_bytes
    data = read_bytes(path, "SRS file that %s names" % inner)
    if not is_srs(data):
        raise InputError("%s: the file it names, %s, is not an SRS file of spectrel's" % (inner, path))
    s = read_srs(path, data, name)

    def same(key, theirs, mine):
        if theirs != mine:
            raise InputError("%s: its %s differs from the JSON's (%s): not of the same run" % (s.name, key, inner))
    for key, col in (("frequencies", "fn"), ("maximax", "maximax"), ("primary_max", "primary_max"),
                     ("residual_max", "residual_max"), ("positive", "positive"), ("negative", "negative"),
                     ("positive_time", "positive_time"), ("negative_time", "negative_time")):
        if key not in o:
            continue
        v = o[key]
        if key in ("positive", "negative", "positive_time", "negative_time") and not (
                isinstance(v, list) and all(isinstance(x, Num) for x in v)):
            # Members a later spectrel may write in another shape: the page
            # draws the csv file's columns, checked against what the JSON
            # holds of them as lists of numbers.
            continue
        if not isinstance(v, list):
            raise InputError("%s: \"%s\": %s is not a list of numbers" % (inner, key, shown(as_json(v))))
        try:
            values = [float(x) for x in v]
        except (TypeError, ValueError):
            raise InputError("%s: \"%s\": %s is not a list of numbers" % (inner, key, shown(as_json(v))))
        same(key, values, [float(x) for x in s.columns[col]])
    for key in ("q", "sample_rate", "highest", "highest_frequency"):
        if key in o:
            same(key, float_of(o[key], inner, key), s.number(key))
    if "type" in o:
        same("type", o["type"], s.type)
    v = o.get("verdict")
    if v is not None:
        if not isinstance(v, dict) or not isinstance(v.get("pass"), bool):
            raise InputError("%s: \"verdict\": %s is not an object with \"pass\"" % (inner, shown(as_json(v))))
        same("verdict", "PASS" if v["pass"] else "FAIL", s.text("verdict"))
        for key, mine in (("outside", "outside"), ("frequencies", "frequencies_judged"), ("worst_db", "worst_db"),
                          ("tol_up_db", "srs_tol_up_db"), ("tol_down_db", "srs_tol_down_db")):
            if key in v:
                same(key, None if v[key] is None else float_of(v[key], inner, key), s.number(mine))
    elif s.judged:
        raise InputError("%s: the file has a verdict, the JSON's (%s) none: not of the same run" % (s.name, inner))
    s.json = o
    return [s]


def float_of(v, where, key):
    try:
        return float(v)
    except (TypeError, ValueError):
        raise InputError("%s: \"%s\": %s is not a number" % (where, key, shown(as_json(v))))


def label_of(s):
    col = s.column
    inp = s.text("input")
    if col and not col.isdigit():
        return col
    if inp:
        return os.path.basename(inp)
    return os.path.basename(s.path)


def value_unit(s, opts):
    unit = getattr(opts, "unit", None) or s.unit or "unit"
    return unit_of(unit, TYPES[s.type][1])


def octave_text(s):
    o = s.number("octave")
    return "1/%d octave" % o if o is not None else "frequencies listed"


def tolerance_text(s):
    up, down = s.number("srs_tol_up_db"), s.number("srs_tol_down_db")
    return "±%g dB" % up if up == down else "+%g/−%g dB" % (up, down)


def figures(s, opts):
    """spectrel's figures of the channel's SRS, as (name, value) rows of
    the page's table."""
    unit = value_unit(s, opts)
    f = s.freq
    rows = [("type", "%s (%s)" % (TYPES[s.type][0], s.type)),
            ("Q", "%g (damping %.3g %% of critical)" % (s.number("q"), 50.0 / s.number("q"))),
            ("natural frequencies", "%d, %s, %s to %s Hz" % (len(f), octave_text(s), freq_text(f[0]),
                                                            freq_text(f[-1]))),
            ("highest (maximax)", "%s %s at %s Hz" % (sig4(s.number("highest")), unit,
                                                      freq_text(s.number("highest_frequency"))))]
    pos = int(np.argmax(s.columns["positive"]))
    neg = int(np.argmin(s.columns["negative"]))
    rows.append(("largest positive", "%s %s at %s Hz" % (sig4(s.columns["positive"][pos]), unit, freq_text(f[pos]))))
    rows.append(("largest negative", "%s %s at %s Hz" % (sig4(s.columns["negative"][neg]), unit, freq_text(f[neg]))))
    if s.judged:
        rows.append(("required spectrum", "%s, tolerance %s, judged on %s" % (
            os.path.basename(s.text("srs_profile")), tolerance_text(s),
            "each polarity" if s.text("srs_judged") == "positive,negative" else "the maximax")))
        worst = s.number("worst_db")
        rows.append(("verdict", verdict_text(s) if s.number("frequencies_judged") == 0 else
                     "%s: %d of %d frequencies outside%s" % (
                         s.text("verdict"), s.number("outside"), s.number("frequencies_judged"),
                         "" if worst is None else ", worst %s dB at %s Hz" % (
                             fmt_db(worst), freq_text(s.number("worst_frequency"))))))
        for lo, hi, db, *rest in s.failing():
            rows.append(("outside", "%s to %s Hz, worst %s dB" % (freq_text(lo), freq_text(hi), fmt_db(db))))
    return rows


def verdict_text(s):
    if s.number("frequencies_judged") == 0:
        return "%s: no natural frequency within the required spectrum's band" % s.text("verdict")
    worst = s.number("worst_db")
    return "%s: %d of %d frequencies outside %s%s" % (
        s.text("verdict"), s.number("outside"), s.number("frequencies_judged"), tolerance_text(s).replace("−", "-"),
        "" if worst is None else ", worst %s dB at %s Hz" % (fmt_db(worst), freq_text(s.number("worst_frequency"))))


def printed(s, label, opts):
    """The console's lines of a channel's SRS."""
    f = s.freq
    out = ["%s: %s, Q %g, %s: highest %s %s at %s Hz (%d frequencies, %s to %s Hz)" % (
        label, s.type, s.number("q"), octave_text(s), sig4(s.number("highest")), value_unit(s, opts),
        freq_text(s.number("highest_frequency")), len(f), freq_text(f[0]), freq_text(f[-1]))]
    if s.judged:
        out.append("%s: required spectrum %s: %s" % (label, s.text("srs_profile"), verdict_text(s)))
        ranges = s.failing()
        if ranges:
            out.append("%s: %d frequency range%s outside: %s" % (
                label, len(ranges), "" if len(ranges) == 1 else "s",
                ", ".join("%s to %s Hz (%s dB)" % (freq_text(a), freq_text(b), fmt_db(d)) for a, b, d, *_ in ranges)))
    return out


def settings_of(s, label):
    words = [os.path.basename(s.text("input") or s.path)]
    if s.number("sample_rate") is not None:
        words.append("%s samples/s" % fmt_rate(s.number("sample_rate")))
    words.append("%s, Q %g, %s" % (TYPES[s.type][0], s.number("q"), octave_text(s)))
    start = s.text("start")
    if start is not None:
        words.append({"rest": "from rest", "shift": "first value taken off",
                      "mean": "pre-trigger mean taken off"}[start])
    # The file's name, unless it is a run's of psdplot's own (in a folder
    # removed afterwards).
    if s.name == s.path:
        words.append(os.path.basename(s.path))
    return "%s: %s" % (label, "; ".join(words))


def band(s, opts):
    f = s.freq
    m = np.ones(len(f), dtype=bool)
    if getattr(opts, "fmin", None) is not None:
        m &= f >= opts.fmin
    if getattr(opts, "fmax", None) is not None:
        m &= f <= opts.fmax
    return m


def log_axes(ax, fontsize):
    from matplotlib.ticker import LogLocator, NullFormatter
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.xaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.tick_params(labelsize=fontsize)


def y_labels(ax, fontsize):
    """Labels at 2 and 5 of each decade too, where the axis spans less than
    two decades (a half-sine's SRS spans about one)."""
    lo, hi = ax.get_ylim()
    if hi / lo < 100:
        from matplotlib.ticker import FuncFormatter, LogLocator
        ax.yaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
        ax.yaxis.set_minor_formatter(FuncFormatter(lambda v, _: "%g" % v))
        ax.tick_params(axis="y", which="minor", labelsize=fontsize - 1)


def draw_srs(fig, rect, s, label, opts, fontsize=8, color=MAXIMAX):
    """The SRS log-log: maximax, positive, the negative peak's size, primary
    and residual, the required spectrum with its tolerance and abort
    lines."""
    ax = fig.add_axes(rect)
    unit = value_unit(s, opts)
    m = band(s, opts)
    f = s.freq[m]
    c = {k: v[m] for k, v in s.columns.items()}
    positive = lambda y: np.where(y > 0, y, np.nan)
    ax.plot(f, positive(c["maximax"]), color=color, lw=2.6, alpha=0.55, label="%s maximax" % label, gid="maximax")
    ax.plot(f, positive(c["positive"]), color=POSITIVE, lw=0.9, label="positive peak", gid="positive")
    ax.plot(f, positive(-c["negative"]), color=NEGATIVE, lw=0.9, label="negative peak (its size)", gid="negative")
    ax.plot(f, positive(c["primary_max"]), color=PRIMARY, lw=0.7, alpha=0.9, label="primary (during the record)",
            gid="primary")
    ax.plot(f, positive(c["residual_max"]), color=RESIDUAL, lw=0.7, alpha=0.9, label="residual (after it)",
            gid="residual")
    hf, hv = s.number("highest_frequency"), s.number("highest")
    if hv > 0 and (not len(f) or f[0] <= hf <= f[-1]):
        ax.plot([hf], [hv], marker="v", color=color, ms=6, ls="none")
        ax.annotate("highest %s %s at %s Hz" % (sig4(hv), unit, freq_text(hf)), (hf, hv), xytext=(6, 6),
                    textcoords="offset points", fontsize=fontsize - 1, color=color)
    levels = []
    if s.judged:
        bf, bl = s.breakpoints()
        up, down = s.number("srs_tol_up_db"), s.number("srs_tol_down_db")
        # Amplitudes: a dB is 20 log10 of a ratio.
        ax.plot(bf, bl, color="black", lw=1.4, label="required spectrum", gid="profile")
        ax.plot(bf, bl * 10 ** (up / 20), color="black", lw=0.8, ls=":", label="tolerance " + tolerance_text(s),
                gid="tolerance_up")
        ax.plot(bf, bl * 10 ** (-down / 20), color="black", lw=0.8, ls=":", gid="tolerance_down")
        levels += [bl.min() * 10 ** (-down / 20), bl.max() * 10 ** (up / 20)]
        # spectrel's failing ranges, shaded pale grey beneath the curves.
        for k, (lo_f, hi_f, *_) in enumerate(s.failing()):
            ax.axvspan(lo_f / 1.02, hi_f * 1.02, color="#d9d9d9", alpha=0.6, lw=0, zorder=0,
                       label="outside the tolerance (spectrel's ranges)" if k == 0 else None, gid="failing")
        if getattr(opts, "abort", None):
            a = opts.abort
            ax.plot(bf, bl * 10 ** (a / 20), color=ABORT, lw=0.8, ls="--", label="abort ±%g dB" % a, gid="abort_up")
            ax.plot(bf, bl * 10 ** (-a / 20), color=ABORT, lw=0.8, ls="--", gid="abort_down")
            levels += [bl.min() * 10 ** (-a / 20), bl.max() * 10 ** (a / 20)]
    log_axes(ax, fontsize)
    data = np.concatenate([c["maximax"], -c["negative"], c["positive"], c["primary_max"], c["residual_max"]])
    data = data[np.isfinite(data) & (data > 0)]
    top = float(data.max()) if len(data) else 1.0
    hi = max([top] + levels)
    # A residual that dies away at high frequencies is shown down to 1e-3
    # of the highest value, not to its last decimal; the limits whole.
    lo = min([max(float(data.min()), top * 1e-3)] + levels) if len(data) else top * 1e-3
    ax.set_ylim(lo / 2, hi * 3)
    y_labels(ax, fontsize)
    if len(f):
        ax.set_xlim(f[0] / 1.05, f[-1] * 1.05)
    ax.grid(True, which="major", lw=0.3, alpha=0.5)
    ax.grid(True, which="minor", axis="x", lw=0.2, alpha=0.3)
    ax.set_xlabel("natural frequency (Hz)", fontsize=fontsize)
    ax.set_ylabel("%s (%s)" % (TYPES[s.type][0], unit), fontsize=fontsize)
    xs, ys = [], []
    for line in ax.get_lines():
        x, y = np.asarray(line.get_xdata(), float), np.asarray(line.get_ydata(), float)
        keep = np.isfinite(y) & (y > 0)
        xs.append(x[keep])
        ys.append(y[keep])
    ax.legend(fontsize=fontsize - 1, loc=emptiest_corner(np.concatenate(xs), np.concatenate(ys), ax.get_xlim(),
                                                          ax.get_ylim()))
    return ax


def nice(lo, hi):
    """The values 1, 2 and 5 times a power of ten from lo to hi."""
    out = []
    for e in range(int(math.floor(math.log10(lo))) - 1, int(math.ceil(math.log10(hi))) + 1):
        for m in (1, 2, 5):
            v = m * 10.0 ** e
            if lo <= v <= hi:
                out.append(v)
    return out


def decade(v):
    """Whether v is a power of ten: the diagonals labelled (1, 2 and 5 are
    drawn, a label on each would crowd the edges)."""
    return abs(math.log10(v) - round(math.log10(v))) < 1e-9


def pseudo_velocity(s):
    """The maximax pseudo-velocity (f, PV) where spectrel's type gives it
    exactly, else None."""
    conv = TYPES[s.type][2]
    if conv is None:
        return None
    return s.freq, conv(s.freq, s.columns["maximax"])


def draw_four_coordinate(fig, rect, s, label, opts, fontsize=8, color=MAXIMAX):
    """The pseudo-velocity on four-coordinate paper: log PV against log f,
    the decades of both the same length so that the diagonals of constant
    relative displacement (PV = 2 pi f D, rising) and constant
    pseudo-acceleration (PV = A / (2 pi f), falling) run at 45 degrees.
    Returns the axes, or None when the type gives no pseudo-velocity
    exactly."""
    got = pseudo_velocity(s)
    if got is None:
        return None
    ax = fig.add_axes(rect)
    unit = getattr(opts, "unit", None) or s.unit or "unit"
    v_unit, d_unit = unit_of(unit, 1), unit_of(unit, 2)
    m = band(s, opts)
    f, pv = got[0][m], got[1][m]
    ok = pv > 0
    conv = TYPES[s.type][2]
    ax.plot(f[ok], pv[ok], color=color, lw=1.6, label="%s pseudo-velocity (maximax)" % label, gid="pv")
    if s.judged:
        bf, bl = s.breakpoints()
        up, down = s.number("srs_tol_up_db"), s.number("srs_tol_down_db")
        bp = conv(bf, bl)
        ax.plot(bf, bp, color="black", lw=1.2, label="required spectrum", gid="pv_profile")
        ax.plot(bf, bp * 10 ** (up / 20), color="black", lw=0.8, ls=":", label="tolerance " + tolerance_text(s),
                gid="pv_tolerance_up")
        ax.plot(bf, bp * 10 ** (-down / 20), color="black", lw=0.8, ls=":", gid="pv_tolerance_down")
    log_axes(ax, fontsize)
    f0, f1 = (float(f[0]) / 1.25, float(f[-1]) * 1.25) if len(f) else (1.0, 10.0)
    vals = pv[ok]
    if s.judged:
        vals = np.concatenate([vals, bp * 10 ** (-down / 20), bp * 10 ** (up / 20)])
    v0, v1 = (float(vals.min()) / 2, float(vals.max()) * 2) if len(vals) else (1e-3, 1.0)
    # Decades of the same length on both axes: widen the narrower span.
    box = ax.get_position()
    w_in, h_in = box.width * fig.get_figwidth(), box.height * fig.get_figheight()
    xdec, ydec = math.log10(f1 / f0), math.log10(v1 / v0)
    if ydec < xdec * h_in / w_in:
        grow = (xdec * h_in / w_in - ydec) / 2
        v0, v1 = v0 / 10 ** grow, v1 * 10 ** grow
    else:
        grow = (ydec * w_in / h_in - xdec) / 2
        f0, f1 = f0 / 10 ** grow, f1 * 10 ** grow
    ax.set_xlim(f0, f1)
    ax.set_ylim(v0, v1)
    ax.grid(True, which="major", lw=0.4, alpha=0.6)
    ax.grid(True, which="minor", axis="x", lw=0.2, alpha=0.3)
    # The diagonals: D from the smallest to the largest the box crosses.
    two_pi = 2 * math.pi
    x = np.array([f0, f1])
    for d in nice(v0 / (two_pi * f1), v1 / (two_pi * f0)):
        ax.plot(x, two_pi * x * d, color=GRID, lw=0.5, gid="displacement %r" % d, zorder=0.5)
        # Labelled where it leaves the box, at the top or the right.
        fx = min(f1 / 1.02, v1 / 1.02 / (two_pi * d))
        if decade(d) and fx > f0 * 1.1:
            ax.text(fx, two_pi * fx * d, "%g %s" % (d, d_unit), fontsize=fontsize - 2.5, color="#555555",
                    rotation=45, rotation_mode="anchor", ha="right", va="bottom", clip_on=True)
    for a in nice(v0 * two_pi * f0, v1 * two_pi * f1):
        ax.plot(x, a / (two_pi * x), color=GRID, lw=0.5, ls=(0, (6, 2)), gid="acceleration %r" % a, zorder=0.5)
        fx = max(f0 * 1.02, a / (two_pi * v1 / 1.02))
        if decade(a) and fx < f1 / 1.1:
            ax.text(fx, a / (two_pi * fx), "%g %s" % (a, unit), fontsize=fontsize - 2.5, color="#555555",
                    rotation=-45, rotation_mode="anchor", ha="left", va="bottom", clip_on=True)
    ax.plot([], [], color=GRID, lw=0.5, label="constant relative displacement (%s), rising" % d_unit)
    ax.plot([], [], color=GRID, lw=0.5, ls=(0, (6, 2)),
            label="constant pseudo-acceleration (%s), falling" % unit)
    ax.set_xlabel("natural frequency (Hz)", fontsize=fontsize)
    ax.set_ylabel("pseudo-velocity (%s)" % v_unit, fontsize=fontsize)
    how = {"pseudo-velocity": "", "pseudo-acceleration": " = pseudo-acceleration / (2πf)",
           "relative-displacement": " = 2πf × relative displacement"}[s.type]
    ax.set_title("pseudo-velocity%s\non four-coordinate paper" % how, fontsize=fontsize)
    xs, ys = [f[ok]], [pv[ok]]
    if s.judged:
        xs.append(bf)
        ys.append(bp * 10 ** (up / 20))
    ax.legend(fontsize=fontsize - 1.5, loc=emptiest_corner(np.concatenate(xs), np.concatenate(ys), (f0, f1), (v0, v1)))
    return ax


def emptiest_corner(x, y, xlim, ylim):
    """The corner of log axes the curve (x, y) comes least near, for the
    legend: the diagonals fill every corner, so matplotlib's "best" finds
    none."""
    if not len(x):
        return "lower left"
    inside = (x >= xlim[0]) & (x <= xlim[1]) & (y >= ylim[0]) & (y <= ylim[1])
    x, y = x[inside], y[inside]
    if not len(x):
        return "lower left"
    u = (np.log10(x) - math.log10(xlim[0])) / math.log10(xlim[1] / xlim[0])
    v = (np.log10(y) - math.log10(ylim[0])) / math.log10(ylim[1] / ylim[0])
    corners = {"lower left": (0, 0), "lower right": (1, 0), "upper left": (0, 1), "upper right": (1, 1)}
    return max(corners, key=lambda c: float(np.min(np.hypot(u - corners[c][0], v - corners[c][1]))))


def no_four_coordinate(fig, x, y, s, fontsize=8, width=100):
    """Where the type gives no pseudo-velocity exactly: why, in words."""
    lines = textwrap.wrap("No four-coordinate paper for this spectrum: " + NOT_EXACT[s.type], width)
    for k, line in enumerate(lines):
        fig.text(x, y - k * 0.015, line, fontsize=fontsize, va="top", gid="no-four-coordinate" if k == 0 else None)
    return y - len(lines) * 0.016


def picture(fig, s, label, opts, title=None):
    """One SRS as a picture (-o): its spectrum and, beside it, its
    four-coordinate paper or why there is none."""
    fig.suptitle(title or "Shock response spectrum of %s" % (label[:-4] if label.endswith(" SRS") else label),
                 fontsize=11)
    if s.judged:
        fig.text(0.5, 0.92, verdict_text(s), ha="center", fontsize=9, weight="bold",
                 color={"PASS": "#1a7f37", "FAIL": "#b42318"}[s.text("verdict")])
    draw_srs(fig, [0.07, 0.1, 0.48, 0.74], s, label, opts, fontsize=8)
    if draw_four_coordinate(fig, [0.63, 0.1, 0.34, 0.74], s, label, opts, fontsize=8) is None:
        no_four_coordinate(fig, 0.63, 0.8, s, fontsize=8, width=48)


def page(fig, s, label, opts, records, labels, number, total, page_no, pages):
    """A channel's SRS page of the report: the test's identity and the
    signature block (layout.frame), the verdict, the SRS, the
    pseudo-velocity on four-coordinate paper, spectrel's figures."""
    from .layout import VERDICT_COLORS, block_height, frame, text_lines
    top = frame(fig, records, labels, opts, page_no, pages)
    fig.text(0.5, top - 0.004, "%s: shock response spectrum  (SRS %d of %d)" % (label, number, total), ha="center",
             fontsize=11, weight="bold", va="top")
    y = top - 0.026
    if s.judged:
        fig.text(0.5, y, verdict_text(s), ha="center", fontsize=9, va="top", weight="bold",
                 color=VERDICT_COLORS[s.text("verdict")])
        y -= 0.018
    rows = [list(r) for r in figures(s, opts)]
    settings = textwrap.wrap(settings_of(s, label), 130, subsequent_indent="    ")
    table_h = block_height(len(rows), 7.5)
    bottom = 0.08 + table_h + 0.045 + len(settings) * 0.013
    span = y - 0.03 - bottom
    if pseudo_velocity(s) is not None:
        srs_h = span * 0.46
        draw_srs(fig, [0.11, y - 0.01 - srs_h, 0.8, srs_h], s, label, opts)
        four_top = y - 0.01 - srs_h - 0.085
        draw_four_coordinate(fig, [0.22, bottom, 0.58, four_top - bottom], s, label, opts)
    else:
        # The SRS takes the page; why there is no four-coordinate paper
        # beneath it.
        why = textwrap.wrap("No four-coordinate paper for this spectrum: " + NOT_EXACT[s.type], 110)
        srs_h = span - 0.05 - len(why) * 0.015
        draw_srs(fig, [0.11, y - 0.01 - srs_h, 0.8, srs_h], s, label, opts)
        no_four_coordinate(fig, 0.11, bottom + len(why) * 0.015 + 0.005, s, fontsize=8, width=110)
    yy = bottom - 0.045
    fig.text(0.07, yy, "spectrel's figures of the SRS", fontsize=9, weight="bold", va="top")
    width = max(len(r[0]) for r in rows)
    block = "\n".join("%s  %s" % (k.rjust(width), v) for k, v in rows)
    fig.text(0.07, yy - 0.016, block, family="monospace", fontsize=7.5, va="top", linespacing=1.25, gid="srs-table")
    yy -= 0.016 + table_h + 0.008
    text_lines(fig, 0.07, yy, settings, fontsize=7, step=0.013)


def summary_rows(shocks, labels, opts):
    """The summary page's rows of the SRS, one per channel."""
    out = []
    for s, l in zip(shocks, labels):
        out.append([l, s.type, "%g" % s.number("q"), octave_text(s), "%d" % len(s.freq),
                    "%s %s" % (sig4(s.number("highest")), value_unit(s, opts)), freq_text(s.number("highest_frequency")),
                    "%d of %d" % (s.number("outside"), s.number("frequencies_judged")) if s.judged else "-",
                    fmt_db(s.number("worst_db")) if s.judged and s.number("worst_db") is not None else "-",
                    freq_text(s.number("worst_frequency")) if s.judged and s.number("worst_frequency") is not None
                    else "-",
                    s.text("verdict", "-")])
    return out


SUMMARY_HEAD = ["channel", "type", "Q", "spacing", "freqs", "highest", "at Hz", "outside", "worst dB", "at Hz",
                "verdict"]


def summary_block(fig, y, shocks, labels, opts):
    """The summary page's SRS table, failing ranges and settings; returns
    the y beneath."""
    from .layout import block_height, table, text_lines
    fig.text(0.07, y, "Shock response spectra", fontsize=9, weight="bold", va="top")
    rows = summary_rows(shocks, labels, opts)
    h = block_height(len(rows), 7)
    table(fig, [0.03, y - 0.015 - h, 0.94, h], SUMMARY_HEAD, rows, fontsize=7)
    y = y - 0.03 - h
    lines = []
    for s, l in zip(shocks, labels):
        ranges = s.failing()
        if ranges:
            lines += textwrap.wrap("%s outside: %s" % (l, ", ".join(
                "%s–%s Hz (%s dB)" % (freq_text(a), freq_text(b), fmt_db(d)) for a, b, d, *_ in ranges)), 130,
                subsequent_indent="    ")
    for s, l in zip(shocks, labels):
        lines += textwrap.wrap(settings_of(s, l), 135, subsequent_indent="    ")
    return text_lines(fig, 0.07, y, lines, fontsize=7, step=0.013) - 0.01


def draw_all(fig, rect, shocks, labels, opts):
    """Every channel's maximax together (the summary page of a report of
    SRS alone), a colour per channel."""
    ax = fig.add_axes(rect)
    for k, (s, l) in enumerate(zip(shocks, labels)):
        m = band(s, opts)
        y = s.columns["maximax"][m]
        ax.plot(s.freq[m][y > 0], y[y > 0], color=COLORS[k % len(COLORS)], lw=1.0,
                label="%s %s (%s)" % (l, TYPES[s.type][0], value_unit(s, opts)))
    drawn = set()
    for s in shocks:
        if not s.judged:
            continue
        bf, bl = s.breakpoints()
        up, down = s.number("srs_tol_up_db"), s.number("srs_tol_down_db")
        key = (tuple(bf), tuple(bl), up, down)
        if key in drawn:
            continue
        drawn.add(key)
        ax.plot(bf, bl, color="black", lw=1.2, label="required spectrum %s" % os.path.basename(s.text("srs_profile")))
        ax.plot(bf, bl * 10 ** (up / 20), color="black", lw=0.8, ls=":", label="tolerance " + tolerance_text(s))
        ax.plot(bf, bl * 10 ** (-down / 20), color="black", lw=0.8, ls=":")
    log_axes(ax, 8)
    y_labels(ax, 8)
    ax.grid(True, which="major", lw=0.3, alpha=0.5)
    ax.set_xlabel("natural frequency (Hz)", fontsize=8)
    units = sorted(set(value_unit(s, opts) for s in shocks))
    ax.set_ylabel("maximax (%s)" % units[0] if len(units) == 1 else "maximax", fontsize=8)
    ax.legend(fontsize=7, loc="lower right")
    return ax


def split(records):
    """The records read, apart: (the PSD and cross-spectrum files', the
    SRS files')."""
    return [r for r in records if not getattr(r, "srs", False)], [r for r in records if getattr(r, "srs", False)]
