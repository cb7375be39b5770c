"""Reading spectrel's files: the classic two-column PSD file, the csv file,
and the JSON objects of a run (--json), each naming the PSD file written.

A csv file holds the run's settings and its report as "# key: value" lines
(repeated keys, such as peak or failing, in the order written), a header row
and one row per line: frequency, psd, dof, lower, upper and, when spectrel
judged the PSD against a profile, the profile's level at the line (empty
outside the profile's band).  The head is checked (heads.py) as it is read,
and the lines against it: their count against n and the convention, their
frequencies against df; a file whose last line has no end was cut short.
"""

import io
import json
import math
import os

import numpy as np

from . import InputError
from .srs_page import is_srs, read_srs, srs_of
from .heads import CROSS_HEAD, LARGEST, Num, as_json, check_object, checked_head, json_name, shown

CSV_COLUMNS = ["frequency", "psd", "dof", "lower", "upper"]
# Columns spectrel may write after those: the profile's level at the line
# (--profile) and the largest single segment's PSD (--max-hold), in any order.
EXTRA_COLUMNS = ("profile", "max_hold")
# The cross-spectrum file's first columns; any after them (the random errors
# of the coherence and of |H|, ...) are read by their names.
CROSS_COLUMNS = ["frequency", "csd_mag", "csd_phase", "coherence", "h1_mag", "h1_phase", "h2_mag", "h2_phase"]


def empty_as_nan(body):
    """A csv body with its empty fields (a value spectrel has none for)
    written nan, for numpy to read."""
    lines = body.split(b"\n")
    out = []
    for line in lines:
        cells = line.split(b",")
        if len(cells) > 1:
            line = b",".join(c if c.strip() else b"nan" for c in cells)
        out.append(line)
    return b"\n".join(out)


class Record:
    """One PSD file as read: its lines and what spectrel wrote about them."""

    def __init__(self, path, name=None):
        self.path = path
        self.name = name or path   # the file's name in messages
        self.csv = False
        self.head = {}          # key -> list of values as written
        self.fig = {}           # key -> its value, checked (heads.checked_head)
        self.freq = None
        self.psd = None
        self.lower = None
        self.upper = None
        self.profile_level = None
        self.json = None        # the JSON file that named it, if one did
        self.motion = {}        # integrals (1, 2) -> the record of spectrel's --integrate PSD
        self.max_hold = None    # each line's largest single-segment PSD (--max-hold)
        self.cross = False      # a cross-spectrum file (CrossRecord)
        self.spelled_as = None

    def set_head(self, head, spelled=None):
        """The head, checked before anything reads it; spelled(key, text):
        a value as its file writes it, for messages (default: a csv
        file's "# key: value")."""
        self.spelled_as = spelled or (lambda key, text: "'# %s: %s'" % (key, shown(text)))
        self.fig = checked_head(head, self.name, self.spelled_as)
        self.head = head

    def spelled(self, key):
        return self.spelled_as(key, self.head[key][0])

    @property
    def integrals(self):
        """0, or 1 or 2 for spectrel's PSD of the record's integral."""
        return self.fig.get("integrate", 0)

    # Values of the head, as checked.
    def text(self, key, default=None):
        v = self.fig.get(key)
        return default if v is None else v

    def number(self, key, default=None):
        """The number written (None for spectrel's null), default when
        none is."""
        return self.fig[key] if key in self.fig else default

    def rows(self, key, width):
        """The key's values (a key written once: its one value), each a
        tuple of width numbers."""
        v = self.fig.get(key, [])
        return [t for t in ([v] if isinstance(v, tuple) else v) if len(t) == width]

    @property
    def df(self):
        return self.number("df", float(self.freq[1] - self.freq[0]))

    @property
    def judged(self):
        return "verdict" in self.fig

    @property
    def unit(self):
        return self.fig.get("unit")

    @property
    def column(self):
        return self.text("column")

    def overall_rms(self):
        """spectrel's figure, from the csv head (None where it wrote null:
        no line in an integral's band); of a classic file, the same sum of
        its lines above DC."""
        if "rms" in self.fig:
            return self.number("rms")
        return math.sqrt(self.df * float(np.sum(self.psd[1:])))


