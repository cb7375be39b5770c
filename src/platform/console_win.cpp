// Console, Windows: the console library's _getch takes one key press
// without echo; the few signals the C library delivers remove an unfinished
// output file before the process ends.
#include "platform/console.h"

#include "platform/outfile.h"

#include <csignal>
#include <cstdio>

#include <conio.h>
#include <io.h>

namespace spectrel::console {

namespace {

extern "C" void on_signal(int sig)
{
    outfile::abandon_from_signal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Installs the handler unless the signal is ignored.
void catch_signal(int sig)
{
    if (std::signal(sig, on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
}

}  // namespace

void install_signal_handlers()
{
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
#ifdef SIGBREAK
    catch_signal(SIGBREAK);
#endif
}

void wait_key()
{
    flush();
    if (_isatty(_fileno(stdin))) {
        (void)_getch();
        return;
    }
    (void)std::getchar();
}

}  // namespace spectrel::console
