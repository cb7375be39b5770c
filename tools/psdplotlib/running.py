"""Running spectrel on records: the command line after psdplot's "--" is
spectrel's own, with the outputs psdplot needs added: --format csv, --json,
and the PSD files (and any octave bands' file) in a folder of psdplot's own.
Whatever spectrel accepts, the page accepts; whatever it refuses, the page
refuses in spectrel's words.

It runs in psdplot's own process, through the spectrel module, when the
module is found (find_module): the command line's words are read by the
program's own parser and run by its own run, and the page is drawn from the
result (its arrays, and its JSON for the figures); no file is written
but those the user's options name for themselves (--srs's).  Else spectrel
is run as a program (find_spectrel), given the words as a list of arguments
(no shell), and its csv files, written in the folder, are read and the
folder removed afterwards.  Both draw the same pages."""

import importlib
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from . import InputError, UserError
from .heads import Num, json_name
from .reading import record_of, record_of_result
from .signals import held, unblock_in_child

# spectrel's options, as its getopt_long reads them: long name -> (short
# letter or None, whether it takes a value).  A value is the rest of the
# word (--unit=G, -n4096) or the next word, whatever it is (--unit -ohm is
# the unit "-ohm"); a long name may be shortened to a prefix no other name
# has.  The tests hold this table against spectrel --help.
SPECTREL_OPTIONS = {
    "segment": ("n", True), "df": (None, True), "dof": (None, True), "confidence": (None, True),
    "convention": (None, True), "format": (None, True), "unit": (None, True), "gain": (None, True),
    "integrate": (None, True), "fmin": (None, True), "profile": (None, True), "tol": (None, True),
    "rms-tol": (None, True), "edge-lines": (None, True), "band": (None, True), "octave": (None, True), "octave-file": (None, True),
    "overlap": (None, True), "max-hold": (None, False), "spectrogram": (None, True), "cross": (None, True),
    "peaks": (None, True), "srs": (None, False), "srs-octave": (None, True), "srs-band": (None, True),
    "srs-frequencies": (None, True), "q": (None, True), "srs-type": (None, True), "srs-start": (None, True),
    "pretrigger": (None, True), "srs-event": (None, False), "srs-event-threshold": (None, True),
    "srs-event-noise": (None, True), "srs-event-keep": (None, True), "srs-combine": (None, True),
    "srs-profile": (None, True),
    "srs-tol": (None, True), "srs-both": (None, False), "srs-output": (None, True), "mean": (None, False), "no-mean": (None, False), "window": ("w", True),
    "output": ("o", True), "columns": ("c", True), "rate": (None, True), "raw": (None, True),
    "channels": (None, True), "offset": (None, True), "pick": (None, True), "stop-at-text": (None, False),
    "allow-gaps": (None, False), "at-gaps": (None, True), "skip-text": (None, False), "decimal-comma": (None, False),
    "start": (None, True),
    "end": (None, True), "json": (None, False), "stats": (None, True), "quiet": ("q", False),
    "table": (None, False), "help": ("h", False), "version": ("V", False),
}
SHORT = {letter: name for name, (letter, _) in SPECTREL_OPTIONS.items() if letter}

# Options of spectrel that name or choose what it writes: psdplot sets
# those itself.
OWN_OUTPUTS = ("output", "format", "json", "octave-file", "stats", "table", "quiet", "help", "version",
               "srs-output")
# Outputs of spectrel that are not its PSD: psdplot draws none of them from
# a run, and writes nowhere but its own outputs.
NOT_DRAWN = {
    "cross": "the cross-spectrum goes to a file beside the record, which psdplot does not draw; run spectrel "
             "--cross itself",
    "spectrogram": "psdplot draws spectrel's spectrogram from its file: run spectrel --spectrogram FILE, then "
                   "psdplot --spectrogram FILE",
    "srs-combine": "the channels' combined SRS goes to a file beside the record, which psdplot does not draw; run "
                   "spectrel --srs-combine itself",
}


