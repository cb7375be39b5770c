// Standard streams, POSIX systems.
#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace spectrel::terminal {

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

void stdin_for_record()
{
    std::setvbuf(stdin, nullptr, _IONBF, 0);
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
