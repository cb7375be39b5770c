// The output file layer on its own: what it refuses, how it replaces an
// existing file (mode, owner, links), FIFOs, and that a run ended by a
// signal or by SIGKILL leaves the folder as it was.
#include "platform/console.h"
#include "platform/outfile.h"

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <grp.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

namespace {

using spectrel::outfile::opened;
namespace outfile = spectrel::outfile;
using testsupport::list_files;
using testsupport::read_file;
using testsupport::write_file;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// A folder under /tmp that the unprivileged user of the tests can enter
// (the checkout may sit where only root may go).
class scratch {
public:
    explicit scratch(mode_t mode = 0777)
    {
        char tmpl[] = "/tmp/spectrel-plat-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        chmod(path_.c_str(), mode);
    }
    ~scratch()
    {
        nftw(
            path_.c_str(),
            [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child's end: its exit status, or killed(sig) when a signal ended it.
constexpr int killed(int sig)
{
    return 1000 + sig;
}

int decode(int ws)
{
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) return killed(WTERMSIG(ws));
    return -1;
}

// Runs body in a child process; its return value is the exit status. A
// child that hangs is ended by SIGALRM after a while.
template <class F>
int in_child(F body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        _exit(body());
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return decode(ws);
}

void become_nobody()
{
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(99);
}

// Makes open(O_TMPFILE) fail with EOPNOTSUPP in this process, as on a file
// system without unnamed files, so that the named temporary file is used.
bool refuse_unnamed_files()
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        // The flags' low word (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
#endif
}

bool unnamed_files_work(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string lines(int count)
{
    std::string s;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%11.5e %11.5e\n", i * 0.5, 1.0 / (i + 1));
        s += line;
    }
    return s;
}

void put(const std::string& s)
{
    outfile::write(s.data(), s.size());
}

// A temporary file of the layer: ".NAME.spectrel-PID-XXXXXX" beside the
// output NAME.
bool has_temporary(const std::vector<std::string>& names)
{
    for (const auto& n : names)
        if (n[0] == '.' && n.find(".spectrel-") != std::string::npos) return true;
    return false;
}

TEST(Outfile, WritesManySmallPiecesAndReplacesOnlyAtCommit)
{
    scratch dir;
    const std::string out = dir / "out.psd";
    write_file(out, "old\n");
    ASSERT_EQ(outfile::open(out.c_str(), nullptr, nullptr), opened::ok);
    std::string expect;
    char line[64];
    for (int i = 0; i < 32768; ++i) {
        const int n = std::snprintf(line, sizeof line, "%11.5e %11.5e\n", i * 0.25, 1.0 / (i + 1));
        outfile::write(line, static_cast<std::size_t>(n));
        expect.append(line, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(read_file(out), "old\n");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(read_file(out), expect);
    EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"out.psd"});
}

TEST(Outfile, RefusesNamesThatCannotBeWritten)
{
    scratch dir;
    write_file(dir / "file", "kept\n");
    mkdir((dir / "sub").c_str(), 0755);
    for (const std::string& name : {dir / "sub", dir / "missing/out.psd", dir / "file/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outfile::open(name.c_str(), nullptr, nullptr), opened::failed);
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"file"});
        EXPECT_EQ(read_file(dir / "file"), "kept\n");
    }
}

TEST(Outfile, RefusesTheInputByAnyPath)
{
    scratch dir;
    write_file(dir / "in.txt", "0 1\n");
    mkdir((dir / "sub").c_str(), 0755);
    ASSERT_EQ(symlink("in.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(link((dir / "in.txt").c_str(), (dir / "hard").c_str()), 0);
    std::FILE* in = std::fopen((dir / "in.txt").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (const std::string& name : {dir / "in.txt", dir / "link", dir / "hard", dir / "sub/../in.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outfile::open(name.c_str(), in, (dir / "in.txt").c_str()), opened::same_as_input);
    }
    std::fclose(in);
    EXPECT_EQ(read_file(dir / "in.txt"), "0 1\n");
}

TEST(Outfile, ReplacesTheFileALinkPointsTo)
{
    scratch dir;
    write_file(dir / "real.psd", "old\n");
    ASSERT_EQ(symlink("real.psd", (dir / "link.psd").c_str()), 0);
    ASSERT_EQ(outfile::open((dir / "link.psd").c_str(), nullptr, nullptr), opened::ok);
    put("new\n");
    ASSERT_TRUE(outfile::commit());
    struct stat st {};
    ASSERT_EQ(lstat((dir / "link.psd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "real.psd"), "new\n");
}

TEST(Outfile, NewFileModeFollowsTheUmask)
{
    struct row {
        mode_t mask;
        mode_t mode;
    };
    for (const row r : {row{022, 0644}, row{077, 0600}, row{0, 0666}}) {
        SCOPED_TRACE(r.mask);
        scratch dir;
        const mode_t old = umask(r.mask);
        const opened o = outfile::open((dir / "out.psd").c_str(), nullptr, nullptr);
        put("x\n");
        const bool ok = outfile::commit();
        umask(old);
        ASSERT_EQ(o, opened::ok);
        ASSERT_TRUE(ok);
        struct stat st {};
        ASSERT_EQ(stat((dir / "out.psd").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.mode);
    }
}

// Root replacing another user's file: the user keeps the file, with its
// permissions but never a set-user-ID, set-group-ID or sticky bit.
TEST(Outfile, ReplacementKeepsOwnerAndPermissionsWithoutSpecialBits)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    struct row {
        mode_t before;
        mode_t after;
    };
    for (const row r : {row{06777, 0777}, row{0640, 0640}, row{01755, 0755}, row{02750, 0750}}) {
        SCOPED_TRACE(r.before);
        scratch dir;
        const std::string out = dir / "out.psd";
        write_file(out, "old\n");
        ASSERT_EQ(chown(out.c_str(), nobody, nogroup), 0);
        ASSERT_EQ(chmod(out.c_str(), r.before), 0);
        ASSERT_EQ(outfile::open(out.c_str(), nullptr, nullptr), opened::ok);
        put("new\n");
        ASSERT_TRUE(outfile::commit());
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.after);
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(st.st_gid, nogroup);
        EXPECT_EQ(read_file(out), "new\n");
    }
}

// In a sticky folder another user's file cannot be replaced by rename, so
// the output is refused at once (and the file left alone).
TEST(Outfile, StickyFolderRefusesAnotherUsersFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    struct row {
        mode_t folder_mode;
        uid_t owner;
        int status;  // 0 written, 1 refused
    };
    for (const row r : {row{01777, 0, 1}, row{01777, nobody, 0}, row{0777, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::oct << r.folder_mode << " owner " << std::dec << r.owner);
        scratch dir(r.folder_mode);
        const std::string out = dir / "out.psd";
        write_file(out, "old\n");
        ASSERT_EQ(chown(out.c_str(), r.owner, r.owner == 0 ? 0 : nogroup), 0);
        ASSERT_EQ(chmod(out.c_str(), 0666), 0);
        const int status = in_child([&] {
            become_nobody();
            const opened o = outfile::open(out.c_str(), nullptr, nullptr);
            if (o != opened::ok) return o == opened::failed ? 1 : 2;
            put("new\n");
            return outfile::commit() ? 0 : 3;
        });
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(read_file(out), r.status == 0 ? "new\n" : "old\n");
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"out.psd"});
    }
}

// A symbolic link in a sticky, world-writable folder (like /tmp) that
// neither the user nor the folder's owner made is not followed, by root
// either, whatever the system's fs.protected_symlinks: another user may
// have put it there for the output to land on a file of his choosing. The
// link as the output's name or as a folder on its path.
TEST(Outfile, StickyFolderRefusesAnotherUsersLink)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to other users";
    constexpr uid_t root = 0;
    constexpr uid_t third = 65533;  // neither the user nor the folder's owner
    struct row {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool as_nobody;
        bool to_folder;  // the link is a folder on the path, not the name
        bool refused;
    };
    const row rows[] = {
        {"another_users_link", 01777, root, nobody, false, false, true},
        {"another_users_link_to_a_folder", 01777, root, nobody, false, true, true},
        {"another_users_link_as_nobody", 01777, root, third, true, false, true},
        {"own_link", 01777, root, root, false, false, false},
        {"own_link_as_nobody", 01777, root, nobody, true, false, false},
        {"folder_owners_link", 01777, nobody, nobody, false, false, false},
        {"folder_owners_link_as_nobody", 01777, root, root, true, false, false},
        {"folder_not_sticky", 0777, root, nobody, false, false, false},
        {"folder_not_world_writable", 01775, root, nobody, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch dir(r.folder_mode);
        ASSERT_EQ(chown(dir.path().c_str(), r.folder_owner, r.folder_owner == root ? 0 : nogroup), 0);
        scratch elsewhere;
        const std::string real = elsewhere / "real.psd";
        write_file(real, "old\n");
        ASSERT_EQ(chmod(real.c_str(), 0666), 0);
        const std::string link = dir / (r.to_folder ? "d" : "out.psd");
        ASSERT_EQ(symlink(r.to_folder ? elsewhere.path().c_str() : real.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), r.link_owner, r.link_owner == root ? 0 : nogroup), 0);
        const std::string name = r.to_folder ? link + "/real.psd" : link;
        const int status = in_child([&] {
            if (r.as_nobody) become_nobody();
            const opened o = outfile::open(name.c_str(), nullptr, nullptr);
            if (o != opened::ok) return o == opened::foreign_link ? 1 : 2;
            put("new\n");
            return outfile::commit() ? 0 : 3;
        });
        EXPECT_EQ(status, r.refused ? 1 : 0);
        EXPECT_EQ(read_file(real), r.refused ? "old\n" : "new\n");
        EXPECT_EQ(list_files(elsewhere.path()), std::vector<std::string>{"real.psd"});
        struct stat st {};
        EXPECT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(Outfile, FifoWithoutReaderFailsAtOnce)
{
    scratch dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int status = in_child([&] {
        alarm(5);
        return outfile::open(fifo.c_str(), nullptr, nullptr) == opened::failed ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << (status == killed(SIGALRM) ? "the open waited for a reader" : "");
    EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(Outfile, FifoWithReaderIsWrittenDirectly)
{
    scratch dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(outfile::open(fifo.c_str(), nullptr, nullptr), opened::ok);
    put("1 2\n3 4\n");
    EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"fifo"});
    ASSERT_TRUE(outfile::commit());
    char got[64];
    const ssize_t n = read(reader, got, sizeof got);
    close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(n)), "1 2\n3 4\n");
}

// A run ended by a signal while it writes, in a child whose output goes to
// an unnamed temporary file or (the file system refusing those) a named
// one: the folder is left as it was and the process dies of the signal.
TEST(Outfile, EndedRunLeavesTheFolderAsItWas)
{
    struct row {
        int sig;
        bool unnamed;
    };
    const std::vector<row> rows = {
        {SIGKILL, true}, {SIGTERM, true},  {SIGHUP, false},  {SIGINT, false},    {SIGQUIT, false},
        {SIGTERM, false}, {SIGPIPE, false}, {SIGALRM, false}, {SIGUSR1, false},   {SIGUSR2, false},
        {SIGXCPU, false}, {SIGVTALRM, false}, {SIGPROF, false},
    };
    for (const row r : rows) {
        SCOPED_TRACE(testing::Message() << strsignal(r.sig) << (r.unnamed ? " unnamed" : " named"));
        scratch dir;
        if (r.unnamed && !unnamed_files_work(dir.path())) GTEST_SKIP() << "no O_TMPFILE on /tmp";
        const std::string out = dir / "out.psd";
        write_file(out, "old\n");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!r.unnamed && !refuse_unnamed_files()) _exit(97);
            spectrel::console::install_signal_handlers();
            if (outfile::open(out.c_str(), nullptr, nullptr) != opened::ok) _exit(98);
            put(lines(8000));  // more than a buffer: part of it is in the file
            if (::write(ready[1], "r", 1) != 1) _exit(96);
            for (;;) pause();
        }
        close(ready[1]);
        char c = 0;
        const bool started = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        std::vector<std::string> during = list_files(dir.path());
        kill(pid, r.sig);
        int ws = 0;
        waitpid(pid, &ws, 0);
        ASSERT_TRUE(started) << "child status " << decode(ws);
        if (r.unnamed)
            EXPECT_EQ(during, std::vector<std::string>{"out.psd"});
        else
            EXPECT_TRUE(has_temporary(during)) << "the named temporary file was not in use";
        EXPECT_EQ(decode(ws), killed(r.sig));
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"out.psd"});
        EXPECT_EQ(read_file(out), "old\n");
    }
}

// A crash while the output is written to a named temporary file: the
// signal's handler removes that file, and the process still dies of the
// signal it got. The ones a program sends itself (abort, a fault the
// hardware reports) as well.
TEST(Outfile, CrashLeavesNoNamedTemporaryFile)
{
    struct row {
        int sig;
        void (*crash)(int);
    };
    const auto by_raise = [](int sig) { raise(sig); };
    const auto by_abort = [](int) { std::abort(); };
    const std::vector<row> rows = {
        {SIGABRT, by_raise}, {SIGABRT, by_abort}, {SIGSEGV, by_raise}, {SIGBUS, by_raise},
        {SIGFPE, by_raise},  {SIGILL, by_raise},  {SIGTRAP, by_raise}, {SIGSYS, by_raise},
    };
    int ran = 0;
    for (const row r : rows) {
        SCOPED_TRACE(testing::Message() << strsignal(r.sig) << (r.crash == by_raise ? " raised" : " by abort()"));
        // A signal a sanitizer already handles is its own (the program
        // leaves such a handler alone): not this test's.
        struct sigaction now {};
        sigaction(r.sig, nullptr, &now);
        if (now.sa_handler != SIG_DFL) continue;
        ++ran;
        scratch dir;
        const std::string out = dir / "out.psd";
        write_file(out, "old\n");
        const int status = in_child([&] {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!refuse_unnamed_files()) return 97;
            spectrel::console::install_signal_handlers();
            if (outfile::open(out.c_str(), nullptr, nullptr) != opened::ok) return 98;
            put(lines(8000));
            if (!has_temporary(list_files(dir.path()))) return 96;
            r.crash(r.sig);
            return 0;
        });
        EXPECT_EQ(status, killed(r.sig));
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"out.psd"});
        EXPECT_EQ(read_file(out), "old\n");
    }
    // abort() is left to the program under every sanitizer used here.
    EXPECT_GE(ran, 2);
}

