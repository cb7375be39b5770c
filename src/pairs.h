// Reader of the input record: (time, amplitude) pairs of decimal numbers
// separated by any white space. It reads through one static buffer (nothing
// is allocated) and converts with std::from_chars, correctly rounded: the
// time straight to double, the amplitude straight to float, as the C
// library's "%lf" and "%f" conversions do.
//
// The data end at the first read that converts no value. A read that
// converts the time but not the amplitude (a half pair) still counts as a
// sample, and it ends the data: no later read takes anything.
#pragma once

#include <cstdio>

namespace spectrel::pairs {

// Starts reading f from its current position (and forgets anything read
// before, so a rewind of f followed by start() reads the record again).
void start(std::FILE* f);

// Reads the next pair: the time into t and the amplitude into a. Returns the
// number of values converted: 2, 1 for a half pair (a is left as it was), or
// 0 at the end of the data (both left as they were).
int read(double& t, float& a);

// The same for a reader that needs only the times: the amplitude is
// checked to be a number but not stored.
int read_time(double& t);

}  // namespace spectrel::pairs
