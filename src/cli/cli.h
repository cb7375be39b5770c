// The command line: one analysis per input file, no questions asked, for
// scripts and batches.
#pragma once

namespace spectrel::cli {

// Runs the command line; returns the exit status: 0 when every input gave
// its PSD, 1 when any failed, 2 for a usage error.
int run(int argc, char** argv);

}  // namespace spectrel::cli