// A file-size limit reached while writing is a failed commit that keeps the
// old file, not a SIGXFSZ that ends the process.
TEST(Outfile, FileSizeLimitIsAWriteError)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        scratch dir;
        const std::string out = dir / "out.psd";
        write_file(out, "old\n");
        const int status = in_child([&] {
            if (!unnamed && !refuse_unnamed_files()) return 97;
            spectrel::console::install_signal_handlers();
            const rlimit small{16384, 16384};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 96;
            if (outfile::open(out.c_str(), nullptr, nullptr) != opened::ok) return 98;
            put(lines(8000));
            return outfile::commit() ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << (status == killed(SIGXFSZ) ? "killed by SIGXFSZ" : "");
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"out.psd"});
        EXPECT_EQ(read_file(out), "old\n");
    }
}

TEST(Console, IgnoredSignalStaysIgnored)
{
    struct row {
        int sig;
        bool ignored;
    };
    for (const row r : {row{SIGHUP, true}, row{SIGHUP, false}, row{SIGINT, true}, row{SIGTERM, false}}) {
        SCOPED_TRACE(testing::Message() << strsignal(r.sig) << (r.ignored ? " ignored" : ""));
        const int status = in_child([&] {
            if (r.ignored) std::signal(r.sig, SIG_IGN);
            spectrel::console::install_signal_handlers();
            raise(r.sig);
            return 0;
        });
        EXPECT_EQ(status, r.ignored ? 0 : killed(r.sig));
    }
}

