// Standard streams, Windows.
#include "platform/terminal.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace spectrel::terminal {

bool stderr_is_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void stdin_for_record()
{
    _setmode(_fileno(stdin), _O_BINARY);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

}  // namespace spectrel::terminal
