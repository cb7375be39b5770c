// spectrel: power spectral density of a time history, by averaging the
// spectra of half-overlapping segments. The whole run lives in the library;
// this is only its entry.
#include "state.h"

int main()
{
    spectrel::run();
}
