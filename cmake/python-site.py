"""Prints where, under the install prefix given, the interpreter running this
finds compiled modules: the folder of its own package layout under that
prefix (Debian's /usr/lib/python3/dist-packages for /usr, its
/usr/local/lib/python3.X/dist-packages for /usr/local), else the standard
lib/python3.X/site-packages, as a path relative to the prefix."""
import os
import sys
import sysconfig

prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
schemes = sysconfig.get_scheme_names()
candidates = []
if "deb_system" in schemes:
    candidates.append(sysconfig.get_path("platlib", "deb_system"))
candidates.append(sysconfig.get_path("platlib"))
for c in candidates:
    c = os.path.normpath(c)
    if c.startswith(prefix + os.sep):
        print(os.path.relpath(c, prefix))
        break
else:
    vars = {"platbase": prefix, "base": prefix}
    print(os.path.relpath(sysconfig.get_path("platlib", "posix_prefix", vars=vars), prefix))
