// The words of each kind of failure, and the filling of their templates from
// a failure and what a front end adds. The engine's texts are these; a front
// end that prints other words (the dialogue) keeps a table of its own.
#include "engine/failure.h"

#include "engine/source/columns.h"

#include <cstring>
#include <limits>
#include <utility>

namespace spectrel {

namespace {

// Indexed by kind. The hints name the command line's options: a front end
// without them leaves the hints out.
const fault_words table[] = {
    {fault::none, "none", false, "", ""},
    {fault::too_few, "too_few", false, "the record holds fewer than two (time, amplitude) samples", ""},
    {fault::time_not_finite, "time_not_finite", true, "the time of sample {sample} is not a finite number", ""},
    {fault::time_backwards, "time_backwards", true,
     "the time of sample {sample} is earlier than the time before it", ""},
    {fault::no_advance, "no_advance", false, "the time stamps do not advance", ""},
    {fault::first_segment_flat, "first_segment_flat", false, "the time stamps of the first segment do not advance",
     ""},
    {fault::amplitude_not_finite, "amplitude_not_finite", true,
     "the amplitude of sample {sample}[ in {channel}] is not a finite number", ""},
    {fault::too_long, "too_long", true, "a number of sample {sample} is too long to read", ""},
    {fault::read_error, "read_error", false, "could not read the file", ""},
    {fault::bad_line, "bad_line", true, "the line does not hold {columns}", ""},
    {fault::ns_error, "ns_error", false, "two samples per segment leave a half segment of one sample",
     "; choose -n 4 or more"},
    {fault::first_segment_short, "first_segment_short", false,
     "the record ended before the first segment was full", ""},
    {fault::longer_than_record, "longer_than_record", false,
     "a segment[ of {segment} samples] is longer than the record ({detail} samples)", ""},
    {fault::changed, "changed", false, "the file changed while it was read", ""},
    {fault::overflow, "overflow", false,
     "the amplitudes[ in {channel}] are too large for the transform (the PSD would not be finite)", ""},
    {fault::too_small, "too_small", false,
     "the amplitudes[ in {channel}] are too small for the transform: in single precision its values would be "
     "below {least_float}, where digits are lost",
     "; scale the record up (e.g. write it in smaller units)"},
    {fault::stray_text, "stray_text", true, "the line is not data: {quote}, after {before} samples",
     "; --skip-text skips such lines, --stop-at-text ends the record at one"},
    {fault::uneven_step, "uneven_step", true,
     "the time step {x} s puts sample {sample} more than half an interval off the record's even grid "
     "(interval {y} s): a gap, or times written with too few digits",
     "; --at-gaps split analyses the stretches between gaps, --allow-gaps joins them, --rate HZ takes the "
     "times from a rate"},
    {fault::field_count, "field_count", true, "the line has {detail:field}, the record's rows {extra}", ""},
    {fault::empty_field, "empty_field", true, "column {detail} is empty", ""},
    {fault::no_such_column, "no_such_column", true,
     "there is no column {detail}: the table's rows have {extra:field}", ""},
    {fault::unknown_name, "unknown_name", false, "no column is named {asked}[; the header's names: {names}]", ""},
    {fault::no_header, "no_header", false, "the table has no header to find column {asked} in", ""},
    {fault::wide_table, "wide_table", true, "the table's first row has {detail} fields",
     "; choose the time and amplitude columns with -c T,A"},
    {fault::one_column, "one_column", true, "the table has one column and no times",
     ": give its sample rate with --rate HZ"},
    {fault::decimal_commas, "decimal_commas", true, "the numbers seem to be written with decimal commas",
     "; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
    {fault::line_too_long, "line_too_long", true, "the line is longer than 64 KiB", ""},
    {fault::same_column, "same_column", false, "column {asked} is column {extra}, asked for already", ""},
    {fault::no_whole_stretch, "no_whole_stretch", false,
     "gaps split the record into {detail} even stretches, and none holds a segment[ of {segment} samples] "
     "(the longest: {extra})",
     "; choose a smaller -n"},
    {fault::scaled_too_large, "scaled_too_large", false,
     "{scaling} makes the PSD[ of {channel}] too large: its lines would not be finite numbers", ""},
    {fault::scaled_too_small, "scaled_too_small", false,
     "{scaling} makes the PSD[ of {channel}] too small: {extra} of its lines would be 0 or below {least}, "
     "where digits are lost",
     ""},
    {fault::told, "told", false, "[byte {offset}: ]{text}", ""},
    {fault::bad_profile, "bad_profile", true, "{text}", ""},
    {fault::out_of_memory, "out_of_memory", false,
     "out of memory: the analysis could not have the memory it needs", ""},
};
// Only the number of rows is checked here, not their order. words_of indexes the table by the
// kind's value, so a new kind's row must go at the same place as its enumerator; two swapped rows
// would still compile and give each other's words.
static_assert(sizeof table / sizeof table[0] == static_cast<std::size_t>(fault::kinds),
              "every kind of failure has its words");

// An uneven step of 0 (or an interval of 0): the time repeats.
const fault_words repeated_time = {
    fault::uneven_step, "uneven_step", true,
    "the time of sample {sample} repeats the time before it: a repeated row, or times written with too few "
    "digits",
    "; give the sample rate with --rate HZ, or --allow-gaps to analyse anyway"};

// Six significant digits, with trailing zeros dropped: 0.25 gives "0.25", 0.00001 gives "1e-05",
// and the least normal double gives "2.22507e-308". Even with a sign that is far below the 40
// bytes of the buffer.
std::string figure(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// The column asked k-th (from 0), as written.
std::string asked_column(const failure_context& c, std::int64_t k)
{
    // Without the columns as asked, the position is all there is to name, counted from 1 for the
    // reader: k = 0 gives "(asked #1)".
    if (!c.asked) return "(asked #" + std::to_string(k + 1) + ")";
    const column_choice& a = *c.asked;
    const auto q = static_cast<std::size_t>(k);
    // A number of 0 marks a column asked by name, since column numbers start at 1; the name is put
    // in single quotes so that it can't be taken for a number.
    return q < static_cast<std::size_t>(a.count) && a.number[q] == 0 ? "'" + a.name[q] + "'"
                                                                     : std::to_string(a.number[q]);
}

// "column A as a number", "columns T and A as numbers", "columns T, A1 and
// A2 as numbers".
std::string columns_text(const std::vector<int>& cols)
{
    if (cols.empty()) return "its columns as numbers";
    std::string list;
    // The test for the first column comes before the one for the last, so a single column gets no
    // " and " in front. With {1, 2, 3}: "1", then ", 2", then " and 3".
    for (std::size_t k = 0; k < cols.size(); ++k)
        list += (k == 0 ? "" : k + 1 == cols.size() ? " and " : ", ") + std::to_string(cols[k]);
    return cols.size() == 1 ? "column " + list + " as a number" : "columns " + list + " as numbers";
}

// The names of a header, listed.
std::string names_of(const std::string& header)
{
    std::string list;
    // Each name goes through quoted, so control and non-ASCII bytes of the header come out
    // escaped. strlen ends a name at its first NUL byte.
    for (const std::string& f : header_fields(header))
        list += (list.empty() ? "" : ", ") + quoted(f.c_str(), std::strlen(f.c_str()));
    return list;
}

// The word `w` of a template, into out; false when it has nothing to say.
bool word(const std::string& w, const failure& f, const failure_context& c, std::string& out)
{
    // Words with a colon are settled here and never reach the chain below, so a plain word of the
    // templates can't contain one.
    const std::size_t colon = w.find(':');
    if (colon != std::string::npos) {
        // A figure with its noun, plural but for 1.
        const std::string of = w.substr(0, colon);
        // With detail = 1, {detail:field} gives "1 field"; with 3 or 0, "3 fields" and "0 fields".
        // Nouns are made plural by adding "s" alone. A name other than detail or extra reads extra
        // here, but the return below then says false and fill drops the result.
        const std::int64_t n = of == "detail" ? f.detail : f.extra;
        out = std::to_string(n) + " " + w.substr(colon + 1) + (n == 1 ? "" : "s");
        return of == "detail" || of == "extra";
    }
    // The plain figures have something to say even when 0, so a part in [ ] is not dropped on
    // their account. {before} turns a sample number into the count of samples ahead of it: sample
    // 5 has 4 before it.
    if (w == "sample") out = std::to_string(f.sample);
    else if (w == "before") out = std::to_string(f.sample - 1);
    else if (w == "line") out = std::to_string(f.line);
    else if (w == "detail") out = std::to_string(f.detail);
    else if (w == "extra") out = std::to_string(f.extra);
    else if (w == "x") out = figure(f.x);
    else if (w == "y") out = figure(f.y);
    else if (w == "quote") out = quoted(f.quote, f.quote_size);
    else if (w == "text") out = f.text;
    else if (w == "least") out = figure(std::numeric_limits<double>::min());
    else if (w == "least_float") out = figure(static_cast<double>(std::numeric_limits<float>::min()));
    else if (w == "offset") {
        // Offset 0 is a real place, the file's first byte; only a negative one means no byte.
        if (f.offset < 0) return false;
        out = std::to_string(f.offset);
    } else if (w == "input") {
        if (c.input.empty()) return false;
        out = c.input;
    } else if (w == "segment") {
        if (c.segment <= 0) return false;
        out = std::to_string(c.segment);
    } else if (w == "channel") {
        // For the kinds that use {channel}, detail holds the channel's index from 0. A negative
        // detail becomes a huge index in the cast, but the checks on the next line turn it away
        // before the vector is read.
        const auto k = static_cast<std::size_t>(f.detail);
        if (c.channels.size() < 2 || f.detail < 0 || k >= c.channels.size() || c.channels[k].empty()) return false;
        out = c.channels[k];
    } else if (w == "asked") out = asked_column(c, f.detail);
    else if (w == "columns") out = columns_text(c.columns);
    else if (w == "names") {
        if (!c.header) return false;
        out = names_of(*c.header);
    } else if (w == "scaling") out = c.scaling.empty() ? "the gain and integrals asked" : c.scaling;
    else {
        // Not a word of the templates: shown, so that a test finds it.
        out = "{?" + w + "}";
    }
    return true;
}

}  // namespace

// The offset stays at its default of -1, so for the kind told the "[byte ...]" part drops out and
// the text stands alone.
failure fail_text(std::string text, fault kind, std::int64_t line)
{
    failure f;
    f.kind = kind;
    f.line = line;
    f.text = std::move(text);
    return f;
}

// The sample and line passed in replace those in `known`, even when its kind matches; what
// survives from it is the rest, such as the quote, x and y, or detail and extra.
failure fail_known(fault kind, const failure& known, std::int64_t sample, std::int64_t line)
{
    failure f;
    if (known.kind == kind) f = known;
    f.kind = kind;
    f.sample = sample;
    f.line = line;
    return f;
}

// Carries the kind alone and no text of its own; the words come from the table once failure_text
// is called.
failure fail_no_memory()
{
    failure f;
    f.kind = fault::out_of_memory;
    return f;
}

// A value outside the table, `kinds` included, gets the row of fault::none, whose words are empty,
// so the reference returned is valid for any value.
const fault_words& words_of(fault kind)
{
    const auto k = static_cast<std::size_t>(kind);
    return k < sizeof table / sizeof table[0] ? table[k] : table[0];
}

// Needs the whole failure because the choice rests on its figures. The words for a repeated time
// keep the kind uneven_step, so code that looks at the kind sees no difference; looking up by kind
// alone gives the general words.
const fault_words& words_of(const failure& f)
{
    if (f.kind == fault::uneven_step && (f.x == 0.0 || f.y == 0.0)) return repeated_time;
    return words_of(f.kind);
}

// One pass over the template. Text inside [ ] collects in `part` and joins the output only at the
// closing bracket, once each word in it is known to speak. For amplitude_not_finite at sample 12
// with detail 1, channels "column 2" and "column 3" give "the amplitude of sample 12 in column 3
// is not a finite number"; with a single channel, " in column 3" is left out. Parts don't nest: a
// '[' inside one is copied as it is.
std::string fill(const char* text, const failure& f, const failure_context& c)
{
    std::string out;
    std::string part;            // the optional part being filled
    bool in_part = false;
    bool part_says = true;       // every word of the part has something to say
    for (const char* p = text; *p; ++p) {
        std::string& to = in_part ? part : out;
        if (*p == '[' && !in_part) {
            in_part = true;
            part.clear();
            part_says = true;
        } else if (*p == ']' && in_part) {
            in_part = false;
            if (part_says) out += part;
        } else if (*p == '{') {
            const char* end = std::strchr(p, '}');
            // A '{' that is never closed is no word: the rest of the template is copied literally.
            if (!end) {
                to += p;
                break;
            }
            std::string w;
            if (!word(std::string(p + 1, end), f, c, w)) {
                // Outside a part, a word with nothing to say leaves no trace, and the text around
                // it stays.
                if (in_part) part_says = false;
            } else {
                // The value is appended and not scanned again, so brackets or braces in a file's
                // name, a quote or a reader's own text come out unchanged.
                to += w;
            }
            p = end;
        } else {
            to += *p;
        }
    }
    return out;
}

std::string failure_text(const failure& f, const failure_context& c)
{
    // Without this, a failure of kind none would still give the input's name and a colon.
    if (!f) return {};
    const fault_words& w = words_of(f);
    std::string lead;
    const bool at = w.at_line && f.line > 0;
    // A record of frames has no lines: its samples are named by number.
    if (!c.input.empty())
        lead = c.input + (at ? ":" + std::to_string(f.line) : std::string()) + ": ";
    else if (at)
        lead = "line " + std::to_string(f.line) + ": ";
    std::string text = lead + fill(w.text, f, c);
    // The hint begins with its own "; " or ": ", so it is joined with no separator, and an empty
    // one adds nothing.
    if (c.hints) text += fill(w.hint, f, c);
    return text;
}

// Goes by the count n and not by a terminator, so a NUL within the line shows as \x00 and doesn't
// end the quote.
std::string quoted(const char* q, std::size_t n)
{
    std::string out = "\"";
    for (const char* p = q; p < q + n; ++p) {
        // As a plain char, which may be signed, a byte such as 0xC3 would be negative and widen to
        // FFFFFFC3 under %02X; unsigned, it prints as \xC3, four characters that fit the buffer
        // below.
        const auto ch = static_cast<unsigned char>(*p);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch >= 0x20 && ch < 0x7f) {
            out += static_cast<char>(ch);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", ch);
            out += b;
        }
    }
    return out + "\"";
}

}  // namespace spectrel
