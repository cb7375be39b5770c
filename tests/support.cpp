/*
 * Gives the tests scratch folders, sample inputs and ways to run a program as a child process.
 * Each runner follows the same path: make the pipes, fork, redirect the descriptors, enter the
 * folder, exec, read the output to its end, then reap the child and turn its wait status into one
 * number through decode(). A session splits that path into steps, gathering output in one buffer
 * that wait_for() and finish() share, while run() and run_program() do it in one call with input
 * prepared beforehand.
 */
#include "support.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

namespace testsupport {

namespace {

// lstat() does not follow links, so a symbolic link is itself unlinked and its target is left
// alone. A path that does not exist is passed over silently.
void remove_tree(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A folder left without read, write or search permission could not be listed or emptied,
        // and rmdir() only removes empty folders.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                remove_tree(path + "/" + name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// rel is empty at the top and grows on the way down: entry "b" met with rel "a" is reported as
// "a/b". Folders are entered but not reported, so an empty one leaves no trace.
void walk(const std::string& root, const std::string& rel, std::vector<std::string>& out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string r = rel.empty() ? name : rel + "/" + name;
        // From lstat(), a link to a folder counts as a file and is not entered, so links cannot
        // lead the walk in circles.
        struct stat st {};
        lstat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode))
            walk(root, r, out);
        else
            out.push_back(r);
    }
    closedir(d);
}

// Death by signal 9 gives 137, as in a shell; a program that exits with 137 itself looks the same.
int decode(int ws)
{
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
    return -1;
}

}  // namespace

tempdir::tempdir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/spectrel-test-XXXXXX";
    // mkdtemp() writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

tempdir::~tempdir()
{
    remove_tree(path_);
}

void write_file(const std::string& path, const std::string& content)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string read_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file yields this text instead of an exception, so a comparison with the expected
    // content shows it.
    if (!f) return "<missing>";
    std::string s;
    char b[65536];
    std::size_t got;
    while ((got = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, got);
    std::fclose(f);
    return s;
}

