"""Running spectrel on records: the command line after psdplot's "--" is
spectrel's own, given to it as a list of arguments (no shell), with the
outputs psdplot needs added: --format csv, --json, and the PSD files (and
any octave bands' file) in a folder of psdplot's own, removed afterwards.
Whatever spectrel accepts, the page accepts; whatever it refuses, the page
refuses in spectrel's words."""

import json
import os
import shutil
import subprocess
import tempfile

from . import UserError

# Options of spectrel that name or choose what it writes: psdplot sets
# those itself.
OWN_OUTPUTS = ("--output", "--format", "--json", "--octave-file", "--stats", "--table", "--quiet", "--help",
               "--version")
OWN_SHORT = ("-o", "-q", "-h", "-V")


def find_spectrel():
    """The program: $SPECTREL, else spectrel beside psdplot, else on PATH."""
    given = os.environ.get("SPECTREL")
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            raise UserError("SPECTREL=%s is not a program that can be run" % given)
        return given
    here = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    beside = os.path.join(here, "spectrel")
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    found = shutil.which("spectrel")
    if found:
        return found
    raise UserError("spectrel is not beside psdplot nor on PATH; set SPECTREL to the program")


def given(args, option):
    """Whether spectrel's options hold option (as itself or option=VALUE)."""
    options = args[:args.index("--")] if "--" in args else args
    return any(a == option or a.startswith(option + "=") for a in options)


def check_passed(args):
    """Refuses spectrel's options that choose its outputs: the page chooses them."""
    for a in args:
        if a == "--":
            break
        name = a.split("=", 1)[0]
        if name in OWN_OUTPUTS or (len(a) >= 2 and a[:2] in OWN_SHORT and not a.startswith("--")):
            raise UserError("%s: psdplot chooses spectrel's outputs (the csv files it draws); leave it out" % a)
    if not args:
        raise UserError("no record after '--' for spectrel to analyse")


def with_outputs(args, folder, extra):
    """args with psdplot's outputs (and extra options) added after
    spectrel's options (a later option wins over an earlier one; "--" ends
    the options)."""
    ours = extra + ["--format", "csv", "--json", "-o", os.path.join(folder, "psd.{col}.csv")]
    if given(args, "--octave"):
        # Else spectrel writes the bands beside the record.
        ours += ["--octave-file", os.path.join(folder, "octave.{col}.csv")]
    if "--" in args:
        k = args.index("--")
        return args[:k] + ours + args[k:]
    return args + ours


class Run:
    """A run of spectrel, started at once (several may run together):
    objects() waits for it and gives its JSON objects; its csv files are
    in a folder that close() removes."""

    def __init__(self, args, extra=()):
        check_passed(args)
        self.prog = find_spectrel()
        self.folder = tempfile.mkdtemp(prefix="psdplot-")
        self.proc = None
        cmd = [self.prog] + with_outputs(args, self.folder, list(extra))
        try:
            # Standard input is spectrel's when a record is read from it.
            self.proc = subprocess.Popen(cmd, stdin=None if "-" in args else subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            self.close()
            raise UserError("cannot run %s: %s" % (self.prog, e.strerror or e))

    def objects(self):
        out, err = self.proc.communicate()
        err = err.decode("utf-8", "replace").strip().splitlines()
        objects = []
        for line in out.decode("utf-8", "replace").splitlines():
            if line.strip():
                try:
                    objects.append(json.loads(line))
                except ValueError:
                    raise UserError("spectrel wrote %r where its JSON was expected" % line[:80])
        failed = [o for o in objects if "error" in o]
        if failed:
            raise UserError("spectrel: %s" % failed[0]["error"])
        # 0: every PSD made; 3: made, and one is out of its profile's tolerance.
        if self.proc.returncode not in (0, 3) or not objects:
            why = err[0] if err else "no PSD made (status %d)" % self.proc.returncode
            raise UserError(why if why.startswith("spectrel: ") else "spectrel: " + why)
        return objects

    def csv_files(self):
        return [o["output"] for o in self.objects()]

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
