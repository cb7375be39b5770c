// The outputs of a run, named and checked once.
#include "cli/outputs.h"

#include "cli/naming.h"
#include "platform/infile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace spectrel::cli {

namespace {

// The channel a --cross column names: by its number in the record (a
// record of pairs has its amplitudes in column 2) or by label; -1 for none.
int channel_named(const input_report& r, const std::string& text)
{
    const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    for (std::size_t k = 0; k < r.ch.size(); ++k) {
        const channel_report& c = r.ch[k];
        if (number) {
            if (std::to_string(c.number) == text) return static_cast<int>(k);
        } else if (c.label == text) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// The name of a file of its own for `label` (a pair's, a channel's; empty:
// the input's only one) beside the input, ending in tail; for standard
// input beside the output, whose {col} (before its extension) then stands
// for the label.
std::string beside(const input_report& r, const options& o, const std::string& label, const std::string& tail)
{
    const std::string dot_label = label.empty() ? std::string() : "." + label;
    if (r.input != "-") return stem_of(r.input) + dot_label + tail;
    const std::string stem = stem_of(o.output);
    if (has_col(stem)) return with_col(stem, label) + tail;
    return stem + dot_label + tail;
}

// The pairs of --cross as channels of this input, and their files' names;
// the refusal when a column is not one analysed.
std::string cross_named(input_report& r, const options& o, bool frames)
{
    r.cross.clear();
    for (const auto& [a, b] : o.cross) {
        cross_report x;
        for (const auto& [text, at] : {std::pair<const std::string&, int*>{a, &x.a}, {b, &x.b}}) {
            *at = channel_named(r, text);
            if (*at < 0)
                return "--cross " + a + "," + b + ": " + text + " is not " +
                       (frames ? "a channel read (--pick)" : "a column analysed (-c)");
        }
        // Channels that start at times of their own are not simultaneous:
        // no cross-spectrum between them.
        const channel_report& ca = r.ch[static_cast<std::size_t>(x.a)];
        const channel_report& cb = r.ch[static_cast<std::size_t>(x.b)];
        if (ca.start != cb.start) {
            char starts[120];
            std::snprintf(starts, sizeof starts, "%.9g s and %.9g s", ca.start, cb.start);
            return "--cross " + a + "," + b + ": the channels are not simultaneous: " + ca.label + " and " +
                   cb.label + " start at " + starts + "; a cross-spectrum is of samples taken together";
        }
        x.output = beside(r, o,
                          r.ch[static_cast<std::size_t>(x.a)].label + "-" + r.ch[static_cast<std::size_t>(x.b)].label,
                          ".cross.csv");
        r.cross.push_back(x);
    }
    return {};
}

// The names of channel c's outputs. A name made from a column's label is a
// file, even "-": only "-o -" as given means standard output.
void name_channel(channel_report& c, const input_report& r, const options& o, bool frames)
{
    const bool by_col = o.columns || frames;
    if (!o.stats.empty()) c.stats = by_col ? with_col(o.stats, c.label) : o.stats;
    c.output = o.have_output ? o.output
               : r.several   ? stem_of(r.input) + "." + c.label + (o.csv ? ".psd.csv" : ".psd")
               : o.csv       ? stem_of(r.input) + ".psd.csv"
                             : default_output(r.input);
    if (by_col) c.output = with_col(c.output, c.label);
    const bool asked_stdout = o.have_output && o.output == "-";
    if (c.output == "-" && !asked_stdout) c.output = "./-";
    if (!o.spectrogram.empty()) {
        c.spectrogram = by_col || r.several ? with_col(o.spectrogram, c.label) : o.spectrogram;
        if (c.spectrogram == "-") c.spectrogram = "./-";
    }
    if (octave_file_wanted(o)) {
        const std::string oct = ".oct" + std::to_string(o.octave) + ".csv";
        c.octave_output = !o.octave_file.empty() ? with_col(o.octave_file, c.label)
                          : r.several            ? stem_of(r.input) + "." + c.label + oct
                                                 : stem_of(r.input) + oct;
        if (c.octave_output == "-") c.octave_output = "./-";
    }
    if (o.srs) {
        c.srs_output = !o.srs_output.empty() ? with_col(o.srs_output, c.label)
                       : r.several           ? beside(r, o, c.label, ".srs.csv")
                       : r.input == "-" && has_col(stem_of(o.output)) ? beside(r, o, c.label, ".srs.csv")
                                             : stem_of(r.input == "-" ? o.output : r.input) + ".srs.csv";
        if (c.srs_output == "-") c.srs_output = "./-";
    }
}

// Whether an output of this name would be the file `other`: the same file
// by any path, or, for a name that does not exist yet, the same name in the
// same folder.
bool meets(const std::string& name, const std::string& other)
{
    return infile::same_file(name.c_str(), other.c_str()) || outfile::same_output(name.c_str(), other.c_str());
}

// An output against the profile, and, with `inputs`, against every input
// of the run ("" when it meets none).
std::string against_files(const std::string& name, const std::string& what, const options& o, bool inputs)
{
    if (!o.profile.empty() && meets(name, o.profile)) return name + ": " + what + " would replace the profile " + o.profile;
    if (!o.srs_profile.empty() && meets(name, o.srs_profile))
        return name + ": " + what + " would replace the required spectrum " + o.srs_profile;
    if (!o.srs_frequencies.empty() && meets(name, o.srs_frequencies))
        return name + ": " + what + " would replace the natural frequencies' file " + o.srs_frequencies;
    if (!inputs) return {};
    for (const auto& other : o.inputs)
        if (other != "-" && meets(name, other)) return name + ": " + what + " would replace the input " + other;
    return {};
}

// What follows an output's name that cannot be written: ": cannot write
// WHAT: no folder DIR" when its folder does not exist (DIR in full, as
// psdplot names it), else ": cannot write WHAT here".
std::string cannot_write(const std::string& name, const std::string& what)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(name), ec).lexically_normal();
    if (!ec && full.has_filename()) {
        const fs::path dir = full.parent_path();
        std::error_code e2;
        if (!fs::is_directory(dir, e2)) return ": cannot write " + what + ": no folder " + dir.string();
    }
    return ": cannot write " + what + " here";
}

// An output named but written at the end, only checked now: a FIFO opened
// now would give its reader an end of data before the file is written.
std::string later_output(const std::string& name, const std::string& what, const options& o,
                         const output_context& cx)
{
    if (std::string why = against_files(name, what, o, true); !why.empty()) return why;
    const auto oo = outfile::check(name.c_str(), cx.in, cx.in_name);
    if (oo == outfile::opened::ok) return {};
    return name + (oo == outfile::opened::same_as_input ? ": " + what + " would replace the input"
                                                        : cannot_write(name, what));
}

// Whether this input's outputs are files apart: from one another, from the
// file standard output goes to when the run writes there, and from the
// outputs that earlier inputs of the run put in place.
std::string outputs_apart(const input_report& r, const output_context& cx)
{
    struct named {
        const std::string* name;
        std::string what;
        const char* kind;   // the output's kind, without its channel
        int channel;        // -1 for an output of the whole input
    };
    std::vector<named> all;
    // A sound file's, a raw or a universal file's channels are channels; a
    // table's are its columns.
    const char* unit = cx.frames ? " of channel " : " of column ";
    for (std::size_t k = 0; k < r.ch.size(); ++k) {
        const channel_report& c = r.ch[k];
        const std::string of = r.several ? unit + c.label : std::string();
        const int ch = static_cast<int>(k);
        if (c.output != "-") all.push_back({&c.output, "the PSD file" + of, "psd", ch});
        if (!c.stats.empty()) all.push_back({&c.stats, "the statistics file" + of, "stats", ch});
        if (!c.octave_output.empty()) all.push_back({&c.octave_output, "the octave band file" + of, "octave", ch});
        if (!c.spectrogram.empty()) all.push_back({&c.spectrogram, "the spectrogram" + of, "spectrogram", ch});
        if (!c.srs_output.empty())
            all.push_back({&c.srs_output, "the shock response spectrum's file" + of, "srs", ch});
    }
    if (!r.srs_combined_output.empty())
        all.push_back({&r.srs_combined_output, "the combined shock response spectrum's file", "combined", -1});
    for (const cross_report& x : r.cross) all.push_back({&x.output, "the cross-spectrum file", "cross", -1});
    for (std::size_t b = 0; b < all.size(); ++b) {
        const std::string& name = *all[b].name;
        for (std::size_t a = 0; a < b; ++a)
            if (outfile::same_output(all[a].name->c_str(), name.c_str())) {
                // One name for the same output of two channels: {col}
                // tells them apart.
                const bool per_channel = *all[a].name == name && all[a].channel >= 0 && all[b].channel >= 0 &&
                                         all[a].channel != all[b].channel &&
                                         std::string(all[a].kind) == all[b].kind;
                return name + ": " + all[b].what + " would replace " + all[a].what +
                       (*all[a].name != name ? " (" + *all[a].name + ")" : std::string()) +
                       (per_channel ? ": put {col} in the name" : std::string());
            }
        if (cx.stdout_used && outfile::stdout_is(name.c_str()))
            return name + ": " + all[b].what + " is the file standard output goes to";
        for (const written_output& w : *cx.written)
            if (outfile::same_output(w.name.c_str(), name.c_str()))
                return name + ": " + all[b].what + " of " + r.input + " would replace the output of " + w.input +
                       " written in this run" + (w.name != name ? " (" + w.name + ")" : std::string());
    }
    return {};
}

// The checks of every named output, in the order that decides which is told
// when several would be refused: the PSD and statistics files against the
// profile; the files written at the end; the statistics files; the outputs
// apart from one another; each PSD file against the inputs and the output
// layer.
std::string check_outputs(const input_report& r, const options& o, const output_context& cx)
{
    for (const channel_report& c : r.ch)
        for (const auto& [name, what] : {std::pair<const std::string&, const char*>{c.output, "the output"},
                                         {c.stats, "the statistics file"}})
            if (!name.empty() && name != "-")
                if (std::string why = against_files(name, what, o, false); !why.empty()) return why;
    std::vector<std::pair<const std::string*, const char*>> later;
    for (const channel_report& c : r.ch) {
        later.emplace_back(&c.octave_output, "the octave band file");
        later.emplace_back(&c.spectrogram, "the spectrogram");
        later.emplace_back(&c.srs_output, "the shock response spectrum's file");
    }
    later.emplace_back(&r.srs_combined_output, "the combined shock response spectrum's file");
    for (const cross_report& x : r.cross) later.emplace_back(&x.output, "the cross-spectrum file");
    for (const auto& [name, what] : later)
        if (!name->empty())
            if (std::string why = later_output(*name, what, o, cx); !why.empty()) return why;
    for (const channel_report& c : r.ch) {
        if (c.stats.empty()) continue;
        const auto so = outfile::check(c.stats.c_str(), cx.in, cx.in_name);
        if (so != outfile::opened::ok)
            return c.stats + refusal(so, ": the statistics file would replace the input",
                                     cannot_write(c.stats, "the statistics file").c_str());
    }
    if (std::string why = outputs_apart(r, cx); !why.empty()) return why;
    for (const channel_report& c : r.ch) {
        if (c.output == "-") continue;
        if (std::string why = against_files(c.output, "the output", o, true); !why.empty()) return why;
        const auto op = outfile::check(c.output.c_str(), cx.in, cx.in_name);
        if (op != outfile::opened::ok)
            return spectrel::failure_text(output_refusal(c.output, op));
    }
    return {};
}

}  // namespace

