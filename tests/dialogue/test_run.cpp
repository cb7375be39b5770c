// Whole runs of the built program on the mistakes a user can make: the
// console input ending, odd answers, names that cannot be used, runs that end
// early, a full disk. In every case no existing file is damaged and no
// temporary file is left behind.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

const std::string ended = "\n Error: no more console input; the run ends. \n";
const std::string press = "\n Press any key to exit.";
const std::string old_psd = "an earlier result\n";

std::string tone(int count)
{
    return record(count, 0.01, [](int q) { return 2.0 * std::sin(0.3 * q) + 0.25 * std::cos(1.1 * q); });
}

// A folder holding rec.txt (100 samples) and old.psd.
struct workdir {
    tempdir dir;
    workdir()
    {
        write_file(dir / "rec.txt", tone(100));
        write_file(dir / "old.psd", old_psd);
    }
    std::vector<std::string> files() const { return list_files(dir.path()); }
};

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count(const std::string& s, const std::string& what)
{
    std::size_t c = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++c;
    return c;
}

const std::vector<std::string> untouched = {"old.psd", "rec.txt"};

// Drops root for the unprivileged user 65534 in a child process.
bool become_nobody()
{
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Whether user 65534 can enter dir (a temporary folder under TMPDIR may sit
// where only root may go).
bool nobody_can_enter(const std::string& dir)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(become_nobody() && access(dir.c_str(), X_OK) == 0 ? 0 : 1);
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// A copy of the program in dir, which that user can run when the checkout
// sits in a folder only root may enter.
std::string program_copy(const std::string& dir)
{
    const std::string exe = dir + "/spectrel-copy";
    write_file(exe, read_file(SPECTREL_EXE));
    chmod(exe.c_str(), 0755);
    return exe;
}

}  // namespace

TEST(Run, ConsoleInputEndingAtAnyQuestionEndsTheRunWithStatus2)
{
    const char* inputs[] = {"", "rec.txt", "rec.txt old.psd", "rec.txt old.psd 16",
                            "rec.txt old.psd 16 1", "missing.txt", "rec.txt rec.txt",
                            "rec.txt old.psd 5 3 abc"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        workdir w;
        const result r = run(w.dir.path(), input);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(ends_with(r.out, ended)) << r.out;
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }
}

TEST(Run, SizeAnswersThatAreNotLegal)
{
    const std::string illegal = "\n Error: illegal n value.  n must be 2^i, where i is an integer.";
    const std::string maximum = "\n maximum allowed value is 65536 ";
    struct c {
        const char* answer;
        bool legal;
        bool above_max;
    };
    const c cases[] = {
        {"16x", false, false}, {"1.6e1", false, false}, {"0x10", false, false},
        {"99999999999", false, true}, {"4294967312", false, true},
        {"-99999999999", false, false}, {"-16", false, false}, {"1", false, false},
        {"65537", false, true}, {"+16", true, false}, {"0016", true, false},
        {"123456789012345678901234567890123456789012345678901234567890123456789012345", false, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.answer);
        workdir w;
        const result r = run(w.dir.path(), std::string("rec.txt out.psd ") + cs.answer + " 8 2 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.out, illegal), cs.legal ? 0u : 1u);
        EXPECT_EQ(count(r.out, maximum), cs.above_max ? 1u : 0u);
        // The refused word is used up and the next one answers the prompt.
        EXPECT_NE(r.out.find(cs.legal ? "\n samples= 16 " : "\n samples= 8 "), std::string::npos);
    }
}

TEST(Run, YesNoAnswersThatAreNotWholeNumbersSelectNothing)
{
    struct c {
        const char* answers;
        bool mean_removal;
        bool hann;
    };
    const c cases[] = {
        {"1 2", true, true}, {"01 +2", true, true}, {"yes hann", false, false},
        {"1.0 2.0", false, false}, {"7 0", false, false}, {"4294967297 4294967298", false, false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.answers);
        workdir w;
        const result r = run(w.dir.path(), std::string("rec.txt out.psd 16 ") + cs.answers + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find("\n mean removal") != std::string::npos, cs.mean_removal);
        EXPECT_EQ(r.out.find("\n Hanning window ") != std::string::npos, cs.hann);
    }
}

TEST(Run, FileNamesLongerThan259CharactersAreAskedAgain)
{
    const std::string too_long = "\n Error: file name longer than 259 characters. \n";
    workdir w;
    const std::string n259(259, 'a');
    const std::string n260(260, 'b');
    const std::string huge(1 << 20, 'c');
    const result r = run(w.dir.path(), huge + " " + n260 + " " + n259 + " rec.txt " + n260 + " out.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, too_long + "\n Please enter the input filename: \n"), 2u);
    EXPECT_EQ(count(r.out, too_long + "\n Please enter the output filename: \n"), 1u);
    // 259 characters are a name: it is tried (and this one does not exist).
    EXPECT_NE(r.out.find("\n Failed to open file: " + n259 + " \n"), std::string::npos);
    EXPECT_NE(r.out.find(" File: out.psd opened. \n"), std::string::npos);
}

TEST(Run, InputThatIsNotARegularFileIsAskedAgain)
{
    workdir w;
    mkdir((w.dir / "sub").c_str(), 0755);
    const result r = run(w.dir.path(), "sub /dev/null . rec.txt out.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"sub", "/dev/null", "."})
        EXPECT_NE(r.out.find(std::string("\n Failed to open file: ") + name +
                             " \n\n Please enter the input filename: \n"),
                  std::string::npos)
            << name;
}

TEST(Run, OutputThatCannotBeOpenedIsAskedAgain)
{
    workdir w;
    mkdir((w.dir / "sub").c_str(), 0755);
    const result r = run(w.dir.path(), "rec.txt nodir/x.psd sub sub/ rec.txt/x out.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"nodir/x.psd", "sub", "sub/", "rec.txt/x"})
        EXPECT_NE(r.out.find(std::string("\n Failed to open file: ") + name +
                             " \n\n Please enter the output filename: \n"),
                  std::string::npos)
            << name;
    EXPECT_NE(r.out.find(" File: rec.txt opened. \n File: out.psd opened. \n"), std::string::npos);
    EXPECT_EQ(w.files(), (std::vector<std::string>{"old.psd", "out.psd", "rec.txt"}));
}

TEST(Run, OutputWithoutWritePermissionIsAskedAgain)
{
    // Run as an unprivileged user where the tests run as root, since root
    // may write anything.
    workdir w;
    mkdir((w.dir / "locked").c_str(), 0555);
    chmod((w.dir / "old.psd").c_str(), 0444);
    chmod(w.dir.path().c_str(), 0777);
    chmod((w.dir / "rec.txt").c_str(), 0644);
    const bool root = geteuid() == 0;
    if (root && !nobody_can_enter(w.dir.path()))
        GTEST_SKIP() << "user 65534 cannot enter " << w.dir.path() << " (TMPDIR)";
    const std::string exe = program_copy(w.dir.path());
    const result r = run(w.dir.path(), "rec.txt old.psd locked/x.psd out.psd 16 2 1\n", [root, exe] {
        if (root && !become_nobody()) _exit(125);
        execl(exe.c_str(), "spectrel", static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\n Failed to open file: old.psd \n"), std::string::npos);
    EXPECT_NE(r.out.find("\n Failed to open file: locked/x.psd \n"), std::string::npos);
    EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    unlink(exe.c_str());
}

TEST(Run, OutputNamingTheInputByAnyPathIsRefused)
{
    const std::string refused =
        "\n Error: the output file must not be the input file. \n\n Please enter the output filename: \n";
    workdir w;
    ASSERT_EQ(link((w.dir / "rec.txt").c_str(), (w.dir / "hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("rec.txt", (w.dir / "soft.txt").c_str()), 0);
    const std::string before = read_file(w.dir / "rec.txt");
    const result r = run(w.dir.path(), "rec.txt rec.txt ./rec.txt hard.txt soft.txt " + w.dir.path() +
                                           "/rec.txt out.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, refused), 5u);
    EXPECT_EQ(read_file(w.dir / "rec.txt"), before);
}

TEST(Run, ReplacesAnExistingOutputOnlyWhenComplete)
{
    workdir w;
    chmod((w.dir / "old.psd").c_str(), 0640);
    ASSERT_EQ(symlink("old.psd", (w.dir / "link.psd").c_str()), 0);
    const result r = run(w.dir.path(), "rec.txt link.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    // The link still points at the file, which now holds the PSD and keeps
    // its permissions.
    struct stat st {};
    ASSERT_EQ(lstat((w.dir / "link.psd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((w.dir / "old.psd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string psd = read_file(w.dir / "old.psd");
    EXPECT_EQ(std::count(psd.begin(), psd.end(), '\n'), 8);
    EXPECT_EQ(w.files(), (std::vector<std::string>{"link.psd", "old.psd", "rec.txt"}));
}

TEST(Run, RunsThatEndEarlyLeaveTheFolderAsItWas)
{
    struct c {
        const char* name;
        std::string record;
        const char* answers;
        int status;
        const char* last;
    };
    const c cases[] = {
        {"ns_error", tone(5), "rec.txt old.psd 2 2 1\n", 2, "\n  ns error:  ns=1"},
        {"one_pair", "0 1\n", "rec.txt old.psd\n", 2,
         "\n Error: the input file holds fewer than two (time, amplitude) pairs. \n"},
        {"half_pair_only", "0.0 x\n", "rec.txt old.psd\n", 2,
         "\n Error: the input file holds fewer than two (time, amplitude) pairs. \n"},
        {"console_ends", tone(100), "rec.txt old.psd 16 1", 2, "\n Error: no more console input; the run ends. \n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        workdir w;
        write_file(w.dir / "rec.txt", cs.record);
        const result r = run(w.dir.path(), cs.answers);
        EXPECT_EQ(r.status, cs.status);
        EXPECT_TRUE(ends_with(r.out, cs.last)) << r.out;
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }
}

TEST(Run, RecordShortenedBetweenThePassesEndsTheRun)
{
    workdir w;
    session s(w.dir.path());
    s.send("rec.txt old.psd\n");
    ASSERT_TRUE(s.wait_for("Enter samples per segment"));
    write_file(w.dir / "rec.txt", tone(10));
    s.send("64 2 1\n");
    const result r = s.finish();
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(ends_with(r.out, "\n Error: the input ended before the first segment was full. \n")) << r.out;
    EXPECT_EQ(w.files(), untouched);
    EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
}

TEST(Run, FullDiskKeepsTheExistingFileAndEndsWithStatus2)
{
    workdir w;
    write_file(w.dir / "rec.txt", tone(5000));
    const result r = run(w.dir.path(), "rec.txt old.psd 4096 2 1\n", [] {
        // A file-size limit stands in for a full disk.
        rlimit lim{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("\n Error: could not write the output file old.psd \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n overall rms = "), std::string::npos);
    EXPECT_TRUE(ends_with(r.out, press));
    EXPECT_EQ(w.files(), untouched);
    EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
}

TEST(Run, DeviceOutputIsWrittenDirectly)
{
    workdir w;
    const result r = run(w.dir.path(), "rec.txt /dev/null 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" File: /dev/null opened. \n"), std::string::npos);
    EXPECT_TRUE(ends_with(r.out, press));
    EXPECT_EQ(w.files(), untouched);
}

TEST(Run, WorkedSineGivesTheExpectedPsd)
{
    // 40 samples of 2 sin(2 pi 12.5 t) at 0.01 s, 16 per segment: 4 averages,
    // df = 1/0.15 s, the tone's power A^2/(2 df) = 0.3 at 13.333 Hz, and an
    // overall rms of A/sqrt(2).
    tempdir dir;
    write_file(dir / "w.txt", record(40, 0.01, [](int q) { return 2.0 * std::sin(2 * M_PI * 12.5 * q * 0.01); }));
    const result r = run(dir.path(), "w.txt w.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n nave = 4 "), std::string::npos);
    EXPECT_NE(r.out.find("\n The peak is:    13.333 Hz       0.3 G^2/Hz \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n overall rms =  1.414e+00 "), std::string::npos);
    std::istringstream psd(read_file(dir / "w.psd"));
    double f = 0.0;
    double p = 0.0;
    int line = 0;
    while (psd >> f >> p) {
        EXPECT_NEAR(f, line / 0.15, 5e-4) << line;
        if (line == 2)
            EXPECT_NEAR(p, 0.3, 1e-4);
        else
            EXPECT_LT(p, 1e-12) << line;
        ++line;
    }
    EXPECT_EQ(line, 8);
}

// Records that would give a plainly wrong result stop the run with a message
// naming the sample, status 2, and the existing output file as it was.
TEST(Run, RecordsThatCannotBeAnalysedEndTheRunWithStatus2)
{
    std::string zero_first = "0 1\n0 2\n0 3\n0 4\n";   // the first segment's times all equal
    for (int q = 4; q < 40; ++q) zero_first += std::to_string(q * 0.01) + " 1\n";
    std::string long_number = tone(20) + "0.2 1." + std::string(70000, '0') + "\n";
    long_number += tone(20);
    struct c {
        const char* name;
        std::string record;
        const char* answers;
        std::string last;
    };
    const c cases[] = {
        {"nan_time", "0 1\n0.01 2\nnan 3\n0.03 4\n", "rec.txt old.psd\n",
         "\n Error: sample 3 has a time that is not a finite number. \n"},
        {"huge_time", "0 1\n1e999 2\n", "rec.txt old.psd\n",
         "\n Error: sample 2 has a time that is not a finite number. \n"},
        {"clock_reset", tone(30) + "0 1\n0.01 2\n", "rec.txt old.psd\n",
         "\n Error: the time of sample 31 is earlier than the time before it. \n"},
        {"first_segment_flat", zero_first, "rec.txt old.psd 4 2 1\n",
         "\n Error: the time stamps do not advance. \n"},
        {"amplitude_1e39_first", "0 1\n0.01 1e39\n0.02 1\n0.03 1\n", "rec.txt old.psd 4 2 1\n",
         "\n Error: sample 2 has an amplitude that is not a finite number. \n"},
        {"amplitude_inf_later", tone(12) + "0.12 -inf\n", "rec.txt old.psd 4 2 1\n",
         "\n Error: sample 13 has an amplitude that is not a finite number. \n"},
        {"number_too_long", long_number, "rec.txt old.psd\n",
         "\n Error: sample 21 has a number too long to read. \n"},
        // Finite amplitudes whose transform is not: no PSD of infinities.
        {"amplitudes_too_large", record(1024, 0.01, [](int q) { return 1e37 * std::sin(0.7 * q); }),
         "rec.txt old.psd 256 1 2\n",
         "\n Error: the amplitudes are too large for the transform (the PSD would not be finite). \n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        workdir w;
        write_file(w.dir / "rec.txt", cs.record);
        const result r = run(w.dir.path(), cs.answers);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(ends_with(r.out, cs.last)) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }
}

// A record that changes between the advisor's pass and the analysis
// (appended to, rewritten in place) is refused at the end of the data.
TEST(Run, RecordChangedBetweenThePassesIsRefused)
{
    struct c {
        const char* name;
        std::string now;
    };
    const c cases[] = {
        {"appended", tone(100) + tone(10)},
        {"rewritten_same_size", [] {
             std::string t = tone(100);
             t[t.size() - 3] = t[t.size() - 3] == '1' ? '2' : '1';
             return t;
         }()},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        workdir w;
        session s(w.dir.path());
        s.send("rec.txt old.psd\n");
        ASSERT_TRUE(s.wait_for("Enter samples per segment"));
        struct stat was {};
        ASSERT_EQ(stat((w.dir / "rec.txt").c_str(), &was), 0);
        write_file(w.dir / "rec.txt", cs.now);
        // A later modification time, set: a coarse clock may not have moved.
        const timespec times[2] = {{0, UTIME_OMIT}, {was.st_mtim.tv_sec + 1, was.st_mtim.tv_nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, (w.dir / "rec.txt").c_str(), times, 0), 0);
        s.send("16 2 1\n");
        const result r = s.finish();
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(ends_with(r.out, "\n iflag=905 \n\n Error: the input file changed while it was read. \n"))
            << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }
}

// A read error on the record is not its end: injected with strace on the
// reads of rec.txt (and of nothing else), every one of them, or the second
// one where the first ended inside a number (the count then must not take
// the cut number for text ending the data).
TEST(Run, ReadErrorOnTheRecordEndsTheRun)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    struct c {
        const char* name;
        std::string record;
        const char* inject;
    };
    const c cases[] = {
        {"every_read", tone(100), "inject=read:error=EIO"},
        {"second_read_inside_an_exponent", cut_record("e"), "inject=read:error=EIO:when=2"},
        {"second_read_after_a_sign", cut_record(" -"), "inject=read:error=EIO:when=2"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        ASSERT_FALSE(cs.record.empty());
        workdir w;
        write_file(w.dir / "rec.txt", cs.record);
        const char* inject = cs.inject;
        const result r = run(w.dir.path(), "rec.txt old.psd 16 2 1\n", [inject] {
            // LeakSanitizer cannot work under ptrace (the sanitizer build).
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl("/usr/bin/strace", "strace", "-qq", "-o", "/dev/null", "-P", "./rec.txt", "-e", "trace=read", "-e",
                  inject, SPECTREL_EXE, static_cast<char*>(nullptr));
            _exit(127);
        });
        if (r.status == 127 || r.out.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(ends_with(r.out, "\n Error: could not read the input file rec.txt \n"))
            << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }
}

// Outputs that would hang the question or fail at the very end are refused
// at the question and asked again.
TEST(Run, FifoWithoutReaderAndOtherUsersFileInStickyFolderAreAskedAgain)
{
    workdir w;
    ASSERT_EQ(mkfifo((w.dir / "pipe").c_str(), 0666), 0);
    const result r = run(w.dir.path(), "rec.txt pipe out.psd 16 2 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n Failed to open file: pipe \n\n Please enter the output filename: \n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" File: out.psd opened. \n"), std::string::npos);

    if (geteuid() != 0) GTEST_SKIP() << "the sticky-folder case needs root to make another user's file";
    workdir s;
    chmod(s.dir.path().c_str(), 01777);
    chmod((s.dir / "rec.txt").c_str(), 0644);
    // old.psd belongs to root, writable by all: in a sticky folder another
    // user may write it but not replace it.
    chmod((s.dir / "old.psd").c_str(), 0666);
    if (!nobody_can_enter(s.dir.path()))
        GTEST_SKIP() << "user 65534 cannot enter " << s.dir.path() << " (TMPDIR)";
    const std::string exe = program_copy(s.dir.path());
    const result u = run(s.dir.path(), "rec.txt old.psd mine.psd 16 2 1\n", [exe] {
        if (!become_nobody()) _exit(125);
        execl(exe.c_str(), "spectrel", static_cast<char*>(nullptr));
        _exit(127);
    });
    EXPECT_EQ(u.status, 1) << u.out;
    EXPECT_NE(u.out.find("\n Failed to open file: old.psd \n"), std::string::npos) << u.out;
    EXPECT_EQ(read_file(s.dir / "old.psd"), old_psd);
    unlink(exe.c_str());
}

// Every signal that would end the run leaves no trace and ends it by that
// signal; one the caller ignored (nohup) stays ignored.
TEST(Run, SignalsEndTheRunCleanlyUnlessIgnored)
{
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(sig);
        workdir w;
        session s(w.dir.path());
        s.send("rec.txt old.psd\n");
        ASSERT_TRUE(s.wait_for("Enter samples per segment"));
        s.kill(sig);
        const result r = s.finish();
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(w.files(), untouched);
        EXPECT_EQ(read_file(w.dir / "old.psd"), old_psd);
    }

    // Ignored here, so ignored in the program it starts, as under nohup.
    workdir w;
    const auto before = signal(SIGHUP, SIG_IGN);
    session s(w.dir.path());
    s.send("rec.txt old.psd\n");
    const bool asked = s.wait_for("Enter samples per segment");
    s.kill(SIGHUP);
    s.send("16 2 1\n");
    s.close_input();
    const result r = s.finish();
    signal(SIGHUP, before);
    ASSERT_TRUE(asked);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(r.out, press));
}