def find_spectrel():
    """The program: $SPECTREL, else spectrel beside psdplot (the psdplot
    started, as installed in a bin folder, or the folder of this package, as
    in the source tree), else on PATH."""
    given = os.environ.get("SPECTREL")
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            raise UserError("SPECTREL=%s is not a program that can be run" % given)
        return given
    places = [os.path.dirname(os.path.dirname(os.path.realpath(__file__)))]
    started = os.path.realpath(sys.argv[0]) if sys.argv and sys.argv[0] else ""
    if os.path.basename(started) == "psdplot":
        places.insert(0, os.path.dirname(started))
    for here in places:
        beside = os.path.join(here, "spectrel")
        if os.path.isfile(beside) and os.access(beside, os.X_OK):
            return beside
    found = shutil.which("spectrel")
    if found:
        return found
    raise UserError("spectrel is not beside psdplot nor on PATH; set SPECTREL to the program")


# PSDPLOT_MODULE=0 in the environment: spectrel is run as a program even
# where the module is found.
MODULE_SWITCH = "PSDPLOT_MODULE"


def find_module():
    """The spectrel module of the program psdplot would run, or None: with
    SPECTREL naming the program, the module of its build (the folder
    "python" beside it, where the build puts it); else the one Python
    imports (from psdplot's own folder, where an install puts it beside
    psdplot's package, from PYTHONPATH, or the interpreter's own). A module
    that cannot be loaded, one of a spectrel without psdplot's entry
    (_command), or one beside a SPECTREL that is not a program, is not
    found."""
    if os.environ.get(MODULE_SWITCH) == "0":
        return None
    given = os.environ.get("SPECTREL")
    if given and not (os.path.isfile(given) and os.access(given, os.X_OK)):
        return None   # find_spectrel says what is wrong with it
    try:
        if given:
            spec = importlib.machinery.PathFinder.find_spec("spectrel", [os.path.join(os.path.dirname(given),
                                                                                      "python")])
            if spec is None or spec.loader is None:
                return None
            module = sys.modules.get("spectrel")
            if module is None or getattr(module, "__file__", None) != spec.origin:
                module = importlib.util.module_from_spec(spec)
                spec.loader.exec_module(module)
        else:
            module = importlib.import_module("spectrel")
    except Exception:
        return None
    return module if callable(getattr(module, "_command", None)) else None


def long_name(text):
    """The option a long word names (its full name), or None when it names
    none or more than one."""
    if text in SPECTREL_OPTIONS:
        return text
    found = [n for n in SPECTREL_OPTIONS if n.startswith(text)]
    return found[0] if len(found) == 1 else None


def parsed(args):
    """spectrel's command line read as spectrel reads it: (options,
    operands, the index of the "--" that ends the options or None), each
    option (name, value or None, the word as written); a word spectrel
    would refuse is kept as (None, None, word) for spectrel to refuse in
    its words."""
    return scanned(args)[:3]


def scanned(args):
    """parsed(args), and the places of the operands among args."""
    options, operands, end, places = [], [], None, []
    k = 0
    while k < len(args):
        a = args[k]
        k += 1
        if a == "--":
            end = k - 1
            operands += args[k:]
            places += range(k, len(args))
            break
        if a.startswith("--"):
            text, eq, value = a[2:].partition("=")
            name = long_name(text)
            if name is None:
                options.append((None, None, a))
                continue
            takes = SPECTREL_OPTIONS[name][1]
            if takes and not eq:
                value = args[k] if k < len(args) else None
                k += 1
            options.append((name, value if takes else None, a))
        elif a.startswith("-") and a != "-":
            # A cluster of letters: -qn 4096, -n4096.
            for j in range(1, len(a)):
                name = SHORT.get(a[j])
                if name is None:
                    options.append((None, None, a))
                    break
                if SPECTREL_OPTIONS[name][1]:
                    value = a[j + 1:]
                    if not value:
                        value = args[k] if k < len(args) else None
                        k += 1
                    options.append((name, value, a))
                    break
                options.append((name, None, a))
        else:
            operands.append(a)
            places.append(k - 1)
    return options, operands, end, places


def given(args, option):
    """Whether spectrel's options hold option (--name), as spectrel reads
    them."""
    return any(name == option[2:] for name, _, _ in parsed(args)[0])


