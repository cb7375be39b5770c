// How a handler of a fatal signal ends the process once it has cleaned up:
// by the signal's default action, so that the exit status (and any core
// dump) is the one the signal would have given. POSIX only.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace spectrel::platform {

// Only async-signal-safe calls: the default action put back, the signal
// raised again (blocked while its handler runs, it waits until it is let
// through), then let through; 128 + sig should it still not end the process.
[[noreturn]] inline void die_of_signal(int sig)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    _exit(128 + sig);
}

}  // namespace spectrel::platform
