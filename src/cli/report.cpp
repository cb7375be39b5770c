// The command line's reports.
#include "cli/report.h"

#include "cli/json.h"

namespace spectrel::cli {

namespace {

std::string at_line(const std::string& name, std::int64_t line, const std::string& what)
{
    return name + ":" + std::to_string(line) + ": " + what;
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
            r.several ? " in column " + std::to_string(o.acols[static_cast<std::size_t>(f.detail)]) : std::string();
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
    }
    return {};
}

void print_json(const input_report& r, const options& o, std::FILE* to)
{
    const std::size_t nobj = r.several ? r.ch.size() : 1;
    for (std::size_t k = 0; k < nobj; ++k) {
        const channel& c = r.ch[k];
        std::string s = "{\"input\":" + json_text(r.input);
        if (r.several) {
            s += ",\"column\":" + json_text(c.label);
            s += ",\"column_number\":" + std::to_string(c.column);
        }
        if (!c.output.empty()) s += ",\"output\":" + json_text(c.output);
        const std::string& error = r.error.empty() ? c.error : r.error;
        if (error.empty()) {
            s += ",\"samples\":" + std::to_string(r.rec.samples);
            s += ",\"time_first\":" + shortest(r.rec.t_first);
            s += ",\"time_last\":" + shortest(r.rec.t_last);
            if (!o.table) {
                s += ",\"dt\":" + shortest(r.tm.dt);
                s += ",\"sample_rate\":" + shortest(r.tm.sr);
                s += ",\"n\":" + std::to_string(r.p.nsegment);
                s += ",\"df\":" + shortest(c.sum.df);
                s += ",\"averages\":" + std::to_string(c.sum.nave);
                s += std::string(",\"mean_removal\":") + (r.p.mean == mean_removal::remove ? "true" : "false");
                s += std::string(",\"window\":") + (r.p.window == window_kind::hann ? "\"hann\"" : "\"rect\"");
                s += ",\"peak_frequency\":" + shortest(c.sum.peak_freq);
                s += ",\"peak_psd\":" + shortest(c.sum.peak);
                s += ",\"rms\":" + shortest(c.sum.rms);
            } else {
                s += ",\"table\":[";
                for (int q = 0; q < r.rec.fig.nrows; ++q) {
                    const advice_row& w = r.rec.fig.rows[q];
                    if (q) s += ",";
                    s += "{\"n\":" + std::to_string(w.L) + ",\"df\":" + shortest(w.df) +
                         ",\"segments\":" + std::to_string(w.S) + ",\"dof\":" + std::to_string(w.D) +
                         ",\"duration\":" + shortest(w.duration) + ",\"std_error\":" + shortest(w.E) + "}";
                }
                s += "]";
            }
        } else {
            s += ",\"error\":" + json_text(error);
        }
        s += "}\n";
        std::fputs(s.c_str(), to);
    }
    std::fflush(to);
}

void print_table(const input_report& r, std::FILE* to)
{
    const record_figures& f = r.rec.fig;
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %ld samples, %.9g to %.9g s, dt %.6g s, sr %.3f samples/s\n",
                 static_cast<long>(f.N), f.t_first, f.t_last, f.h, f.r);
    std::fprintf(to, "  %6s  %10s  %8s  %8s  %10s  %9s\n", "n", "df (Hz)", "segments", "dof", "duration", "std error");
    for (int q = 0; q < f.nrows; ++q) {
        const advice_row& w = f.rows[q];
        std::fprintf(to, "  %6ld  %10.3f  %8ld  %8ld  %10.4f  %9.4f\n", static_cast<long>(w.L), w.df,
                     static_cast<long>(w.S), static_cast<long>(w.D), w.duration, w.E);
    }
}

void print_summary(const input_report& r, std::FILE* to)
{
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %lld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
                 static_cast<long long>(r.rec.samples), r.rec.t_first, r.rec.t_last, r.tm.dt, r.tm.sr);
    std::fprintf(to, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
                 static_cast<long>(r.p.nsegment), r.tm.df, static_cast<long>(r.ch[0].sum.nave),
                 r.p.mean == mean_removal::remove ? "mean removed" : "mean kept",
                 r.p.window == window_kind::hann ? "Hann" : "rectangular");
    for (const channel& c : r.ch) {
        if (!c.error.empty()) continue;
        if (r.several) std::fprintf(to, "  column    %s (%d)\n", c.label.c_str(), c.column);
        if (c.sum.peak > 0.0)
            std::fprintf(to, "  peak      %.6g Hz, %.6g unit^2/Hz\n", c.sum.peak_freq, c.sum.peak);
        else
            std::fprintf(to, "  peak      none (no line above 0)\n");
        std::fprintf(to, "  rms       %.6g unit\n", c.sum.rms);
        std::fprintf(to, "  output    %s\n", c.output == "-" ? "standard output" : c.output.c_str());
    }
}

// Whether any channel's PSD was written.
bool done_any(const input_report& r)
{
    for (const channel& c : r.ch)
        if (c.error.empty()) return true;
    return false;
}


const char stats_header[] = "segment,mean,std_dev,rms,kurtosis\n";

void stats_row(std::FILE* f, std::int32_t k, const segment& s)
{
    std::fprintf(f, "%ld,%s,%s,%s,%s\n", static_cast<long>(k), shortest(s.ave).c_str(), shortest(s.std_dev).c_str(),
                 shortest(s.grms).c_str(), shortest(s.kurt).c_str());
}

}  // namespace spectrel::cli
