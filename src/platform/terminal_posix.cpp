// Standard streams, POSIX systems.
#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spectrel::terminal {

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

void stdin_for_record()
{
    std::setvbuf(stdin, nullptr, _IONBF, 0);
#if defined(F_SETPIPE_SZ)
    // A pipe holds 64 KiB by default: the writer (cat, a recorder's
    // converter) then waits for the program every 64 KiB, and each wait is a
    // pair of context switches. A larger pipe lets both run on. The size is
    // a request: a system that allows less keeps what it has.
    struct stat st;
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) (void)fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
}

void hold_closed_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace spectrel::terminal
