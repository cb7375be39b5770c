#!/usr/bin/env python3
"""Checks the include arrows between the program's layers.

usage: layers.py SRCDIR

Every #include "..." in SRCDIR (and every #include <...> that names a layer's
folder or version.h) must follow the arrows:

  platform/*  -> platform
  engine/*    -> engine, platform/infile.h, platform/memory.h, platform/threads.h, version.h
  dialogue/*  -> dialogue, engine, platform, version.h
  cli/*       -> cli, engine, platform, version.h
  python/*    -> python, cli, engine, platform, version.h
  main.cpp    -> cli/cli.h, dialogue/dialogue.h

An include names its folder ("engine/plan.h", not "plan.h"); only the
generated version.h has none. Each include that breaks a rule is printed as
FILE:LINE: reason, and the status is then 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LAYERS = ('platform', 'engine', 'dialogue', 'cli', 'python')
VERSION = 'version.h'

# Folder of the including file -> (folders it may include, single headers it
# may include besides).
ALLOWED = {
    'platform': ({'platform'}, set()),
    'engine': ({'engine'}, {'platform/infile.h', 'platform/memory.h', 'platform/threads.h', VERSION}),
    'dialogue': ({'dialogue', 'engine', 'platform'}, {VERSION}),
    'cli': ({'cli', 'engine', 'platform'}, {VERSION}),
    'python': ({'python', 'cli', 'engine', 'platform'}, {VERSION}),
    'main.cpp': (set(), {'cli/cli.h', 'dialogue/dialogue.h'}),
}


def layer_of(rel):
    """The rule set of a file (path relative to SRCDIR), or None."""
    parts = rel.split('/')
    if len(parts) == 1:
        return 'main.cpp' if rel == 'main.cpp' else None
    return parts[0] if parts[0] in LAYERS else None


def ours(target, angle):
    """Whether the include names one of the program's headers."""
    return not angle or target.split('/')[0] in LAYERS or target == VERSION


def problem(src, rel, target):
    """Why including target from the file rel breaks a rule, or None."""
    parts = target.split('/')
    who = layer_of(rel)
    if who is None:
        return 'no layer holds this file (src/%s)' % rel
    if any(p in ('', '.', '..') for p in parts):
        return '"%s" does not name a header by its folder' % target
    if len(parts) == 1 and target != VERSION:
        return '"%s" names no folder (write "<layer>/%s")' % (target, target)
    if target != VERSION and not os.path.isfile(os.path.join(src, *parts)):
        return '"%s" is no file of src/' % target
    folders, headers = ALLOWED[who]
    if target in headers or (len(parts) > 1 and parts[0] in folders):
        return None
    return '%s may not include "%s"' % (who, target)


def check(src):
    """Returns (problems as text lines, files read, includes read)."""
    problems = []
    files = includes = 0
    for root, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            files += 1
            with open(path, encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or not ours(m.group(2), m.group(1) == '<'):
                        continue
                    includes += 1
                    why = problem(src, rel, m.group(2))
                    if why:
                        problems.append('src/%s:%d: %s' % (rel, n, why))
    return problems, files, includes


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    problems, files, includes = check(argv[1])
    for p in problems:
        print(p)
    if files == 0:
        print('no files under %s' % argv[1])
        return 1
    if problems:
        print('%d include(s) against the layer arrows' % len(problems))
        return 1
    print('%d includes in %d files, all along the layer arrows' % (includes, files))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
