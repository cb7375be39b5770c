// The channels of a table read once: channel_fan reads a table of several
// amplitude columns (or a record of frames of several channels) once and
// hands each channel's samples to that channel's segment reader: the rows a
// segment needs are read into fixed arrays, then every channel reads them
// from there as if it read the record alone. It allocates nothing: its
// arrays are part of the object.
#pragma once

#include "engine/plan.h"
#include "engine/source/columns.h"
#include "engine/source/record.h"

#include <cstdint>

namespace spectrel {

// Hands each channel of a source of rows to a reader of its own.
class channel_fan {
public:
    // rows: the source whose reads give the record's rows (the reader
    // itself, or a source passing its reads through); table: the reader
    // whose row() holds each row's amplitudes; nchannels: its channels.
    void start(pair_source& rows, const row_source& table, int nchannels);

    // Reads the next need rows (at most maxseg), fewer where the data end.
    // Every channel's source then gives these rows, and after them the end
    // of the data (with the failure and line where the data ended, if they
    // did).
    void fill(std::int32_t need);

    // Fills at once the pages of the arrays that reads of up to `rows` rows
    // of every channel use (start() first).
    void prefault(std::int32_t rows);

    // Channel k's source (0 <= k < nchannels).
    pair_source& channel(int k) { return views_[k]; }

    int channels() const { return nchannels_; }

private:
    class view final : public pair_source {
    public:
        int read(double& t, float& a) override;
        int read_time(double& t) override;
        std::int32_t read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t) override;
        fault failure() const override;
        std::int64_t line() const override;
        spectrel::failure why() const override;
        std::int64_t offset() const override;

        channel_fan* fan = nullptr;
        int k = 0;
        std::int32_t pos = 0;   // next row to give
        bool at_end = false;    // the last read gave nothing
    };

    pair_source* rows_ = nullptr;
    const row_source* table_ = nullptr;
    int nchannels_ = 0;
    std::int32_t filled_ = 0;   // rows held
    bool ended_ = false;        // the data ended within the rows held
    std::int64_t end_line_ = 0;
    bool lines_ = false;        // line_ holds the rows' lines (else all are 0)
    // Not initialised: only the rows a run uses are ever touched.
    double t_[maxseg];
    std::int64_t line_[maxseg];
    float a_[max_channels][maxseg];
    view views_[max_channels];
};

}  // namespace spectrel