def check_passed(args):
    """Refuses spectrel's options that choose its outputs: the page chooses them."""
    for name, value, text in parsed(args)[0]:
        if name in OWN_OUTPUTS:
            raise UserError("%s: psdplot chooses spectrel's outputs (the csv files it draws); leave it out" % text)
        if name in NOT_DRAWN:
            raise UserError("--%s: %s" % (name, NOT_DRAWN[name]))
    if not parsed(args)[1]:
        raise UserError("no record after '--' for spectrel to analyse")


def with_outputs(args, folder, extra):
    """args with psdplot's outputs (and extra options) added after
    spectrel's options (a later option wins over an earlier one; "--" ends
    the options)."""
    ours = extra + ["--format", "csv", "--json", "-o", os.path.join(folder, "psd.{col}.csv")]
    if given(args, "--octave"):
        # Else spectrel writes the bands beside the record.
        ours += ["--octave-file", os.path.join(folder, "octave.{col}.csv")]
    if given(args, "--srs"):
        # Else the shock response spectra go beside the record.
        ours += ["--srs-output", os.path.join(folder, "srs.{col}.csv")]
    k = parsed(args)[2]
    if k is not None:
        return args[:k] + ours + args[k:]
    return args + ours


def start(args, extra=()):
    """A run of spectrel's command line args (with extra options added):
    in psdplot's process when the module is found, else a run of the
    program."""
    module = find_module()
    if module is not None:
        return InProcess(module, args, extra)
    return Run(args, extra)


def objects_of(out, status, err, prog):
    """spectrel's JSON objects of a run (out, its text, one a line), each a
    dict (checked as a JSON file's are when read), after the run's status
    and the lines it wrote on standard error (err): one that failed is
    refused in spectrel's words."""
    objects = []
    for line in out.splitlines():
        if line.strip():
            try:
                o = json.loads(line, parse_float=Num, parse_int=Num)
            except ValueError:
                o = None
            if not isinstance(o, dict):
                raise InputError("spectrel (%s) wrote %r where a JSON object of its run was expected"
                                % (prog, line[:80]))
            # The run's overall verdict (several channels judged) is no
            # PSD's.
            if "overall" in o and "input" not in o:
                continue
            objects.append(o)
    failed = [o for o in objects if "error" in o]
    if failed:
        raise InputError("spectrel: %s" % failed[0]["error"])
    # 0: every PSD made; 3: made, and one is out of its profile's tolerance.
    if status not in (0, 3) or not objects:
        why = err[0] if err else "no PSD made (status %d)" % status
        # spectrel's usage errors (status 2) are psdplot's; a record it
        # could not read or analyse (status 1) is an input psdplot cannot draw.
        error = UserError if status == 2 else InputError
        raise error(why if why.startswith("spectrel: ") else "spectrel: " + why)
    return objects


def shocks_of(o, where, folder):
    """The SRS files a run's JSON object names (--srs), read from the run's
    folder and checked against the object."""
    from .srs_page import srs_of
    name = name_of(o)
    return srs_of(o, where, folder, name=name and name.replace("spectrel's PSD of", "spectrel's SRS of", 1))


def name_of(o):
    """A PSD's name in messages: the record and column it is of."""
    if "input" in o and "error" not in o:
        try:
            name = "spectrel's PSD of %s" % json_name(o["input"])
            if o.get("column") is not None:
                name += ", column %s" % json_name(o["column"])
            return name
        except ValueError:
            pass   # the record's reading says what is wrong with it
    return None


# The threads of the runs made in psdplot's process.
WORKERS = []


def ran_here():
    """Whether a run was made in psdplot's process (the engine's threads
    are then the process's)."""
    return bool(WORKERS)


