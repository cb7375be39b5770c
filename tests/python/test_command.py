"""spectrel._command, psdplot's road to the command line's run in its own
process: the command line's words and one input, read by the program's own
parser.  A usage refusal comes back as the program's usage status (2) with
the line it prints after "spectrel: ", a failed run as status 1 with its
JSON, a run as its status, JSON and Result; each against the built program
run now on the same words (SPECTREL names it; without it the tests fail)."""

import os
import shutil
import subprocess

import pytest

import spectrel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def program():
    prog = os.environ.get("SPECTREL")
    assert prog and os.access(prog, os.X_OK), "SPECTREL must name the built program"
    return prog


CASES = [
    ("a run", ["-n", "4096", "--json"], "vibration.txt", 0),
    ("out of the profile's tolerance", ["-n", "4096", "--json", "--profile", "profile.txt"], "vibration.txt", 3),
    ("a segment size refused", ["-n", "3", "--json"], "vibration.txt", 2),
    ("a profile that cannot be read", ["--profile", "nowhere.txt", "--json"], "vibration.txt", 2),
    ("an unknown option", ["--segmnt", "4096", "--json"], "vibration.txt", 2),
    ("two inputs, one output", ["-n", "4096", "--json", "-o", "x.psd", "vibration.txt"], "vibration.txt", 2),
    ("a record that cannot be read", ["-n", "4096", "--json"], "nowhere.txt", 1),
]


@pytest.mark.parametrize("name,words,record,status", CASES, ids=[c[0] for c in CASES])
def test_command_is_the_programs_run(tmp_path, monkeypatch, name, words, record, status):
    for f in ("vibration.txt", "profile.txt"):
        shutil.copy(os.path.join(ROOT, "examples", f), tmp_path / f)
    monkeypatch.chdir(tmp_path)
    got = spectrel._command(words, record, False)
    ran = subprocess.run([program(), *words, record], capture_output=True, text=True)
    assert ran.returncode == status
    assert got[0] == status
    if status == 2:
        assert "spectrel: %s" % got[1] == ran.stderr.splitlines()[0]
        assert got[2] is None
    else:
        assert got[1] == ran.stdout
        if status == 1:
            assert got[2] is None
        else:
            assert got[2].to_json() == ran.stdout
            assert got[2].status == status
            # The unit as the csv file's head names it.
            csv = subprocess.run([program(), *[w for w in words if w != "--json"], "--format", "csv", "-o", "-",
                                  record], capture_output=True, text=True).stdout
            assert '# unit: "%s" (psd in %s)' % (got[3], got[2].psd_unit) in csv.splitlines()
    # Without files asked, nothing is written but what the program wrote.
    assert sorted(os.listdir(tmp_path)) == sorted(["vibration.txt", "profile.txt"] +
                                                  (["vibration.psd"] if status in (0, 3) else []))


def test_version_is_the_programs():
    ran = subprocess.run([program(), "--version"], capture_output=True, text=True)
    assert ran.stdout.splitlines()[0] == "spectrel " + spectrel.__version__
