#!/usr/bin/env python3
"""spectrel --version: its lines against what they name, each told by
another source (CMake's project version and compiler, git, the kernel's
list of the processor's features), and cmake/commit.cmake, which writes the
commit the build names, on small git trees of its own.

Run by ctest with SPECTREL (the program), SPECTREL_SOURCE_DIR, SPECTREL_VERSION
(the project's), CXX_ID, CXX_VERSION and CXX_FLAGS (the build's compiler and
flags, as CMake has them) and CMAKE (the cmake that runs the script).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ENV = os.environ
SOURCE = ENV.get("SPECTREL_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPT = os.path.join(SOURCE, "cmake", "commit.cmake")
GIT = shutil.which("git")


def git(cwd, *args):
    return subprocess.run([GIT, "-c", "safe.directory=*", "-C", cwd] + list(args), capture_output=True,
                          text=True, check=True).stdout.strip()


def processor_flags():
    """The features the kernel lists for the first processor, or None."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return None


class VersionLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prog = ENV.get("SPECTREL")
        if not prog or not os.access(prog, os.X_OK):
            raise AssertionError("SPECTREL is not set to the built program")
        prog = os.path.abspath(prog)
        with tempfile.TemporaryDirectory() as d:
            r = subprocess.run([prog, "--version"], cwd=d, capture_output=True, text=True, timeout=60)
            cls.left = sorted(os.listdir(d))
        cls.status, cls.err, cls.lines = r.returncode, r.stderr, r.stdout.split("\n")

    def field(self, n, label):
        self.assertTrue(self.lines[n].startswith(label + ": "), self.lines)
        return self.lines[n][len(label) + 2:]

    def test_four_lines_the_version_first_and_nothing_else(self):
        self.assertEqual(self.status, 0)
        self.assertEqual(self.err, "")
        self.assertEqual(self.left, [])
        self.assertEqual(len(self.lines), 5, self.lines)
        self.assertEqual(self.lines[-1], "")      # the text ends with a newline
        self.assertEqual(self.lines[0], "spectrel " + ENV["SPECTREL_VERSION"])

    def test_the_commit_is_the_source_trees(self):
        commit = self.field(1, "commit")
        if GIT is None:
            self.assertEqual(commit, "unknown")
            return
        try:
            top = git(SOURCE, "rev-parse", "--show-toplevel")
        except subprocess.CalledProcessError:
            top = None
        if top is None or os.path.realpath(top) != os.path.realpath(SOURCE):
            self.assertEqual(commit, "unknown")
            return
        head = git(SOURCE, "rev-parse", "HEAD")
        changed = git(SOURCE, "status", "--porcelain", "--untracked-files=no") != ""
        want = head[:12] + ("-dirty" if changed else "")
        self.assertEqual(commit, want, "the program names another commit than the source tree's: was the tree "
                                       "changed after the build? (rebuild, then run the test)")

    def test_the_compiler_is_the_builds(self):
        names = {"GNU": "GCC", "Clang": "Clang"}
        cxx_id, version = ENV["CXX_ID"], ENV["CXX_VERSION"]
        if cxx_id not in names:
            self.skipTest("no check for the compiler " + cxx_id)
        self.assertEqual(self.field(2, "compiler"), "%s %s" % (names[cxx_id], version))

    def test_the_instruction_set_is_the_processors_widest(self):
        text = self.field(3, "instruction set")
        flags = processor_flags()
        # The loops are cloned per width by gcc on x86-64 Linux, without
        # AddressSanitizer.
        cloned = (ENV["CXX_ID"] == "GNU" and os.uname().machine == "x86_64" and sys.platform == "linux"
                  and "-fsanitize=address" not in ENV.get("CXX_FLAGS", ""))
        if not cloned:
            if os.uname().machine == "x86_64" and not re.search(r"-m(arch|avx)", ENV.get("CXX_FLAGS", "")):
                self.assertEqual(text, "x86-64 (fixed when built)")
            self.assertTrue(text.endswith(" (fixed when built)"), text)
            return
        if flags is None:
            self.skipTest("no /proc/cpuinfo to tell the processor's features")
        want = "avx512f" if "avx512f" in flags else "avx2" if "avx2" in flags else "x86-64"
        self.assertEqual(text, want + " (chosen at run time among avx512f, avx2, x86-64)")


