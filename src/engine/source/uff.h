// Universal files of dataset 58 (a function at a nodal degree of freedom),
// ASCII or binary (58b), as a record of frames: each dataset of a time
// response (function type 1) is one channel, its samples the ordinate
// values, its sample interval the abscissa increment (the rate 1/increment),
// its name from the response entity, node and direction, its unit from the
// ordinate's units label. Datasets of other kinds are passed over; a file
// with no time response is refused, saying what it holds instead.
//
// open() reads every dataset's header once (the data of an ASCII dataset
// are passed over line by line to find its end); the reads then take each
// channel's values from its own place in the file, block by block, through
// one fixed buffer.
#pragma once

#include "engine/source/frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace spectrel {

class uff_frames final : public frame_source {
public:
    // Opens f (read from its start) as a universal file.
    spectrel::failure open(std::FILE* f);
    spectrel::failure rewind() override;
    // The datasets picked must have the same points at the same interval;
    // the record's times start at the first one's abscissa minimum.
    spectrel::failure pick(const int* numbers, int n) override;
    double channel_start(int k) const override { return set_of(k).x0; }

    // Channel k's (from 0, in the file's order) name and unit.
    const std::string& name(int k) const { return sets_[static_cast<std::size_t>(k)].name; }
    const std::string& unit(int k) const { return sets_[static_cast<std::size_t>(k)].unit; }

    // The most time responses a file may hold.
    static constexpr int max_sets = max_file_channels;

private:
    struct dataset {
        std::int64_t at = 0;        // byte of its "-1" line
        std::int64_t data = 0;      // byte of its first value
        std::int64_t bytes = 0;     // a binary dataset's data bytes
        std::int64_t points = 0;
        double dt = 0.0;
        double x0 = 0.0;            // the abscissa's minimum: the first sample's time
        bool dbl = false;           // 8-byte values (ordinate type 4), else 4-byte (2)
        bool binary = false;
        bool big_endian = false;
        std::string name;
        std::string unit;
        std::int64_t pos = 0;       // byte of the next value
        std::int64_t done = 0;      // values read
    };

    // A dataset 58's record 7: the ordinate's data type, the points, the
    // abscissa's spacing, its minimum and its increment.
    struct record_7 {
        long long otype = 0;
        long long points = 0;
        long long even = 0;
        double x0 = 0.0;
        double dx = 0.0;
    };

    std::int64_t decode(float* out, std::int64_t most) override;
    // The dataset of channel k read.
    const dataset& set_of(int k) const { return sets_[static_cast<std::size_t>(channel_number(k) - 1)]; }
    dataset& set_of(int k) { return sets_[static_cast<std::size_t>(channel_number(k) - 1)]; }
    // Reads n values of set s into out, every `stride` floats.
    bool values(dataset& s, std::int64_t n, float* out, int stride);
    bool binary_values(dataset& s, std::int64_t n, float* out, int stride);
    bool text_values(dataset& s, std::int64_t n, float* out, int stride);
    // The lines of the file from byte `from`: the next one into line_ with
    // its byte in line_at_; false at the end of the file.
    bool next_line();
    void seek_lines(std::int64_t from);
    spectrel::failure take_dataset(std::int64_t at, std::string& other, std::int64_t& other_at);
    spectrel::failure to_dataset_end(std::int64_t at, bool counting);
    spectrel::failure begin_sets(const std::string& other, std::int64_t other_at);
    spectrel::failure dataset_58(const std::string& number_line, std::int64_t at, bool& time_response,
                                 dataset& d, std::string& kind);
    static spectrel::failure binary_58(const char* p, std::int64_t at, dataset& d);
    static spectrel::failure time_response_58(const record_7& r, std::int64_t at7, dataset& d);

    std::FILE* f_ = nullptr;
    std::vector<dataset> sets_;
    // The line reader of open().
    std::int64_t lines_pos_ = 0;   // byte of buf_[0]
    std::size_t lb_ = 0;           // next byte of buf_
    std::size_t ln_ = 0;           // bytes in buf_
    bool lines_eof_ = false;
    std::string line_;
    std::int64_t line_at_ = 0;
    // While counting a dataset's values: next_line() counts those of each
    // whole line (values_), whatever its length.
    bool counting_ = false;
    bool in_value_ = false;
    std::int64_t values_ = 0;
    static constexpr std::size_t bufcap = std::size_t{1} << 18;
    char buf_[bufcap + 16];
};

}  // namespace spectrel
