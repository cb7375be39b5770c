"""Reading spectrel's files: the classic two-column PSD file, the csv file,
and the JSON objects of a run (--json), each naming the PSD file written.

A csv file holds the run's settings and its report as "# key: value" lines
(repeated keys, such as peak or failing, in the order written), a header row
and one row per line: frequency, psd, dof, lower, upper and, when spectrel
judged the PSD against a profile, the profile's level at the line (empty
outside the profile's band).
"""

import io
import json
import math
import os

import numpy as np

from . import UserError

CSV_COLUMNS = ["frequency", "psd", "dof", "lower", "upper"]
# Values this large leave no room for the squares and sums of a figure.
LARGEST = 1e300


class Record:
    """One PSD file as read: its lines and what spectrel wrote about them."""

    def __init__(self, path):
        self.path = path
        self.csv = False
        self.head = {}          # key -> list of values as written
        self.freq = None
        self.psd = None
        self.lower = None
        self.upper = None
        self.profile_level = None
        self.json = None        # the JSON file that named it, if one did
        self.motion = {}        # integrals (1, 2) -> the record of spectrel's --integrate PSD

    @property
    def integrals(self):
        """0, or 1 or 2 for spectrel's PSD of the record's integral."""
        v = self.head.get("integrate")
        return int(v[0]) if v and v[0] in ("1", "2") else 0

    # Values of the head, typed.
    def text(self, key, default=None):
        v = self.head.get(key)
        if not v:
            return default
        return json_value(v[0])

    def number(self, key, default=None):
        v = self.head.get(key)
        if not v:
            return default
        if v[0] == "null":   # spectrel's word for no number (as in its JSON)
            return None
        try:
            return float(v[0])
        except ValueError:
            raise UserError("%s: '# %s: %s' is not a number" % (self.path, key, v[0]))

    def rows(self, key, width):
        """The repeated key's values, each a tuple of width numbers."""
        out = []
        for v in self.head.get(key, []):
            parts = v.split(",")
            try:
                t = tuple(float(p) for p in parts)
            except ValueError:
                t = ()
            if len(t) != width:
                raise UserError("%s: '# %s: %s' is not %d numbers" % (self.path, key, v, width))
            out.append(t)
        return out

    @property
    def df(self):
        return self.number("df", float(self.freq[1] - self.freq[0]))

    @property
    def judged(self):
        return "verdict" in self.head

    @property
    def unit(self):
        u = self.head.get("unit")
        if not u:
            return None
        # '"G" (psd in G^2/Hz)': the name is the JSON string before the remark.
        text = u[0]
        end = text.find(" (psd in ")
        return json_value(text[:end] if end >= 0 else text)

    @property
    def column(self):
        return self.text("column")

    def overall_rms(self):
        """spectrel's figure, from the csv head; of a classic file, the same
        sum of its lines above DC."""
        if "rms" in self.head:
            return self.number("rms")
        return math.sqrt(self.df * float(np.sum(self.psd[1:])))


def json_value(text):
    try:
        v = json.loads(text)
    except ValueError:
        return text
    if isinstance(v, dict) and "bytes" in v:
        import base64
        return base64.b64decode(v["bytes"]).decode("utf-8", "replace")
    return v if isinstance(v, str) else text


def read_bytes(path, what):
    """The file's bytes; a file that cannot be read is one line of error."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        raise UserError("cannot read %s '%s': no such file" % (what, path))
    except IsADirectoryError:
        raise UserError("cannot read %s '%s': it is a directory" % (what, path))
    except PermissionError:
        raise UserError("cannot read %s '%s': permission denied" % (what, path))
    except OSError as e:
        raise UserError("cannot read %s '%s': %s" % (what, path, e.strerror or e))


def read_text(path, what):
    """The file as UTF-8 text, read as read_bytes reads it."""
    try:
        return read_bytes(path, what).decode("utf-8", errors="strict")
    except UnicodeDecodeError:
        raise UserError("%s '%s' is not a text file" % (what, path))


def read_psd(path, data=None):
    """The record of a PSD file, told csv or classic by its content: a csv
    file's first line that is neither a comment nor blank is its header."""
    if data is None:
        data = read_bytes(path, "PSD file")
    r = Record(path)
    at = 0
    header = None
    while at < len(data):
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end
        raw = data[at:end]
        try:
            line = raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            raise UserError("PSD file '%s' is not a text file" % path)
        if line.startswith("# "):
            key, sep, value = line[2:].partition(": ")
            r.head.setdefault(key, []).append(value if sep else "")
        elif line.strip() and not line.startswith("#"):
            fields = line.strip().split(",")
            if fields[:5] == CSV_COLUMNS:
                header = fields
                at = end + 1
            break
        at = end + 1
    if header is not None:
        if header[5:] not in ([], ["profile"]):
            raise UserError("%s: the header row is not %s[,profile]" % (path, ",".join(CSV_COLUMNS)))
        r.csv = True
        body = data[at:]
        del data
        if len(header) == 6:
            # An empty profile field lies outside the profile's band.
            body = body.replace(b",\n", b",nan\n")
            if body.endswith(b","):
                body += b"nan"
        table = load(path, body, ",", len(header))
        r.freq, r.psd, r.lower, r.upper = table[:, 0], table[:, 1], table[:, 3], table[:, 4]
        if len(header) == 6:
            r.profile_level = table[:, 5]
    else:
        r.head = {}
        table = load(path, data, None, 2)
        r.freq, r.psd = table[:, 0], table[:, 1]
    check(r)
    return r