@unittest.skipIf(GIT is None, "git is not installed")
class CommitScript(unittest.TestCase):
    """cmake/commit.cmake on trees made here."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="spectrel-commit-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.out = os.path.join(self.tmp, "commit.cpp")

    def repo(self, name):
        d = os.path.join(self.tmp, name)
        os.makedirs(d)
        git(d, "init", "-q")
        git(d, "config", "user.name", "t")
        git(d, "config", "user.email", "t@t")
        with open(os.path.join(d, "a.txt"), "w") as f:
            f.write("one\n")
        git(d, "add", "a.txt")
        git(d, "commit", "-q", "-m", "one")
        return d

    def named(self, source, git_exe=None):
        """The commit the script writes for source, checking the file it writes."""
        cmd = [ENV.get("CMAKE", "cmake"), "-DSOURCE_DIR=" + source, "-DOUTPUT=" + self.out,
               "-DGIT_EXECUTABLE=" + (GIT if git_exe is None else git_exe), "-P", SCRIPT]
        r = subprocess.run(cmd, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        with open(self.out) as f:
            text = f.read()
        found = re.findall(r'^const char build_commit\[\] = "([^"\\]*)";$', text, re.M)
        self.assertEqual(len(found), 1, text)
        return found[0]

    def test_what_each_tree_names(self):
        top = self.repo("top")
        head = git(top, "rev-parse", "HEAD")[:12]
        plain = os.path.join(self.tmp, "tarball")
        os.makedirs(plain)
        inner = os.path.join(top, "unpacked")
        os.makedirs(inner)
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        git(empty, "init", "-q")

        def untracked():
            with open(os.path.join(top, "new.txt"), "w") as f:
                f.write("new\n")

        def modified():
            with open(os.path.join(top, "a.txt"), "a") as f:
                f.write("two\n")

        def staged():
            git(top, "checkout", "-q", "--", "a.txt")
            git(top, "add", "new.txt")

        cases = [
            ("a clean tree", top, None, None, head),
            ("an untracked file", top, untracked, None, head),
            ("a modified tracked file", top, modified, None, head + "-dirty"),
            ("a new file staged", top, staged, None, head + "-dirty"),
            ("a folder outside any work tree", plain, None, None, "unknown"),
            ("a folder inside another project's work tree", inner, None, None, "unknown"),
            ("a work tree without a commit", empty, None, None, "unknown"),
            ("no git", top, None, "", "unknown"),
            ("a git that is not there", top, None, os.path.join(self.tmp, "no-git"), "unknown"),
        ]
        for what, source, change, git_exe, want in cases:
            with self.subTest(what):
                if change:
                    change()
                self.assertEqual(self.named(source, git_exe), want)

    def test_the_file_is_rewritten_only_when_the_commit_changes(self):
        top = self.repo("top")
        first = self.named(top)
        os.utime(self.out, (1000000000, 1000000000))
        self.assertEqual(self.named(top), first)
        self.assertEqual(os.stat(self.out).st_mtime, 1000000000)
        with open(os.path.join(top, "a.txt"), "a") as f:
            f.write("two\n")
        git(top, "commit", "-q", "-am", "two")
        second = self.named(top)
        self.assertNotEqual(second, first)
        self.assertEqual(second, git(top, "rev-parse", "HEAD")[:12])
        self.assertNotEqual(os.stat(self.out).st_mtime, 1000000000)


if __name__ == "__main__":
    unittest.main()
