#!/usr/bin/env python3
"""Runs the Windows build of spectrel under wine on conformance cases.

usage: wine_case.py WINE PROGRAM.exe CASEDIR...

A Windows console writes CR LF line ends and its C library may write three
exponent digits (6.6667e+000); both forms are accepted, nothing else may
differ: console output, exit status and the folder after the run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXP3 = re.compile(rb"e([+-])0(\d\d)")


def norm(b):
    return EXP3.sub(rb"e\1\2", b.replace(b"\r\n", b"\n"))


def tree(d):
    out = {}
    for root, _, files in os.walk(d):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, d)] = fh.read()
    return out


def check(wine, exe, case):
    work = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(case, "files"), work, dirs_exist_ok=True)
        with open(os.path.join(case, "stdin"), "rb") as fh:
            stdin = fh.read()
        env = dict(os.environ, WINEDEBUG="-all")
        r = subprocess.run([wine, exe], input=stdin, cwd=work, capture_output=True, timeout=300, env=env)
        problems = []
        with open(os.path.join(case, "expected", "status")) as fh:
            want_status = int(fh.read())
        if r.returncode != want_status:
            problems.append("exit status %d, expected %d" % (r.returncode, want_status))
        with open(os.path.join(case, "expected", "stdout"), "rb") as fh:
            if norm(r.stdout) != norm(fh.read()):
                problems.append("stdout differs")
        want, got = tree(os.path.join(case, "expected", "files")), tree(work)
        if set(want) != set(got):
            problems.append("files differ: %s vs %s" % (sorted(got), sorted(want)))
        for f in set(want) & set(got):
            if norm(want[f]) != norm(got[f]):
                problems.append("file %s differs" % f)
        return problems
    finally:
        shutil.rmtree(work)


def main():
    wine, exe, cases = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3:]
    bad = 0
    for case in cases:
        p = check(wine, exe, case)
        print(("FAIL " if p else "ok   ") + os.path.basename(case))
        for x in p:
            print("   " + x)
        bad += bool(p)
    print("%d passed, %d failed" % (len(cases) - bad, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
