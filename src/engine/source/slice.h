// The part of a record between two times (a run's --start and --end), as a
// source passing another source's pairs through. It allocates nothing.
#pragma once

#include "engine/source/record.h"

#include <cstdint>

namespace spectrel {

// The part of a record between two times: the pairs of another source
// whose times are from start to end. Pairs before start are passed over;
// the first after end ends the data there (no failure).
class sliced_pairs final : public pair_source {
public:
    void start(pair_source& inner, const record_checks& checks);

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    fault failure() const override { return at_end_ ? fault::none : inner_->failure(); }
    std::int64_t line() const override { return inner_->line(); }
    std::int64_t offset() const override { return inner_->offset(); }
    spectrel::failure why() const override { return at_end_ ? spectrel::failure{} : inner_->why(); }

    // Pairs passed over before start.
    std::int64_t before() const { return before_; }
    // The data ended at a time after end.
    bool ended_at_end() const { return at_end_; }
    // Why the slice holds no sample, when the record ends before its start
    // or starts after its end (told with the record's time there); none
    // otherwise.
    spectrel::failure outside() const;

private:
    template <class Read>
    int take(double& t, Read read);

    pair_source* inner_ = nullptr;
    bool has_start_ = false;
    double start_ = 0.0;
    bool has_end_ = false;
    double end_ = 0.0;
    bool at_end_ = false;
    std::int64_t before_ = 0;
    std::int64_t seen_ = 0;     // pairs read from inner
    double first_t_ = 0.0;      // the first and last times read
    double last_t_ = 0.0;
};

}  // namespace spectrel