def load(path, body, delimiter, width):
    if not any(line.strip() and not line.lstrip().startswith(b"#") for line in body.split(b"\n", 50)[:50]) and \
            not body.replace(b"#", b"").strip():
        raise UserError("%s: the file holds no lines" % path)
    try:
        data = np.loadtxt(io.BytesIO(body), delimiter=delimiter, comments="#", ndmin=2, dtype=float)
    except (ValueError, UnicodeDecodeError) as e:
        raise UserError("%s: not a PSD file of spectrel's: %s" % (path, str(e).splitlines()[0]))
    if data.shape[0] == 0:
        raise UserError("%s: the file holds no lines" % path)
    if data.shape[1] != width:
        raise UserError("%s: expected %d columns, found %d" % (path, width, data.shape[1]))
    return data


def check(r):
    f, p = r.freq, r.psd
    if len(f) < 2:
        raise UserError("%s: a PSD needs at least two lines" % r.path)
    if not np.all(np.isfinite(f)) or not np.all(np.isfinite(p)):
        raise UserError("%s: a value is not a finite number" % r.path)
    # A classic file writes 5 digits: neighbouring lines of a fine step may
    # show the same frequency; they never go down.
    steps = np.diff(f)
    if np.any(steps < 0) or (r.csv and np.any(steps <= 0)) or f[-1] <= f[0]:
        raise UserError("%s: the frequencies do not increase" % r.path)
    top = float(np.max(np.abs(p)))
    if top > LARGEST or float(f[-1]) > LARGEST:
        raise UserError("%s: values up to %.3g are too large to draw (at most %g)" % (r.path, top, LARGEST))
    if np.any(p < 0):
        raise UserError("%s: a PSD value is negative" % r.path)


def read_fields(path):
    """Test details from a file of "key: value" lines ('#' lines skipped)."""
    out = []
    for n, line in enumerate(read_text(path, "fields file").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        key, sep, value = line.partition(":")
        if not sep or not key.strip():
            raise UserError("%s, line %d: expected 'key: value', not %r" % (path, n, line.strip()))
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
    return v if isinstance(v, str) else json.dumps(v)


def joined(*values):
    return ",".join("nan" if v is None else v for v in values)


def head_of(obj):
    """The csv head spectrel would have written, from its JSON object."""
    h = {}
    text = lambda v: json.dumps(v, ensure_ascii=False)
    h["input"] = [text(obj["input"])] if isinstance(obj.get("input"), str) else [json.dumps(obj.get("input"))]
    if "column" in obj:
        h["column"] = [text(obj["column"])]
    for k, key in JSON_HEAD.items():
        if k in obj:
            h[key] = [written(obj[k])]
    if obj.get("unit") is not None:
        h["unit"] = [text(obj["unit"])]
    if "integral_band" in obj:
        h["integral_band"] = [joined(obj["integral_band"]["low"], obj["integral_band"]["high"])]
    p = obj.get("profile")
    if isinstance(p, dict):
        h["profile"] = [text(p["file"])]
        h["profile_breakpoint"] = [joined(*b) for b in p.get("breakpoints", [])]
        h["verdict"] = ["PASS" if p["pass"] else "FAIL"]
        for k, key in JSON_PROFILE.items():
            h[key] = [written(p[k])]
        h["failing"] = [joined(f["low"], f["high"], f["worst_db"]) for f in p.get("failing", [])]
    h["band"] = [joined(b["low"], b["high"], b["rms"]) for b in obj.get("bands", [])]
    h["octave_band"] = [joined(b["center"], b["low"], b["high"], b["rms"], b["psd"])
                        for b in obj.get("octave_bands", [])]
    h["peak"] = [joined(q["frequency"], q["psd"], q["prominence_db"]) for q in obj.get("peaks", [])]
    h["note"] = [text(n) for n in obj.get("notes", [])]
    return {k: v for k, v in h.items() if v}


def read_json(path, data):
    """The records of a file of spectrel's JSON objects (one a line): each
    object's PSD file (its "output": as named, else beside the JSON file)
    with the object's figures.  A csv file carries its own; they must be the
    JSON's."""
    records = []
    for n, line in enumerate(data.split(b"\n"), 1):
        if not line.strip():
            continue
        try:
            obj = json.loads(line.decode("utf-8"), parse_float=str, parse_int=str)
        except ValueError:
            raise UserError("%s, line %d: not a JSON object of spectrel's" % (path, n))
        if not isinstance(obj, dict) or "input" not in obj:
            raise UserError("%s, line %d: not a JSON object of spectrel's" % (path, n))
        what = json_value(json.dumps(obj["input"])) if not isinstance(obj["input"], str) else obj["input"]
        if "error" in obj:
            raise UserError("%s, line %d: spectrel made no PSD of %s: %s" % (path, n, what, obj["error"]))
        out = obj.get("output")
        if not isinstance(out, str) or out == "-":
            raise UserError("%s, line %d: the PSD of %s went to no file psdplot can read" % (path, n, what))
        psd = out
        if not os.path.isabs(out) and not os.path.exists(out):
            beside = os.path.join(os.path.dirname(path), out)
            if os.path.exists(beside):
                psd = beside
        r = read_psd(psd)
        mine = head_of(obj)
        if r.csv:
            for key in ("rms", "n", "samples"):
                if key in mine and r.head.get(key, [None])[0] != mine[key][0]:
                    raise UserError("%s: its %s is %s, the JSON's (%s, line %d) %s: not of the same run"
                                    % (psd, key, r.head.get(key, ["none"])[0], path, n, mine[key][0]))
        else:
            r.head = mine
        r.json = path
        records.append(r)
    if not records:
        raise UserError("%s: the file holds no JSON object" % path)
    return records


def read_inputs(path):
    """The records of one file given: a PSD file (classic or csv) is one;
    a file of spectrel's JSON objects one per object."""
    data = read_bytes(path, "PSD file")
    if is_json(data):
        return read_json(path, data)
    return [read_psd(path, data)]