def read_bytes(path, what):
    """The file's bytes; a file that cannot be read is one line of error."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        raise InputError("cannot read %s '%s': no such file" % (what, path))
    except IsADirectoryError:
        raise InputError("cannot read %s '%s': it is a directory" % (what, path))
    except PermissionError:
        raise InputError("cannot read %s '%s': permission denied" % (what, path))
    except OSError as e:
        raise InputError("cannot read %s '%s': %s" % (what, path, e.strerror or e))


def read_text(path, what):
    """The file as UTF-8 text, read as read_bytes reads it."""
    try:
        return read_bytes(path, what).decode("utf-8", errors="strict")
    except UnicodeDecodeError:
        raise InputError("%s '%s' is not a text file" % (what, path))


def read_psd(path, data=None, name=None, what="PSD file"):
    """The record of a PSD file, told csv or classic by its content: a csv
    file's first line that is neither a comment nor blank is its header.
    name: the file's name in messages (default: path)."""
    if data is None:
        data = read_bytes(path, what)
    r = Record(path, name)
    name = r.name
    # spectrel ends every line it writes: a file whose last line has no end
    # was cut while it was written or copied.
    if data.strip() and not data.endswith(b"\n"):
        tail = data[data.rfind(b"\n") + 1:].decode("utf-8", "replace")
        raise InputError("%s: the last line ('%s') has no line end: the file is cut short" % (name, shown(tail, 40)))
    head = {}
    at = 0
    header = None
    while at < len(data):
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end
        raw = data[at:end]
        try:
            line = raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            raise InputError("PSD file '%s' is not a text file" % name)
        if line.startswith("# "):
            key, sep, value = line[2:].partition(": ")
            head.setdefault(key, []).append(value if sep else "")
        elif line.strip() and not line.startswith("#"):
            fields = line.strip().split(",")
            if fields[:5] == CSV_COLUMNS or fields[:len(CROSS_COLUMNS)] == CROSS_COLUMNS:
                header = fields
                at = end + 1
            break
        at = end + 1
    if header is not None and header[:len(CROSS_COLUMNS)] == CROSS_COLUMNS:
        return read_cross(path, r, head, header, data[at:])
    if header is not None:
        extra = header[5:]
        if any(c not in EXTRA_COLUMNS for c in extra) or len(set(extra)) != len(extra):
            raise InputError("%s: the header row is not %s followed by any of %s"
                             % (name, ",".join(CSV_COLUMNS), ", ".join(EXTRA_COLUMNS)))
        r.csv = True
        r.set_head(head)
        body = data[at:]
        del data
        if "profile" in extra:
            # An empty profile field lies outside the profile's band.
            body = empty_as_nan(body)
        table = load(name, body, ",", len(header))
        r.freq, r.psd, r.lower, r.upper = table[:, 0], table[:, 1], table[:, 3], table[:, 4]
        if "profile" in extra:
            r.profile_level = table[:, header.index("profile")]
        if "max_hold" in extra:
            r.max_hold = table[:, header.index("max_hold")]
            if not np.all(np.isfinite(r.max_hold)) or np.any(r.max_hold < 0):
                raise InputError("%s: a max_hold value is negative or not a finite number" % name)
    else:
        table = load(name, data, None, 2)
        r.freq, r.psd = table[:, 0], table[:, 1]
    check(r)
    return r


def load(name, body, delimiter, width):
    if not any(line.strip() and not line.lstrip().startswith(b"#") for line in body.split(b"\n", 50)[:50]) and \
            not body.replace(b"#", b"").strip():
        raise InputError("%s: the file holds no lines" % name)
    try:
        data = np.loadtxt(io.BytesIO(body), delimiter=delimiter, comments="#", ndmin=2, dtype=float)
    except (ValueError, UnicodeDecodeError) as e:
        raise InputError("%s: not a PSD file of spectrel's: %s" % (name, str(e).splitlines()[0]))
    if data.shape[0] == 0:
        raise InputError("%s: the file holds no lines" % name)
    if data.shape[1] != width:
        raise InputError("%s: expected %d columns, found %d" % (name, width, data.shape[1]))
    return data


