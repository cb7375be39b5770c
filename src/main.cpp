// spectrel: power spectral density of a time history, by averaging the
// spectra of half-overlapping segments. With no arguments the program is
// the console dialogue; with arguments, the command line.
#include "cli/cli.h"
#include "dialogue/dialogue.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv)
{
    if (argc <= 1) spectrel::dialogue::run();
    // The analysis reports memory it cannot have as its failure; memory
    // that fails the command line around it (its options, its reports) ends
    // the run as a failed one too, never by std::terminate.
    try {
        return spectrel::cli::run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("spectrel: out of memory\n", stderr);
        return 1;
    }
}
