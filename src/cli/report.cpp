// The text of a failure of a command-line run.
#include "cli/report.h"

#include <cstdio>

namespace spectrel::cli {

namespace {

std::string figure(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

}  // namespace

std::string failure_text(const failure& f, const input_report& r, const options& o)
{
    failure_context c;
    c.input = r.input;
    c.segment = r.p.nsegment;
    for (const channel_report& ch : r.ch) c.channels.push_back("column " + std::to_string(ch.column));
    c.asked = &o.choice;
    // A tcol of 0 adds no entry, so the list then holds the amplitude columns alone.
    if (o.tcol != 0) c.columns.push_back(o.tcol);
    c.columns.insert(c.columns.end(), o.acols.begin(), o.acols.end());
    c.header = r.header;
    const std::string gain = "--gain " + figure(o.gain);
    const std::string integral = "--integrate " + std::to_string(o.integrate);
    // A gain of exactly 1 is left out, even when integrate is 0, which gives "--integrate 0". Gain
    // 2.5 alone gives "--gain 2.5"; with integrate 2 it gives "--gain 2.5 with --integrate 2".
    c.scaling = o.gain == 1.0 ? integral : o.integrate == 0 ? gain : gain + " with " + integral;
    c.hints = true;
    return spectrel::failure_text(f, c);
}

}  // namespace spectrel::cli
