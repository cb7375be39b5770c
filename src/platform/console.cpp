// Console, the part common to every system: answers read one word at a
// time, standard output buffering and the normal ways out of the process.
// The key press and the signal handlers live in console_posix.cpp and
// console_win.cpp.
#include "platform/console.h"

#include "platform/outfile.h"

#include <cstdio>
#include <cstdlib>

namespace spectrel::console {

namespace {

// Standard output is written in large blocks; every read of the console
// flushes it first.
char outbuf[1 << 16];

bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

void init()
{
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    install_signal_handlers();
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
