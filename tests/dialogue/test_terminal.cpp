// The key press at the end of a run, on a real (pseudo) terminal: one key,
// taken at once without Enter, not echoed, and the terminal's settings as
// they were afterwards.
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Reads from fd until text holds marker or the time is up.
bool read_until(int fd, std::string& text, const std::string& marker, int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (text.find(marker) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char b[4096];
        const ssize_t r = read(fd, b, sizeof b);
        if (r <= 0) return false;
        text.append(b, static_cast<std::size_t>(r));
    }
    return true;
}

}  // namespace

TEST(Terminal, KeyPressNeedsNoEnterIsNotEchoedAndRestoresTheTerminal)
{
    tempdir dir;
    write_file(dir / "rec.txt", record(64, 0.01, [](int q) { return std::sin(0.7 * q); }));

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(before.c_lflag & ECHO);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(SPECTREL_EXE, "spectrel", static_cast<char*>(nullptr));
        _exit(127);
    }

    std::string screen;
    ASSERT_TRUE(read_until(master, screen, "Enter input filename", 10000)) << screen;
    // Enter on a terminal sends a carriage return.
    const std::string answers = "rec.txt\rout.psd\r16\r2\r1\r";
    ASSERT_EQ(write(master, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    ASSERT_TRUE(read_until(master, screen, "Press any key to exit.", 10000)) << screen;

    // The answers were typed on a terminal, so the terminal echoed them.
    EXPECT_NE(screen.find("out.psd"), std::string::npos);

    // One key, no Enter: the program ends.
    ASSERT_EQ(write(master, "q", 1), 1);
    int ws = 0;
    bool done = false;
    for (int wait = 0; wait < 200 && !done; ++wait) {
        done = waitpid(pid, &ws, WNOHANG) == pid;
        if (!done) usleep(50000);
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
    }
    ASSERT_TRUE(done) << "the program still waited after a single key";
    EXPECT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 1);

    // Nothing after the prompt: the key was not echoed. The terminal echoes
    // a key as it takes it in, before the program can read it, and puts any
    // echo still pending out before new output; so once the program has
    // ended, a mark written to the terminal now comes after every echo of
    // the key, and the screen up to the mark is complete.
    const std::string mark = "[end]";
    ASSERT_EQ(write(slave, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
    std::string rest;
    ASSERT_TRUE(read_until(master, rest, mark, 10000)) << rest;
    EXPECT_EQ(rest.find('q'), std::string::npos) << rest;

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    close(master);
    close(slave);
}