TEST(Outfile, StandardOutputIsWrittenDirectly)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int status = in_child([&] {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        std::printf("before\n");
        outfile::open_stdout();
        put("1 2\n");
        return outfile::commit() ? 0 : 1;
    });
    close(p[1]);
    std::string got;
    char b[256];
    ssize_t n;
    while ((n = read(p[0], b, sizeof b)) > 0) got.append(b, static_cast<std::size_t>(n));
    close(p[0]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, "before\n1 2\n");
}


// Whether every name is a temporary file of the output it starts with:
// ".NAME.spectrel-PID-XXXXXX", PID this process's.
bool temporaries_of(const std::vector<std::string>& names, const std::vector<std::string>& outputs)
{
    if (names.size() != outputs.size()) return false;
    std::vector<std::string> want;
    for (const auto& o : outputs) want.push_back("." + o + ".spectrel-" + std::to_string(getpid()) + "-");
    for (const auto& n : names) {
        bool found = false;
        for (auto& w : want)
            if (!w.empty() && n.size() == w.size() + 6 && n.compare(0, w.size(), w) == 0) {
                w.clear();
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

std::vector<std::string> hidden_of(const std::string& dir)
{
    std::vector<std::string> h;
    for (const auto& n : list_files(dir))
        if (n[0] == '.') h.push_back(n);
    return h;
}

// Outputs held back while staging: each finished under its temporary name
// beside it, the old files kept, until publish() renames them, in their
// order (b and c, order 0, as committed, then a, order 1). A rename that
// fails (its name taken meanwhile by a folder that is not empty) stops
// there: the outputs before it are new, the ones after it old, and no
// temporary file is left. In a child, with named temporary files or
// unnamed ones linked to their names once complete.
TEST(Outfile, StagedOutputsArePutInPlaceTogetherInTheirOrder)
{
    struct row {
        const char* fails;   // the output whose rename fails (null: none)
        bool unnamed;
    };
    const row rows[] = {{nullptr, true}, {nullptr, false}, {"c.csv", true}, {"c.csv", false}, {"a.psd", false},
                        {"b.csv", true}};
    const std::vector<std::string> order = {"b.csv", "c.csv", "a.psd"};
    for (const row r : rows) {
        SCOPED_TRACE(testing::Message() << (r.fails ? r.fails : "none fails") << (r.unnamed ? ", unnamed" : ", named"));
        scratch dir;
        if (r.unnamed && !unnamed_files_work(dir.path())) GTEST_SKIP() << "no O_TMPFILE on /tmp";
        for (const auto& f : order) write_file(dir / f, "old " + f + "\n");
        const int status = in_child([&] {
            if (!r.unnamed && !refuse_unnamed_files()) return 97;
            outfile::stage();
            const std::pair<const char*, int> outs[] = {{"a.psd", 1}, {"b.csv", 0}, {"c.csv", 0}};
            for (const auto& [name, ord] : outs) {
                if (outfile::open((dir / name).c_str(), nullptr, nullptr) != opened::ok) return 98;
                put(std::string("new ") + name + "\n");
                if (!outfile::commit(ord)) return 96;
            }
            for (const auto& f : order)
                if (read_file(dir / f) != "old " + f + "\n") return 95;
            if (!temporaries_of(hidden_of(dir.path()), {"a.psd", "b.csv", "c.csv"})) return 94;
            if (r.fails) {
                // The name taken by a folder that is not empty: the rename fails.
                if (unlink((dir / r.fails).c_str()) != 0 || mkdir((dir / r.fails).c_str(), 0755) != 0) return 93;
                write_file(dir / r.fails + "/inside", "x\n");
            }
            std::string failed;
            const bool ok = outfile::publish(failed);
            if (ok != (r.fails == nullptr)) return 92;
            if (r.fails && failed != dir / r.fails) return 91;
            return 0;
        });
        ASSERT_EQ(status, 0);
        bool before_failure = true;
        for (const auto& f : order) {
            SCOPED_TRACE(f);
            if (r.fails && f == r.fails) {
                before_failure = false;
                EXPECT_EQ(read_file(dir / f + "/inside"), "x\n");
                continue;
            }
            EXPECT_EQ(read_file(dir / f), (before_failure ? "new " : "old ") + f + "\n");
        }
        EXPECT_TRUE(hidden_of(dir.path()).empty());
    }
}

// Staged outputs dropped: every file as it was, no temporary file left;
// discard() tells how many there were, and the next output is put in place
// at its commit again.
TEST(Outfile, DiscardedOutputsLeaveEveryFileAsItWas)
{
    scratch dir;
    write_file(dir / "a.psd", "old a\n");
    outfile::stage();
    for (const char* name : {"a.psd", "b.csv"}) {
        ASSERT_EQ(outfile::open((dir / name).c_str(), nullptr, nullptr), opened::ok);
        put(lines(8000));
        ASSERT_TRUE(outfile::commit());
    }
    EXPECT_EQ(hidden_of(dir.path()).size(), 2u);
    EXPECT_EQ(outfile::discard(), 2u);
    EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"a.psd"});
    EXPECT_EQ(read_file(dir / "a.psd"), "old a\n");
    ASSERT_EQ(outfile::open((dir / "a.psd").c_str(), nullptr, nullptr), opened::ok);
    put("new a\n");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(read_file(dir / "a.psd"), "new a\n");
}

// A signal once outputs are staged, before they are put in place: the
// handler removes every staged temporary file, and the open one, and the
// process dies of the signal with every file as it was.
TEST(Outfile, SignalBeforePublishRemovesEveryStagedFile)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(testing::Message() << strsignal(sig) << (unnamed ? " unnamed" : " named"));
            scratch dir;
            if (unnamed && !unnamed_files_work(dir.path())) GTEST_SKIP() << "no O_TMPFILE on /tmp";
            write_file(dir / "a.psd", "old a\n");
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                if (!unnamed && !refuse_unnamed_files()) _exit(97);
                spectrel::console::install_signal_handlers();
                outfile::stage();
                for (const char* name : {"a.psd", "b.csv"}) {
                    if (outfile::open((dir / name).c_str(), nullptr, nullptr) != opened::ok) _exit(98);
                    put(lines(8000));
                    if (!outfile::commit()) _exit(96);
                }
                if (outfile::open((dir / "c.csv").c_str(), nullptr, nullptr) != opened::ok) _exit(95);
                put(lines(8000));
                if (::write(ready[1], "r", 1) != 1) _exit(94);
                for (;;) pause();
            }
            close(ready[1]);
            char c = 0;
            const bool started = read(ready[0], &c, 1) == 1;
            close(ready[0]);
            const std::size_t during = hidden_of(dir.path()).size();
            kill(pid, sig);
            int ws = 0;
            waitpid(pid, &ws, 0);
            ASSERT_TRUE(started) << "child status " << decode(ws);
            EXPECT_EQ(during, unnamed ? 2u : 3u);
            EXPECT_EQ(decode(ws), killed(sig));
            EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"a.psd"});
            EXPECT_EQ(read_file(dir / "a.psd"), "old a\n");
        }
    }
}