def check(r):
    f, p = r.freq, r.psd
    if len(f) < 2:
        raise InputError("%s: a PSD needs at least two lines" % r.name)
    if not np.all(np.isfinite(f)) or not np.all(np.isfinite(p)):
        raise InputError("%s: a value is not a finite number" % r.name)
    # A classic file writes 5 digits: neighbouring lines of a fine step may
    # show the same frequency; they never go down.
    steps = np.diff(f)
    if np.any(steps < 0) or (r.csv and np.any(steps <= 0)) or f[-1] <= f[0]:
        raise InputError("%s: the frequencies do not increase" % r.name)
    top = float(np.max(np.abs(p)))
    if top > LARGEST or float(f[-1]) > LARGEST:
        raise InputError("%s: values up to %.3g are too large to draw (at most %g)" % (r.name, top, LARGEST))
    if np.any(p < 0):
        raise InputError("%s: a PSD value is negative" % r.name)
    check_lines(r)


def check_lines(r):
    """The lines against the head's figures: n/2 lines of the classic
    convention (n/2 + 1 of the standard, to Nyquist), line k at k df.  A
    file cut at a line's end is found here, where its end alone shows
    nothing."""
    n, df = r.number("n"), r.number("df")
    spelled = r.spelled
    if n is not None:
        standard = r.text("convention") == "standard"
        want = n // 2 + 1 if standard else n // 2
        if len(r.freq) != want:
            raise InputError("%s: %d lines where %s (%s convention) makes %d: %s"
                            % (r.name, len(r.freq), spelled("n"), "standard" if standard else "classic", want,
                               "the file is cut short" if len(r.freq) < want else "lines of another PSD follow"))
    if df is not None:
        # A classic file's 5 digits are within 5e-5 of the line's frequency.
        tol = 1e-9 if r.csv else 1e-4
        k = np.arange(len(r.freq))
        off = np.abs(r.freq - k * df) > tol * np.maximum(k, 1) * df
        if off.any():
            j = int(np.argmax(off))
            raise InputError("%s: line %d is at %.10g Hz, where %s puts it at %.10g Hz: not the lines of this head"
                            % (r.name, j + 1, r.freq[j], spelled("df"), j * df))