std::string refusal(outfile::opened why, const char* same_as_input, const char* otherwise)
{
    switch (why) {
    case outfile::opened::same_as_input:
        return same_as_input;
    case outfile::opened::foreign_link:
        return ": goes through another user's symbolic link in a sticky folder, which is not followed";
    case outfile::opened::ok:
    case outfile::opened::failed:
        break;
    }
    return otherwise;
}

failure output_refusal(const std::string& name, outfile::opened why)
{
    return fail_text(name + refusal(why, ": the output would replace the input",
                                    cannot_write(name, "the output file").c_str()));
}

failure psd_not_written(const channel_report& c)
{
    return fail_text((c.output == "-" ? std::string("standard output") : c.output) + ": could not write the PSD");
}

failure col_refusal(const options& o, const std::string& input, int channels)
{
    if (channels <= 1 || o.table) return {};
    const char* which = o.have_output && (o.output == "-" || !has_col(o.output)) ? "--output"
                        : !o.stats.empty() && !has_col(o.stats)                  ? "--stats"
                        : !o.octave_file.empty() && !has_col(o.octave_file)      ? "--octave-file"
                        : !o.spectrogram.empty() && !has_col(o.spectrogram)      ? "--spectrogram"
                        : !o.srs_output.empty() && !has_col(o.srs_output)        ? "--srs-output"
                                                                                 : nullptr;
    if (!which) return {};
    return fail_text(input + ": " + which + ": the record has " + std::to_string(channels) +
                     " channels: the name must hold {col} (or choose one with --pick K)");
}

failure plan_outputs(input_report& r, const options& o, const output_context& cx)
{
    for (channel_report& c : r.ch) name_channel(c, r, o, cx.frames);
    r.srs_combined_output.clear();
    if (o.srs && (o.srs_envelope || o.srs_srss) && r.ch.size() > 1)
        r.srs_combined_output = stem_of(r.input == "-" ? o.output : r.input) + ".combined.srs.csv";
    std::string why = cross_named(r, o, cx.frames);
    if (why.empty() && cx.check) why = check_outputs(r, o, cx);
    return why.empty() ? failure{} : fail_text(why);
}

}  // namespace spectrel::cli