class InProcess:
    """A run of spectrel in psdplot's process, through the module; made
    when records() asks, one after another.  With --srs the module writes
    its files, and the PSD's with them, in a folder of psdplot's own, which
    close() removes; else nothing is written, and the JSON names files that
    are not made."""

    def __init__(self, module, args, extra=()):
        check_passed(args)
        self.module = module
        self.prog = "the spectrel module %s" % getattr(module, "__file__", "")
        self.args = args
        self.extra = list(extra)
        self.files = given(args, "--srs")
        self.folder = None

    def run(self):
        """(the JSON objects, the result, the unit as spectrel's csv files
        name it)."""
        if self.files:
            with held():
                self.folder = tempfile.mkdtemp(prefix="psdplot-")
        folder = self.folder or os.path.join(tempfile.gettempdir(), "psdplot-not-written")
        words = with_outputs(self.args, folder, self.extra)
        _, operands, end, places = scanned(words)
        options = [w for k, w in enumerate(words) if k not in places and k != end]
        # Every record goes to spectrel's parser, the last as the run's
        # input and any before it beside it: a command line of several is
        # refused as spectrel refuses it.
        if len(operands) > 1:
            options += ["--"] + operands[:-1]
        got = {}

        def work():
            try:
                got["out"] = self.module._command(options, operands[-1], self.files)
            except BaseException as e:
                got["error"] = e
        # The work's thread (and the engine's helpers it starts) keeps the
        # signals held, so that they reach this thread, which waits for the
        # work while it stays ready to stop.
        with held():
            worker = threading.Thread(target=work, name="spectrel", daemon=True)
            WORKERS.append(worker)
            worker.start()
        while worker.is_alive():
            worker.join(0.1)
        if "error" in got:
            e = got["error"]
            if isinstance(e, getattr(self.module, "Error", ())):
                raise InputError("spectrel: %s" % e)
            raise e
        status, text, result, unit = got["out"]
        if status == 2:
            raise UserError("spectrel: %s" % text)
        return objects_of(text, status, [], self.prog), result, unit

    def records(self):
        objects, result, unit = self.run()
        program = "spectrel %s" % self.module.__version__
        out = []
        for k, o in enumerate(objects, 1):
            where = "spectrel's JSON (%s), line %d" % (self.prog, k)
            if len(result.channels) != len(objects):
                raise InputError("%s: %d objects for %d channels" % (where, len(objects), len(result.channels)))
            out.append(record_of_result(o, result.channels[k - 1], where, o.get("output"), name_of(o), unit,
                                        result.psd_unit, program))
            out += shocks_of(o, where, self.folder)
        return out

    def close(self):
        with held():
            if self.folder is not None:
                shutil.rmtree(self.folder, ignore_errors=True)


class Run:
    """A run of spectrel, started at once (several may run together):
    objects() waits for it and gives its JSON objects; its csv files are
    in a folder that close() removes, stopping the run if it still goes."""

    def __init__(self, args, extra=()):
        check_passed(args)
        self.prog = find_spectrel()
        self.folder = None
        self.proc = None
        try:
            # The folder and the process are made and noted each in one
            # step: a signal stops psdplot either before or after, and
            # close() then removes what was made.
            with held():
                self.folder = tempfile.mkdtemp(prefix="psdplot-")
                cmd = [self.prog] + with_outputs(args, self.folder, list(extra))
                try:
                    # Standard input is spectrel's when a record is read from it.
                    self.proc = subprocess.Popen(cmd, stdin=None if "-" in parsed(args)[1] else subprocess.DEVNULL,
                                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                 preexec_fn=unblock_in_child)
                except OSError as e:
                    raise UserError("cannot run %s: %s" % (self.prog, e.strerror or e))
        except BaseException:
            self.close()
            raise

    def objects(self):
        """spectrel's JSON objects of the run, each a dict (checked as a
        JSON file's are when read)."""
        out, err = self.proc.communicate()
        err = err.decode("utf-8", "replace").strip().splitlines()
        return objects_of(out.decode("utf-8", "replace"), self.proc.returncode, err, self.prog)

    def records(self):
        """The records of the run, named in messages by the record and
        column they are of (their files go with the run's folder)."""
        out = []
        for k, o in enumerate(self.objects(), 1):
            where = "spectrel's JSON (%s), line %d" % (self.prog, k)
            out.append(record_of(o, where, self.folder, name=name_of(o)))
            out += shocks_of(o, where, self.folder)
        return out

    def close(self):
        with held():   # a second signal does not cut the cleaning short
            if self.proc is not None and self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            if self.folder is not None:
                shutil.rmtree(self.folder, ignore_errors=True)
