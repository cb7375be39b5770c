// A record of text opened as the program opens one (open_record), for the
// tests of the stages that read it: each pass from its start is the source
// they read. The tests share one set of readers (large: made once), so one
// record is read at a time.
#pragma once

#include "engine/source/open.h"

#include <cstdio>
#include <memory>

namespace testsupport {

inline spectrel::record_readers& shared_readers()
{
    static const auto rd = std::make_unique<spectrel::record_readers>();
    return *rd;
}

class opened_record {
public:
    opened_record() = default;
    opened_record(const opened_record&) = delete;
    opened_record& operator=(const opened_record&) = delete;

    // The record of pairs in f (at its start), read from its start.
    spectrel::pair_source& open(std::FILE* f)
    {
        in_ = spectrel::record_input{};
        in_.f = f;
        rec_ = spectrel::open_record(in_, shared_readers());
        return rec_.start(false);
    }

    spectrel::record& rec() { return rec_; }

private:
    spectrel::record_input in_;
    spectrel::record rec_;
};

}  // namespace testsupport
