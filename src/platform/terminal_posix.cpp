// Standard streams, POSIX systems.
#include "platform/terminal.h"

#include <cstdio>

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

}  // namespace spectrel::terminal
