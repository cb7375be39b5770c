// The text of a failure of a command-line run.
#include "cli/report.h"

#include "engine/source/columns.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace spectrel::cli {

namespace {

std::string at_line(const std::string& name, std::int64_t line, const std::string& what)
{
    // A record of frames has no lines: its samples are named by number.
    if (line <= 0) return name + ": " + what;
    return name + ":" + std::to_string(line) + ": " + what;
}

// A line's text for a message (n bytes at q, NULs among them): in double
// quotes, every byte that is not printable ASCII written as \xHH, and '"'
// and '\' escaped.
std::string quoted(const char* q, std::size_t n)
{
    std::string out = "\"";
    for (const char* p = q; p < q + n; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out + "\"";
}

std::string quoted(const char* q)
{
    return quoted(q, std::strlen(q));
}

std::string figure(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// The names of a header, listed for a message.
std::string names_of(const std::string& header)
{
    std::string list;
    for (const std::string& f : header_fields(header)) list += (list.empty() ? "" : ", ") + quoted(f.c_str());
    return list;
}

// The column asked as k-th (from 0) by -c, as written.
std::string asked(const options& o, std::int64_t k)
{
    const auto q = static_cast<std::size_t>(k);
    return q < static_cast<std::size_t>(o.choice.count) && o.choice.number[q] == 0 ? "'" + o.choice.name[q] + "'"
                                                        : std::to_string(o.choice.number[q]);
}

// "column A", "columns T and A", "columns T, A1 and A2".
std::string columns_text(const options& o)
{
    std::vector<int> cols;
    if (o.tcol != 0) cols.push_back(o.tcol);
    cols.insert(cols.end(), o.acols.begin(), o.acols.end());
    std::string list;
    for (std::size_t k = 0; k < cols.size(); ++k)
        list += (k == 0 ? "" : k + 1 == cols.size() ? " and " : ", ") + std::to_string(cols[k]);
    return cols.size() == 1 ? "column " + list + " as a number" : "columns " + list + " as numbers";
}

}  // namespace

std::string failure_text(const failure& f, const input_report& r, const options& o)
{
    const std::string& in = r.input;
    const std::string k = std::to_string(f.sample);
    switch (f.kind) {
    case fault::none: break;
    case fault::too_few: return in + ": the record holds fewer than two (time, amplitude) samples";
    case fault::time_not_finite: return at_line(in, f.line, "the time of sample " + k + " is not a finite number");
    case fault::time_backwards:
        return at_line(in, f.line, "the time of sample " + k + " is earlier than the time before it");
    case fault::no_advance: return in + ": the time stamps do not advance";
    case fault::first_segment_flat: return in + ": the time stamps of the first segment do not advance";
    case fault::amplitude_not_finite: {
        const std::string where =
            r.several ? " in column " + std::to_string(r.ch[static_cast<std::size_t>(f.detail)].column) : std::string();
        return at_line(in, f.line, "the amplitude of sample " + k + where + " is not a finite number");
    }
    case fault::too_long: return at_line(in, f.line, "a number of sample " + k + " is too long to read");
    case fault::read_error: return in + ": could not read the file";
    case fault::bad_line: return at_line(in, f.line, "the line does not hold " + columns_text(o));
    case fault::ns_error:
        return in + ": two samples per segment leave a half segment of one sample; choose -n 4 or more";
    case fault::first_segment_short: return in + ": the record ended before the first segment was full";
    case fault::longer_than_record:
        return in + ": a segment of " + std::to_string(r.p.nsegment) + " samples is longer than the record (" +
               std::to_string(f.detail) + " samples)";
    case fault::changed: return in + ": the file changed while it was read";
    case fault::no_whole_stretch:
        return in + ": gaps split the record into " + std::to_string(f.detail) +
               " even stretches, and none holds a segment of " + std::to_string(r.p.nsegment) +
               " samples (the longest: " + std::to_string(f.extra) + "); choose a smaller -n";
    case fault::overflow: {
        const std::string where =
            r.several ? " in column " + std::to_string(r.ch[static_cast<std::size_t>(f.detail)].column) : std::string();
        return in + ": the amplitudes" + where + " are too large for the transform (the PSD would not be finite)";
    }
    case fault::scaled_too_large:
    case fault::scaled_too_small: {
        const std::string of =
            r.several ? " of column " + std::to_string(r.ch[static_cast<std::size_t>(f.detail)].column) : std::string();
        const std::string gain = "--gain " + figure(o.gain);
        const std::string integral = "--integrate " + std::to_string(o.integrate);
        const std::string what = o.gain == 1.0 ? integral : o.integrate == 0 ? gain : gain + " with " + integral;
        if (f.kind == fault::scaled_too_large)
            return in + ": " + what + " makes the PSD" + of + " too large: its lines would not be finite numbers";
        return in + ": " + what + " makes the PSD" + of + " too small: " + std::to_string(f.extra) + " of its lines " +
               "would be 0 or below " + figure(std::numeric_limits<double>::min()) + ", where digits are lost";
    }
    case fault::stray_text:
        return at_line(in, f.line, "the line is not data: " + quoted(f.quote, f.quote_size) + ", after " +
                                       std::to_string(f.sample - 1) +
                                       " samples; --skip-text skips such lines, --stop-at-text ends the record "
                                       "at one");
    case fault::uneven_step:
        if (f.x == 0.0 || f.y == 0.0)
            return at_line(in, f.line, "the time of sample " + k + " repeats the time before it: a repeated row, "
                                       "or times written with too few digits; give the sample rate with --rate HZ, "
                                       "or --allow-gaps to analyse anyway");
        return at_line(in, f.line, "the time step " + figure(f.x) + " s puts sample " + k +
                                       " more than half an interval off the record's even grid (interval " +
                                       figure(f.y) + " s): a gap, or times written with too few digits; "
                                       "--at-gaps split analyses the stretches between gaps, --allow-gaps joins "
                                       "them, --rate HZ takes the times from a rate");
    case fault::field_count:
        return at_line(in, f.line, "the line has " + std::to_string(f.detail) +
                                       (f.detail == 1 ? " field" : " fields") + ", the record's rows " +
                                       std::to_string(f.extra));
    case fault::empty_field:
        return at_line(in, f.line, "column " + std::to_string(f.detail) + " is empty");
    case fault::no_such_column:
        return at_line(in, f.line, "there is no column " + std::to_string(f.detail) + ": the table's rows have " +
                                       std::to_string(f.extra) + (f.extra == 1 ? " field" : " fields"));
    case fault::unknown_name:
        return in + ": no column is named " + asked(o, f.detail) + "; the header's names: " + names_of(r.header);
    case fault::no_header:
        return in + ": the table has no header to find column " + asked(o, f.detail) + " in";
    case fault::wide_table:
        return at_line(in, f.line, "the table's first row has " + std::to_string(f.detail) +
                                       " fields; choose the time and amplitude columns with -c T,A");
    case fault::one_column:
        return at_line(in, f.line, "the table has one column and no times: give its sample rate with --rate HZ");
    case fault::decimal_commas:
        return at_line(in, f.line, "the numbers seem to be written with decimal commas; write them with decimal "
                                   "points, e.g. with tr , .");
    case fault::line_too_long:
        return at_line(in, f.line, "the line is longer than 64 KiB");
    case fault::same_column:
        return in + ": column " + asked(o, f.detail) + " is column " + std::to_string(f.extra) +
               ", asked for already";
    case fault::told:
        return in + (f.offset >= 0 ? ": byte " + std::to_string(f.offset) : std::string()) + ": " + f.text;
    }
    return {};
}

}  // namespace spectrel::cli
