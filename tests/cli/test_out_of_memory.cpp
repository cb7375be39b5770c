// Runs of the built program with too little memory for their analysis (a
// limit on the address space): each ends as a failed run does, with its
// text and status, its outputs not written and nothing left behind; never
// by a signal or std::terminate.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr long long mib = 1 << 20;
const char prlimit_tool[] = "/usr/bin/prlimit";

std::string as_limit(long long bytes)
{
    return "--as=" + std::to_string(bytes);
}

bool starts_with(const std::string& s, const std::string& head)
{
    return s.compare(0, head.size(), head) == 0;
}

// A record long enough for segments of 65536 samples (the largest buffers).
std::string long_record()
{
    return record(140000, 0.0005, [](int i) { return std::sin(0.21 * i) + 0.2 * std::cos(1.7 * i); });
}

// The least limit, in steps of 4 MiB, under which the program starts at
// all (its static storage and libraries take their share): 0 when none up
// to 1 GiB.
long long least_start(const std::string& dir)
{
    for (long long limit = 16 * mib; limit <= 1024 * mib; limit += 4 * mib) {
        const cli_result r = run_program(dir, {prlimit_tool, as_limit(limit), SPECTREL_EXE, "--version"});
        if (r.status == 0) return limit;
    }
    return 0;
}

}  // namespace

// From the least limit the program starts under, up: every run either
// writes its PSD (status 0) or fails with status 1 and one of its texts of
// a run without memory (or without the thread the analysis needs), its
// output not written.
TEST(OutOfMemory, TheCommandLineFailsARunWithoutMemoryAsAFailedInput)
{
    if (access(prlimit_tool, X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    tempdir dir;
    write_file(dir / "rec.txt", long_record());
    const long long start = least_start(dir.path());
    if (start == 0) GTEST_SKIP() << "the program starts under no limit up to 1 GiB";
    int failed = 0;
    int done = 0;
    for (long long limit = start; limit < start + 160 * mib && done < 3; limit += 2 * mib) {
        SCOPED_TRACE(::testing::Message() << limit / mib << " MiB");
        const cli_result r = run_program(
            dir.path(), {prlimit_tool, as_limit(limit), SPECTREL_EXE, "rec.txt", "-n", "65536", "-o", "o.psd"});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        if (r.status == 0) {
            ++done;
            EXPECT_EQ(list_files(dir.path()), (std::vector<std::string>{"o.psd", "rec.txt"}));
            std::remove((dir / "o.psd").c_str());
            continue;
        }
        ++failed;
        const bool memory = r.err == "spectrel: rec.txt: out of memory: the analysis could not have the memory it "
                                     "needs\n";
        const bool thread = starts_with(r.err, "spectrel: rec.txt: the system refused the analysis a thread: ");
        EXPECT_TRUE(memory || thread) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"rec.txt"});
    }
    EXPECT_GT(failed, 0) << "no limit was too small for the run";
    EXPECT_GT(done, 0) << "no limit was large enough for the run";
}

// The dialogue the same: a run without memory ends with its console text
// and status 2, no output written.
TEST(OutOfMemory, TheDialogueFailsARunWithoutMemory)
{
    if (access(prlimit_tool, X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    tempdir dir;
    write_file(dir / "rec.txt", long_record());
    const long long start = least_start(dir.path());
    if (start == 0) GTEST_SKIP() << "the program starts under no limit up to 1 GiB";
    const std::string answers = "rec.txt\no.psd\n65536\n1\n2\n\n";
    int failed = 0;
    int done = 0;
    for (long long limit = start; limit < start + 160 * mib && done < 3; limit += 2 * mib) {
        SCOPED_TRACE(::testing::Message() << limit / mib << " MiB");
        const result r = run(dir.path(), answers, [limit] {
            const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_AS, &lim);
        });
        ASSERT_TRUE(r.status == 1 || r.status == 2) << r.status << r.out;
        if (r.status == 1) {
            ++done;
            EXPECT_EQ(list_files(dir.path()), (std::vector<std::string>{"o.psd", "rec.txt"}));
            std::remove((dir / "o.psd").c_str());
            continue;
        }
        ++failed;
        const bool memory =
            r.out.find("\n Error: out of memory: the analysis could not have the memory it needs. \n") !=
            std::string::npos;
        const bool thread = r.out.find("\n Error: rec.txt: the system refused the analysis a thread: ") !=
                            std::string::npos;
        EXPECT_TRUE(memory || thread) << r.out;
        EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"rec.txt"});
    }
    EXPECT_GT(failed, 0) << "no limit was too small for the run";
    EXPECT_GT(done, 0) << "no limit was large enough for the run";
}
