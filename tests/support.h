// Helpers for the tests that run the built program: temporary folders, files,
// and a child process whose console is a pair of pipes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class tempdir {
public:
    tempdir();
    ~tempdir();
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// Names in a folder (recursive, relative, sorted), files only.
std::vector<std::string> list_files(const std::string& dir);

struct result {
    std::string out;   // everything written to standard output
    int status;        // exit status, or 128 + signal number
};

// Runs the program in dir with the given console input on a pipe.
// child_setup runs in the child just before the program starts.
result run(const std::string& dir, const std::string& input,
           const std::function<void()>& child_setup = {});

// A running program whose console is driven step by step.
class session {
public:
    explicit session(const std::string& dir);
    ~session();
    void send(const std::string& text);
    // Reads output until it contains marker (from the start); false on
    // timeout or end of output.
    bool wait_for(const std::string& marker, int timeout_ms = 10000);
    void close_input();
    void kill(int sig);
    result finish();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string got_;
};

// A record of count samples: times i*step, amplitudes from f(i).
std::string record(int count, double step, const std::function<double(int)>& f);

// A record of pairs whose first 262144 bytes (the reader's buffer, filled by
// its first read) end with `cut`, by blanks put in front of it: a failed
// read after them leaves the number there cut short. Empty when no shift
// gives it.
std::string cut_record(const std::string& cut);

// A temporary file holding text, positioned at its start; fclose removes it.
std::FILE* text_file(const std::string& text);

// A stream that gives text and then fails: the read after the text returns
// an error (EIO), so ferror is set, not feof. Null where the C library
// cannot make one (fopencookie is a GNU extension).
std::FILE* failing_file(const std::string& text);


// A run of a program with arguments: standard output and standard error
// apart, and the exit status (or 128 + signal number).
struct cli_result {
    std::string out;
    std::string err;
    int status;
};

// Runs argv[0] (a path) with argv in dir; input is its standard input.
cli_result run_program(const std::string& dir, const std::vector<std::string>& argv,
                       const std::string& input = "");

// Runs the built program in dir with args (not counting the program's own
// name).
cli_result run_cli(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "");

}  // namespace testsupport