def read_fields(path):
    """Test details from a file of "key: value" lines ('#' lines skipped)."""
    out = []
    for n, line in enumerate(read_text(path, "fields file").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        key, sep, value = line.partition(":")
        if not sep or not key.strip():
            raise InputError("%s, line %d: expected 'key: value', not %r" % (path, n, line.strip()))
        out.append((key.strip(), value.strip()))
    return out


def label_of(r):
    """A record's name on the page: its column's name when spectrel read
    one of several (or a named one), else the input's name."""
    col = r.column
    inp = r.text("input")
    if col and not col.isdigit():
        return col
    if inp:
        return os.path.basename(inp)
    return os.path.basename(r.path)


# The JSON's figures under the csv head's names: key -> head key.
JSON_HEAD = {
    "samples": "samples", "sample_rate": "sample_rate", "n": "n", "df": "df", "window": "window",
    "mean_removal": "mean_removal", "convention": "convention", "averages": "averages", "dof": "dof",
    "confidence": "confidence", "rms": "rms", "gain": "gain", "integrate": "integrate",
    "rms_all_lines": "rms_all_lines", "octave": "octave", "peak_threshold_db": "peak_threshold_db",
    "peak_to_peak": "peak_to_peak",
}
JSON_PROFILE = {
    "lines": "lines", "outside": "outside", "worst_db": "worst_db", "worst_frequency": "worst_frequency",
    "rms": "band_rms", "profile_rms": "profile_rms", "rms_error_pct": "rms_error_pct",
    "tol_up_db": "tol_up_db", "tol_down_db": "tol_down_db", "rms_tol_pct": "rms_tol_pct",
}


def is_json(data):
    return data.lstrip()[:1] == b"{"


def written(v):
    """A value of the JSON as the csv head writes it: numbers as spectrel
    wrote them (kept as their text when read), words bare, null as null."""
    if v is None:
        return "null"
    if v is True or v is False:
        return "true" if v else "false"
    return v if isinstance(v, str) else as_json(v)


def joined(*values):
    return ",".join("nan" if v is None else written(v) for v in values)


def head_of(obj):
    """The csv head spectrel would have written, from its JSON object (its
    structure checked by check_object)."""
    h = {}
    h["input"] = [as_json(obj.get("input"))]
    if "column" in obj:
        h["column"] = [as_json(obj["column"])]
    for k, key in JSON_HEAD.items():
        if k in obj:
            h[key] = [written(obj[k])]
    if obj.get("unit") is not None:
        h["unit"] = [as_json(obj["unit"])]
    if "integral_band" in obj:
        h["integral_band"] = [joined(obj["integral_band"]["low"], obj["integral_band"]["high"])]
    p = obj.get("profile")
    if isinstance(p, dict):
        h["profile"] = [as_json(p["file"])]
        h["profile_breakpoint"] = [joined(*b) for b in p.get("breakpoints", [])]
        h["verdict"] = ["PASS" if p["pass"] else "FAIL"]
        for k, key in JSON_PROFILE.items():
            h[key] = [written(p[k])]
        h["failing"] = [joined(f["low"], f["high"], f["worst_db"], *([f["lines"]] if "lines" in f else []))
                        for f in p.get("failing", [])]
        if "edge_lines" in p:
            h["edge_lines"] = [p["edge_lines"]]
        if "edge_line_count" in p:
            h["edge_line_count"] = [written(p["edge_line_count"])]
        h["edge"] = [joined(e["frequency"], e["db"], e["outside"]) for e in p.get("edges", [])]
    if isinstance(obj.get("max_hold"), dict):
        h["max_hold_peak"] = [joined(obj["max_hold"].get("frequency"), obj["max_hold"].get("psd"))]
    h["band"] = [joined(b["low"], b["high"], b["rms"]) for b in obj.get("bands", [])]
    h["octave_band"] = [joined(b["center"], b["low"], b["high"], b["rms"], b["psd"])
                        for b in obj.get("octave_bands", [])]
    h["peak"] = [joined(q["frequency"], q["psd"], q["prominence_db"]) for q in obj.get("peaks", [])]
    h["note"] = [as_json(n) for n in obj.get("notes", [])]
    return {k: v for k, v in h.items() if v}


# The head's keys as the JSON object spells them.
JSON_SPELLED = dict({key: '"%s"' % k for k, key in JSON_HEAD.items()},
                    **{key: '"profile": "%s"' % k for k, key in JSON_PROFILE.items()},
                    input='"input"', column='"column"', unit='"unit"', integral_band='"integral_band"',
                    profile='"profile": "file"', profile_breakpoint='"profile": "breakpoints"',
                    verdict='"profile": "pass"', failing='"profile": "failing"', band='"bands"',
                    edge_lines='"profile": "edge_lines"', edge_line_count='"profile": "edge_line_count"',
                    edge='"profile": "edges"', max_hold_peak='"max_hold"',
                    octave_band='"octave_bands"', peak='"peaks"', note='"notes"')


def record_of(obj, where, folder, json_file=None, name=None):
    """The record of one JSON object of spectrel's (where: the object's
    place, for messages): its PSD file, named by its "output" from folder
    (the JSON file's own), with the object's figures.  A csv file carries
    its own; they must be the JSON's."""
    check_object(obj, where)
    what = json_name(obj["input"]) if obj.get("input") is not None else "its input"
    if "error" in obj:
        raise InputError("%s: spectrel made no PSD of %s: %s" % (where, what, obj["error"]))
    out = obj.get("output")
    if not isinstance(out, str) or out == "-":
        raise InputError("%s: the PSD of %s went to no file psdplot can read" % (where, what))
    psd = out if os.path.isabs(out) else os.path.join(folder, out)
    r = read_psd(psd, name=name, what="PSD file that %s names" % where)
    if r.cross:
        raise InputError("%s: names the cross-spectrum file %s, not a PSD file" % (where, psd))
    mine = head_of(obj)
    if r.csv:
        # What the JSON tells of the verdict's edge lines and the csv head
        # does not, the page shows too.
        added = {k: v for k, v in mine.items() if k in ("edge_lines", "edge_line_count", "edge")
                 and k not in r.head}
        if added:
            r.set_head(dict(r.head, **added))
        for key in ("rms", "n", "samples"):
            if key in mine and r.head.get(key, [None])[0] != mine[key][0]:
                raise InputError("%s: its %s is %s, the JSON's (%s) %s: not of the same run"
                                % (r.name, key, r.head.get(key, ["none"])[0], where, mine[key][0]))
    else:
        r.set_head(mine, lambda key, text: "%s: %s (%s)" % (JSON_SPELLED.get(key, key), shown(text), where))
        check_lines(r)
    r.json = json_file
    return r


def cross_of(obj, where, folder):
    """The cross-spectrum files a JSON object of spectrel's names ("cross":
    one per pair), each read from folder (the JSON file's own) and checked
    to be of the same run: its head's figures of the pair are the JSON's."""
    pairs = obj.get("cross", [])
    if not isinstance(pairs, list) or not all(isinstance(c, dict) and isinstance(c.get("output"), str)
                                              for c in pairs):
        raise InputError('%s: "cross": %s is not a list of objects, each with its "output"'
                         % (where, shown(as_json(pairs))))
    out = []
    for k, c in enumerate(pairs):
        path = c["output"] if os.path.isabs(c["output"]) else os.path.join(folder, c["output"])
        r = read_psd(path, what='cross-spectrum file that %s ("cross"[%d]) names' % (where, k))
        if not r.cross:
            raise InputError("%s: the file that \"cross\"[%d] names, %s, is not a cross-spectrum file"
                             % (where, k, path))
        for key in ("mean_coherence", "h1_peak", "h1_peak_frequency"):
            if key in c and r.head.get(key, [None])[0] != written(c[key]):
                raise InputError("%s: its %s is %s, the JSON's (%s) %s: not of the same run"
                                 % (r.name, key, r.head.get(key, ["none"])[0], where, written(c[key])))
        out.append(r)
    return out


def read_json(path, data):
    """The records of a file of spectrel's JSON objects (one a line), each
    object's PSD file named from the JSON file's folder."""
    records = []
    for n, line in enumerate(data.split(b"\n"), 1):
        if not line.strip():
            continue
        where = "%s, line %d" % (path, n)
        try:
            obj = json.loads(line.decode("utf-8"), parse_float=Num, parse_int=Num)
        except ValueError:
            raise InputError("%s: not a JSON object of spectrel's" % where)
        # The last line of a run that judged several channels holds its
        # overall verdict, no PSD's figures.
        if isinstance(obj, dict) and "overall" in obj and "input" not in obj:
            continue
        if not isinstance(obj, dict) or "input" not in obj:
            raise InputError("%s: not a JSON object of spectrel's" % where)
        records.append(record_of(obj, where, os.path.dirname(path), json_file=path))
        records += cross_of(obj, where, os.path.dirname(path))
        records += srs_of(obj, where, os.path.dirname(path))
    if not records:
        raise InputError("%s: the file holds no JSON object" % path)
    return records


def read_inputs(path):
    """The records of one file given: a PSD file (classic or csv) or an SRS
    file is one; a file of spectrel's JSON objects one per object (and its
    pairs' and SRS files)."""
    data = read_bytes(path, "PSD file")
    if is_json(data):
        return read_json(path, data)
    if is_srs(data):
        return [read_srs(path, data)]
    return [read_psd(path, data)]


class CrossRecord(Record):
    """A cross-spectrum file of spectrel's (--cross A,B): per line the
    cross-spectral density, the coherence, H1 and H2 from A to B (magnitude,
    phase in degrees) and whatever spectrel wrote after them (the random
    errors of the coherence and of |H|), by their names; its head the run's
    settings and spectrel's figures of the pair (the band, the mean
    coherence, |H1|'s peak and, when written, the natural frequency, Q and
    damping estimated from it)."""

    def __init__(self, path, name=None):
        super().__init__(path, name)
        self.cross = True
        self.columns = {}   # name -> the column's values (NaN where spectrel wrote none)

    def set_head(self, head, spelled=None):
        self.spelled_as = spelled or (lambda key, text: "'# %s: %s'" % (key, shown(text)))
        self.fig = checked_head(head, self.name, self.spelled_as, table=CROSS_HEAD)
        self.head = head

    def column_of(self, key):
        return self.columns.get(key)

    @property
    def column(self):
        return "%s-%s" % (self.text("column_a", "a"), self.text("column_b", "b"))

    def overall_rms(self):
        return None


def read_cross(path, r, head, header, body):
    """The CrossRecord of a cross-spectrum file whose header row is header."""
    c = CrossRecord(path, r.name)
    name = c.name
    if len(set(header)) != len(header) or any(not h for h in header):
        raise InputError("%s: the header row names a column twice or names none" % name)
    c.set_head(head)
    table = load(name, empty_as_nan(body), ",", len(header))
    for k, h in enumerate(header):
        c.columns[h] = table[:, k]
    f = c.columns["frequency"]
    c.freq = f
    c.psd = c.columns["h1_mag"]
    if len(f) < 2:
        raise InputError("%s: a cross-spectrum needs at least two lines" % name)
    if not np.all(np.isfinite(f)) or np.any(np.diff(f) <= 0):
        raise InputError("%s: the frequencies are not finite and rising" % name)
    for h in header[1:]:
        v = c.columns[h]
        if np.any(np.isinf(v)) or np.any(np.abs(v[np.isfinite(v)]) > LARGEST):
            raise InputError("%s: a %s value is not a finite number of at most %g" % (name, h, LARGEST))
        if (h.endswith("_mag") or h.endswith("_error") or h == "coherence") and np.any(v[np.isfinite(v)] < 0):
            raise InputError("%s: a %s value is negative" % (name, h))
    coh = c.columns["coherence"]
    if np.any(coh[np.isfinite(coh)] > 1 + 1e-9):
        raise InputError("%s: a coherence is above 1" % name)
    if not np.any(np.isfinite(c.psd[1:]) & (c.psd[1:] > 0)):
        raise InputError("%s: no line above DC has a transfer function to draw" % name)
    check_lines(c)
    return c


def csv_head_of(obj, ch, unit, psd_unit, program):
    """The head spectrel writes in a channel's csv file (--format csv), in
    its order, from the run's JSON object (obj, its structure checked by
    check_object) and the module's result of the channel (ch): the label
    and number of its column, the record's unit and the PSD's, the
    program's name and version."""
    h = {}

    def put(key, *values):
        h.setdefault(key, []).extend(values)

    def copy(key, k=None):
        if (k or key) in obj:
            put(key, written(obj[k or key]))
    put("input", as_json(obj.get("input")))
    # A record of (time, amplitude) pairs has its amplitudes in column 2.
    put("column", as_json("2" if ch.column == 0 and ch.label == "0" else ch.label))
    for key in ("samples", "sample_rate", "n", "df", "window", "mean_removal", "convention", "averages", "dof",
                "confidence", "rms", "gain", "integrate", "peak_to_peak"):
        copy(key)
    if "integral_band" in obj:
        put("integral_band", joined(obj["integral_band"]["low"], obj["integral_band"]["high"]))
        copy("rms_all_lines")
    s = obj.get("slice")
    if isinstance(s, dict):
        for key in ("start", "end"):
            if s.get(key) is not None:
                put(key, written(s[key]))
    copy("stretches")
    copy("lines_skipped")
    put("unit", "%s (psd in %s)" % (as_json(unit), psd_unit))
    p = obj.get("profile")
    if isinstance(p, dict):
        put("profile", as_json(p["file"]))
        put("profile_breakpoint", *[joined(*b) for b in p.get("breakpoints", [])])
        for key in ("tol_up_db", "tol_down_db", "rms_tol_pct"):
            put(key, written(p[key]))
        put("verdict", "PASS" if p["pass"] else "FAIL")
        for k, key in (("lines", "lines"), ("outside", "outside"), ("worst_db", "worst_db"),
                       ("worst_frequency", "worst_frequency"), ("rms", "band_rms"), ("profile_rms", "profile_rms"),
                       ("rms_error_pct", "rms_error_pct")):
            put(key, written(p[k]))
        put("failing", *[joined(f["low"], f["high"], f["worst_db"]) for f in p.get("failing", [])])
    put("band", *[joined(b["low"], b["high"], b["rms"]) for b in obj.get("bands", [])])
    if "octave" in obj:
        copy("octave")
        put("octave_band", *[joined(b["center"], b["low"], b["high"], b["rms"], b["psd"])
                             for b in obj.get("octave_bands", [])])
    if "peak_threshold_db" in obj:
        copy("peak_threshold_db")
        put("peak", *[joined(q["frequency"], q["psd"], q["prominence_db"]) for q in obj.get("peaks", [])])
    copy("overlap_pct")
    t = obj.get("stationarity")
    if isinstance(t, dict):
        if t.get("pass") is not None:
            low, high = t["bounds"]
            put("stationarity", "%s,%s" % ("pass" if t["pass"] else "fail",
                                            joined(t["statistic"], low, high, t["intervals"], t["alpha"])))
        else:
            put("stationarity", "not_tested,,,,%s" % joined(t["intervals"], t["alpha"]))
    if isinstance(obj.get("max_hold"), dict):
        put("max_hold_peak", joined(obj["max_hold"].get("frequency"), obj["max_hold"].get("psd")))
    put("note", *[as_json(n) for n in obj.get("notes", [])])
    put("program", program)
    return {k: v for k, v in h.items() if v}


def record_of_result(obj, ch, where, path, name, unit, psd_unit, program):
    """The record of one JSON object of a run of spectrel's made in
    psdplot's process (the module's): what spectrel's csv file of it would
    hold, its lines the result's arrays (ch, the channel's), its head
    csv_head_of's, checked as the csv file's would be (path: the file the
    JSON names, which is not written)."""
    check_object(obj, where)
    what = json_name(obj["input"]) if obj.get("input") is not None else "its input"
    if "error" in obj:
        raise InputError("%s: spectrel made no PSD of %s: %s" % (where, what, obj["error"]))
    r = Record(path, name)
    r.csv = True
    head = csv_head_of(obj, ch, unit, psd_unit, program)
    # What the JSON tells of the verdict's edge lines, as for a csv file read.
    head.update({k: v for k, v in head_of(obj).items() if k in ("edge_lines", "edge_line_count", "edge")
                 and k not in head})
    r.set_head(head)
    arrays = [np.array(a, dtype=float) for a in (ch.frequency, ch.psd, ch.lower, ch.upper)]
    r.freq, r.psd, r.lower, r.upper = arrays
    if ch.profile_level is not None:
        r.profile_level = np.array(ch.profile_level, dtype=float)
    if ch.max_hold is not None:
        r.max_hold = np.array(ch.max_hold, dtype=float)
        if not np.all(np.isfinite(r.max_hold)) or np.any(r.max_hold < 0):
            raise InputError("%s: a max_hold value is negative or not a finite number" % r.name)
    check(r)
    return r
