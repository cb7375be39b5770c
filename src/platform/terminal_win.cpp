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
    // In text mode a byte 0x1A would also end the input early.
    _setmode(_fileno(stdin), _O_BINARY);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

void hold_closed_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int held = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
        // When _open returns fd itself the stream is already held, and closing it would undo that.
        if (held >= 0 && held != fd) {
            _dup2(held, fd);
            _close(held);
        }
    }
}

}  // namespace spectrel::terminal
