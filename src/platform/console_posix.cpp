// Console, POSIX systems: the key press switches the terminal to
// non-canonical mode without echo for one read and restores it afterwards,
// also when a signal ends the process meanwhile; the signal handlers remove
// an unfinished output file before the process ends by the signal.
#include "platform/console.h"

#include "platform/die_posix.h"
#include "platform/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace spectrel::console {

namespace {

struct termios saved_tty;
volatile std::sig_atomic_t tty_changed = 0;

void restore_tty()
{
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
}

extern "C" void on_signal(int sig)
{
    // Only async-signal-safe calls here: remove an unfinished output file,
    // give the terminal its settings back, then die of the same signal.
    outfile::abandon_from_signal();
    restore_tty();
    platform::die_of_signal(sig);
}

// Signals whose default action ends the process and that can be caught.
// SIGXFSZ is not among them: it is ignored (see below).
const int fatal_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Installs the handler unless the signal is ignored: a run started under
// nohup (or with any signal ignored) keeps it so.
void catch_signal(int sig)
{
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    // No other signal breaks into the handler's clean-up.
    sigfillset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers()
{
    for (const int sig : fatal_signals) catch_signal(sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_signal(sig);
#endif
    // A file-size limit must show up as a write error that the run reports
    // (the old file kept), not as a kill.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGXFSZ, &ign, nullptr);
}

void wait_key()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
        struct termios raw = saved_tty;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tty_changed = 1;
        // The terminal stops echoing before the prompt shows, so that even
        // a key pressed the moment it appears is taken silently.
        const bool raw_ok = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        flush();
        if (raw_ok) {
            // Read the terminal itself, not what stdio holds of the last
            // answer's line.
            char key;
            while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
            }
        }
        restore_tty();
        return;
    }
    flush();
    (void)std::getchar();
}

}  // namespace spectrel::console
