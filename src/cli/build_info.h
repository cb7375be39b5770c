// What --version prints: the version, then the build it was made by.
#pragma once

#include <string>

namespace spectrel::cli {

// "spectrel VERSION" on the first line (scripts read it), then the commit
// the program was built from ("unknown" outside a git work tree), the
// compiler and its version, and the instruction set the arithmetic's loops
// run with on this processor; each line ends with a newline.
std::string version_text();

}  // namespace spectrel::cli