// The temporary files a process killed by SIGKILL left beside an output
// are removed when that output is next opened, when their process is gone;
// those of a running process, of another output, and names that are not
// the layer's stay.
TEST(Outfile, StaleTemporaryFilesOfAGoneProcessAreRemoved)
{
    scratch dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string g = std::to_string(gone);
    const std::vector<std::string> stay = {".out.psd.spectrel-1-abcdef", ".other.psd.spectrel-" + g + "-abcdef",
                                           ".out.psd.spectrel-" + g + "-abc", ".spectrel-abcdef", "out.psd"};
    for (const auto& f : stay) write_file(dir / f, "left\n");
    write_file(dir / (".out.psd.spectrel-" + g + "-abcdef"), "left by SIGKILL\n");
    write_file(dir / (".out.psd.spectrel-" + g + "-XyZ012"), "left by SIGKILL\n");
    ASSERT_EQ(outfile::open((dir / "out.psd").c_str(), nullptr, nullptr), opened::ok);
    put("new\n");
    ASSERT_TRUE(outfile::commit());
    std::vector<std::string> want = stay;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_files(dir.path()), want);
    EXPECT_EQ(read_file(dir / "out.psd"), "new\n");
}

// A scratch file in a folder: read back as written, and nothing of it in
// the folder, then or after it is closed (an unnamed file, or a named one
// that loses its name at once); none in a folder that does not exist.
TEST(Outfile, ScratchFileLeavesNothingInItsFolder)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        scratch dir;
        const int status = in_child([&] {
            if (!unnamed && !refuse_unnamed_files()) return 97;
            std::FILE* f = outfile::scratch_file(dir.path().c_str());
            if (!f) return 98;
            const std::string text = lines(8000);
            if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) return 96;
            if (!list_files(dir.path()).empty()) return 95;
            std::rewind(f);
            std::string back(text.size(), '\0');
            if (std::fread(&back[0], 1, back.size(), f) != back.size() || back != text) return 94;
            std::fclose(f);
            return outfile::scratch_file((dir / "missing").c_str()) == nullptr ? 0 : 93;
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(list_files(dir.path()).empty());
    }
    EXPECT_GT(outfile::free_bytes("/tmp"), 0);
    EXPECT_EQ(outfile::free_bytes("/tmp/spectrel-no-such-folder/x"), -1);
}

}  // namespace
