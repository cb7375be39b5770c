// Console platform layer. On POSIX systems the key press switches the
// terminal to non-canonical mode without echo for one read and restores it
// afterwards (also when a signal ends the process meanwhile). On Windows the
// console library's _getch does the same job.
#include "console.h"

#include "outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace spectrel::console {

namespace {

// Standard output is written in large blocks; every read of the console
// flushes it first.
char outbuf[1 << 16];

#ifndef _WIN32
struct termios saved_tty;
volatile std::sig_atomic_t tty_changed = 0;

void restore_tty()
{
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
}
#endif

extern "C" void on_signal(int sig)
{
    // Only async-signal-safe work here: remove an unfinished output file,
    // give the terminal its settings back, then die of the same signal.
    outfile::abandon_from_signal();
#ifndef _WIN32
    restore_tty();
#endif
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

void init()
{
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#ifndef _WIN32
    std::signal(SIGHUP, on_signal);
    std::signal(SIGQUIT, on_signal);
    std::signal(SIGPIPE, on_signal);
    // A file-size limit must show up as a write error that the run reports,
    // not as a kill that leaves a half-written file behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void flush()
{
    std::fflush(stdout);
}

long read_word(char* buf, std::size_t cap)
{
    flush();
    int c = std::getchar();
    while (c != EOF && is_space(c)) c = std::getchar();
    if (c == EOF) {
        if (cap > 0) buf[0] = '\0';
        return -1;
    }
    long len = 0;
    std::size_t kept = 0;
    while (c != EOF && !is_space(c)) {
        if (kept + 1 < cap) buf[kept++] = static_cast<char>(c);
        ++len;
        c = std::getchar();
    }
    if (cap > 0) buf[kept] = '\0';
    // The white space that ended the word stays for the next read, as with
    // a formatted read.
    if (c != EOF) std::ungetc(c, stdin);
    return len;
}

void wait_key()
{
#ifdef _WIN32
    flush();
    if (_isatty(_fileno(stdin))) {
        (void)_getch();
        return;
    }
#else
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
#endif
    (void)std::getchar();
}

void finish(int status)
{
    outfile::abandon();
    flush();
    std::exit(status);
}

void input_ended()
{
    std::printf("\n Error: no more console input; the run ends. \n");
    finish(2);
}

}  // namespace spectrel::console