std::vector<std::string> list_files(const std::string& dir)
{
    std::vector<std::string> out;
    walk(dir, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

session::session(const std::string& dir)
{
    int inpipe[2];
    int outpipe[2];
    if (pipe(inpipe) != 0 || pipe(outpipe) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(inpipe[0], 0);
        dup2(outpipe[1], 1);
        close(inpipe[0]);
        // The child must drop its copy of the write end, or it would never see the end of its own
        // input.
        close(inpipe[1]);
        close(outpipe[0]);
        close(outpipe[1]);
        // _exit() skips the exit handlers and stdio buffers inherited from the test process. Here
        // 126 means the folder could not be entered, and 127 below that the program could not be
        // started.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // The tests ignore SIGPIPE for their own writes; the program starts
        // with the default, as from a shell.
        signal(SIGPIPE, SIG_DFL);
        execl(SPECTREL_EXE, "spectrel", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(inpipe[0]);
    // While the parent held this write end, reading the output would never reach its end.
    close(outpipe[1]);
    in_ = inpipe[1];
    out_ = outpipe[0];
    // This holds for the whole test process: writing to a child that has gone then fails in send()
    // instead of killing the tests.
    signal(SIGPIPE, SIG_IGN);
}

session::~session()
{
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void session::send(const std::string& text)
{
    std::size_t done = 0;
    // write() may take only part of the text, so the rest is offered again. An error ends the loop
    // without a report.
    while (done < text.size()) {
        const ssize_t w = write(in_, text.data() + done, text.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
}

// The search covers all output so far, so a marker that has already arrived succeeds at once. The
// deadline is fixed on entry; output that trickles in does not extend it.
bool session::wait_for(const std::string& marker, int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got_.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char b[4096];
        const ssize_t r = read(out_, b, sizeof b);
        if (r <= 0) return got_.find(marker) != std::string::npos;
        got_.append(b, static_cast<std::size_t>(r));
    }
    return true;
}

void session::close_input()
{
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void session::kill(int sig)
{
    ::kill(pid_, sig);
}

// The order matters: closing the input lets a program that reads to the end finish, and draining
// the output before waiting keeps it from blocking on a full pipe. The result also holds what
// wait_for() already read.
result session::finish()
{
    close_input();
    char b[65536];
    ssize_t r;
    while ((r = read(out_, b, sizeof b)) > 0) got_.append(b, static_cast<std::size_t>(r));
    int ws = 0;
    waitpid(pid_, &ws, 0);
    // Keeps the destructor from signalling a process number that has been reaped and may be in use
    // again.
    pid_ = -1;
    return {got_, decode(ws)};
}

result run(const std::string& dir, const std::string& input, const std::function<void()>& child_setup)
{
    // The console input goes through a file, so that a program that stops
    // reading early cannot block the test.
    char tmpl[] = "/tmp/spectrel-stdin-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The open descriptor keeps the file alive, so nothing is left behind however the test ends.
    unlink(tmpl);
    if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write failed");
    // The child shares this file offset; without the rewind it would start at the end of its
    // input.
    lseek(fd, 0, SEEK_SET);

    int outpipe[2];
    if (pipe(outpipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 0);
        dup2(outpipe[1], 1);
        close(outpipe[0]);
        close(outpipe[1]);
        close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Runs after the redirection and chdir(), so relative paths resolve in dir and direct
        // writes to descriptor 1 land in the result.
        if (child_setup) child_setup();
        execl(SPECTREL_EXE, "spectrel", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
    close(outpipe[1]);
    std::string out;
    char b[65536];
    ssize_t r;
    while ((r = read(outpipe[0], b, sizeof b)) > 0) out.append(b, static_cast<std::size_t>(r));
    close(outpipe[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    return {out, decode(ws)};
}

std::FILE* text_file(const std::string& text)
{
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile failed");
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) throw std::runtime_error("write failed");
    std::rewind(f);
    return f;
}

#if defined(__GLIBC__)
namespace {

// Owned by the stream once fopencookie() succeeds; failing_close() frees it on fclose().
struct failing_cookie {
    std::string text;
    std::size_t at = 0;
};

// With text "abc" and size 2 the calls return 2, 1 and then -1. Returning 0 instead would signal a
// normal end of file.
ssize_t failing_read(void* c, char* buf, std::size_t size)
{
    auto* k = static_cast<failing_cookie*>(c);
    if (k->at >= k->text.size()) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, k->text.size() - k->at);
    std::memcpy(buf, k->text.data() + k->at, n);
    k->at += n;
    return static_cast<ssize_t>(n);
}

int failing_close(void* c)
{
    delete static_cast<failing_cookie*>(c);
    return 0;
}

}  // namespace

std::FILE* failing_file(const std::string& text)
{
    cookie_io_functions_t io{};
    io.read = failing_read;
    io.close = failing_close;
    auto* k = new failing_cookie{text, 0};
    std::FILE* f = fopencookie(k, "r", io);
    // Without a stream, failing_close() will never run.
    if (!f) delete k;
    return f;
}
#else
std::FILE* failing_file(const std::string&)
{
    return nullptr;
}
#endif

// With step 0.001 and f(1) = sin(0.3), the second line is "0.001000 2.955202e-01".
std::string record(int count, double step, const std::function<double(int)>& f)
{
    std::string s;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%.6f %.6e\n", i * step, f(i));
        s += line;
    }
    return s;
}

std::string cut_record(const std::string& cut)
{
    const std::size_t at = std::size_t{1} << 18;
    const std::string body = record(16000, 0.001, [](int i) { return std::sin(0.3 * i); });
    // Each added blank moves the window before the boundary one byte back in the body. For a
    // four-byte cut the bytes compared are 262140 to 262143. Lines are at least 22 bytes, so 16000
    // of them reach well past the boundary.
    for (std::size_t k = 0; k < 200; ++k) {
        const std::string text = std::string(k, ' ') + body;
        if (text.compare(at - cut.size(), cut.size(), cut) == 0) return text;
    }
    return {};
}


cli_result run_program(const std::string& dir, const std::vector<std::string>& argv, const std::string& input)
{
    if (argv.empty()) throw std::runtime_error("run_program: no program");
    // Standard input through a file, as in run().
    char tmpl[] = "/tmp/spectrel-stdin-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(tmpl);
    if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write failed");
    lseek(fd, 0, SEEK_SET);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int outpipe[2];
    int errpipe[2];
    if (pipe(outpipe) != 0 || pipe(errpipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fd, 0);
        dup2(outpipe[1], 1);
        dup2(errpipe[1], 2);
        close(outpipe[0]);
        close(outpipe[1]);
        close(errpipe[0]);
        close(errpipe[1]);
        close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // execv() does not search PATH, and a relative argv[0] is resolved from dir, since chdir()
        // has already happened.
        execv(args[0], args.data());
        _exit(127);
    }
    close(fd);
    close(outpipe[1]);
    close(errpipe[1]);

    // Both pipes are drained together, so that neither can fill and stop
    // the child.
    cli_result res{{}, {}, -1};
    pollfd fds[2] = {{outpipe[0], POLLIN, 0}, {errpipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&res.out, &res.err};
    int open_fds = 2;
    char b[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // A hang-up is reported in revents even though only POLLIN was asked for, so a closed
            // pipe also reaches read(), which then returns 0.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t r = read(fds[k].fd, b, sizeof b);
            if (r > 0) {
                sinks[k]->append(b, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fds[k].fd);
                // poll() ignores negative descriptors, so the slot stays in place while the other
                // pipe is still drained.
                fds[k].fd = -1;
                --open_fds;
            }
        }
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    res.status = decode(ws);
    return res;
}

cli_result run_cli(const std::string& dir, const std::vector<std::string>& args, const std::string& input)
{
    std::vector<std::string> argv{SPECTREL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir, argv, input);
}

}  // namespace testsupport
