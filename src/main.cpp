// spectrel: power spectral density of a time history, by averaging the
// spectra of half-overlapping segments. With no arguments the program is
// the console dialogue; with arguments, the command line.
#include "cli/cli.h"
#include "dialogue/dialogue.h"

int main(int argc, char** argv)
{
    if (argc <= 1) spectrel::dialogue::run();
    return spectrel::cli::run(argc, argv);
}
