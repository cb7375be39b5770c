// The command line's reports.
#include "cli/report.h"

#include "cli/json.h"
#include "cli/policy.h"
#include "engine/report/confidence.h"
#include "engine/source/columns.h"
#include "engine/report/weighting.h"
#include "version.h"

#include <cstdio>

namespace spectrel::cli {

namespace {

std::string at_line(const std::string& name, std::int64_t line, const std::string& what)
{
    // A record of frames has no lines: its samples are named by number.
    if (line <= 0) return name + ": " + what;
    return name + ":" + std::to_string(line) + ": " + what;
}

// A line's text for a message: in double quotes, every byte that is not
// printable ASCII written as \xHH, and '"' and '\' escaped.
std::string quoted(const char* q)
{
    std::string out = "\"";
    for (const char* p = q; *p; ++p) {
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

// "+/-3 dB", or "+3/-6 dB" for unequal bounds.
std::string tolerance_text(const options& o)
{
    char b[96];
    if (o.tol_up == o.tol_down)
        std::snprintf(b, sizeof b, "+/-%.6g dB", o.tol_up);
    else
        std::snprintf(b, sizeof b, "+%.6g/-%.6g dB", o.tol_up, o.tol_down);
    return b;
}

// What the integral is, for the summary.
const char* integral_text(int integrals)
{
    return integrals == 1 ? "velocity: the PSD of the first time integral, each line / (2 pi f)^2, DC 0"
                          : "displacement: the PSD of the second time integral, each line / (2 pi f)^4, DC 0";
}

}  // namespace

std::string unit_of(const options& o)
{
    return integrated_unit(o.unit.empty() ? "unit" : o.unit, o.integrate);
}

std::string psd_unit_of(const options& o)
{
    const std::string u = unit_of(o);
    const bool compound = u.find_first_of("/*^ ") != std::string::npos;
    return (compound ? "(" + u + ")" : u) + "^2/Hz";
}

void judge_channel(channel& c, const options& o, const std::vector<breakpoint>& profile, const psd_summary& sum)
{
    if (!profile.empty()) {
        tolerance tol;
        tol.up_db = o.tol_up;
        tol.down_db = o.tol_down;
        tol.rms_pct = o.rms_tol;
        c.v = judge(profile, sum.lines, sum.nlines, sum.df, tol);
        c.judged = true;
    }
    c.band_rms.clear();
    for (const band& b : o.bands) c.band_rms.push_back(band_rms(sum.lines, sum.nlines, sum.df, b.low, b.high));
    if (o.octave != 0) c.octaves = octave_bands(sum.lines, sum.nlines, sum.df, o.octave);
}

bool out_of_tolerance(const channel& c)
{
    return c.error.empty() && c.judged && !c.v.pass;
}

std::string octave_csv(const input_report& r, const channel& c, const options& o)
{
    const std::string unit = unit_of(o);
    std::string h;
    h += "# input: " + json_text(r.input) + "\n";
    if (r.several) h += "# column: " + json_text(c.label) + "\n";
    h += "# bands: 1/" + std::to_string(o.octave) + " octave, IEC 61260-1 base 10\n";
    h += "# df: " + shortest(c.sum.df) + "\n";
    h += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    if (o.gain != 1.0) h += "# gain: " + shortest(o.gain) + "\n";
    if (o.integrate != 0) h += "# integrate: " + std::to_string(o.integrate) + "\n";
    h += "# unit: " + json_text(unit) + " (rms in " + unit + ", psd in " + psd_unit_of(o) + ")\n";
    h += "# program: spectrel " SPECTREL_VERSION "\n";
    h += "center,low,high,rms,psd\n";
    for (const octave_band& b : c.octaves)
        h += shortest(b.center) + "," + shortest(b.low) + "," + shortest(b.high) + "," + shortest(b.rms) + "," +
             shortest(b.psd) + "\n";
    return h;
}

namespace {

// The JSON of what the options asked beyond the summary: the gain, the
// integral, the verdict, the bands.
std::string json_checks(const channel& c, const options& o)
{
    std::string s;
    if (o.gain != 1.0) s += ",\"gain\":" + shortest(o.gain);
    if (o.integrate != 0) s += ",\"integrate\":" + std::to_string(o.integrate);
    if (o.integrate == 2) s += ",\"peak_to_peak\":" + shortest(6.0 * c.sum.rms);
    if (c.judged) {
        const verdict& v = c.v;
        s += ",\"profile\":{\"file\":" + json_text(o.profile);
        s += std::string(",\"pass\":") + (v.pass ? "true" : "false");
        s += ",\"lines\":" + std::to_string(v.lines);
        s += ",\"outside\":" + std::to_string(v.outside);
        s += ",\"worst_db\":" + shortest(v.worst_db);
        s += ",\"worst_frequency\":" + shortest(v.worst_frequency);
        s += ",\"rms\":" + shortest(v.rms);
        s += ",\"profile_rms\":" + shortest(v.profile_rms);
        s += ",\"rms_error_pct\":" + shortest(v.rms_error_pct);
        s += ",\"tol_up_db\":" + shortest(o.tol_up);
        s += ",\"tol_down_db\":" + shortest(o.tol_down);
        s += ",\"rms_tol_pct\":" + shortest(o.rms_tol);
        s += "}";
    }
    if (!o.bands.empty()) {
        s += ",\"bands\":[";
        for (std::size_t k = 0; k < o.bands.size(); ++k) {
            if (k) s += ",";
            s += "{\"low\":" + shortest(o.bands[k].low) + ",\"high\":" + shortest(o.bands[k].high) +
                 ",\"rms\":" + shortest(c.band_rms[k]);
            if (o.integrate == 2) s += ",\"peak_to_peak\":" + shortest(6.0 * c.band_rms[k]);
            s += "}";
        }
        s += "]";
    }
    if (o.octave != 0) {
        s += ",\"octave\":" + std::to_string(o.octave);
        if (!c.octave_output.empty()) s += ",\"octave_output\":" + json_text(c.octave_output);
        s += ",\"octave_bands\":[";
        for (std::size_t k = 0; k < c.octaves.size(); ++k) {
            const octave_band& b = c.octaves[k];
            if (k) s += ",";
            s += "{\"center\":" + shortest(b.center) + ",\"low\":" + shortest(b.low) + ",\"high\":" +
                 shortest(b.high) + ",\"rms\":" + shortest(b.rms) + ",\"psd\":" + shortest(b.psd) + "}";
        }
        s += "]";
    }
    return s;
}

// The summary's lines of what the options asked beyond the PSD's figures:
// the verdict, the bands, the octave bands.
void print_checks(const channel& c, const options& o, std::FILE* to)
{
    const std::string unit = unit_of(o);
    const char* u = unit.c_str();
    if (c.judged) {
        const verdict& v = c.v;
        std::fprintf(to, "  profile   %s, %.6g to %.6g Hz: %s\n", o.profile.c_str(), v.low, v.high,
                     v.pass ? "PASS" : "FAIL");
        if (v.lines > 0)
            std::fprintf(to, "  lines     %ld checked, %ld outside %s; worst %+.3g dB at %.6g Hz\n",
                         static_cast<long>(v.lines), static_cast<long>(v.outside), tolerance_text(o).c_str(),
                         v.worst_db, v.worst_frequency);
        else
            std::fprintf(to, "  lines     none from %.6g to %.6g Hz\n", v.low, v.high);
        std::fprintf(to, "  band rms  %.6g %s against the profile's %.6g %s: %+.3g %% (%s +/-%.6g %%)\n", v.rms, u,
                     v.profile_rms, u, v.rms_error_pct,
                     std::fabs(v.rms_error_pct) <= o.rms_tol ? "within" : "outside", o.rms_tol);
        if (v.last_line < v.high)
            std::fprintf(to, "  note      the PSD's lines end at %.6g Hz, below the profile's %.6g Hz\n", v.last_line,
                         v.high);
    }
    for (std::size_t k = 0; k < o.bands.size(); ++k) {
        if (o.integrate == 2)
            std::fprintf(to, "  band      %.6g to %.6g Hz: rms %.6g %s, p-p %.6g %s\n", o.bands[k].low, o.bands[k].high,
                         c.band_rms[k], u, 6.0 * c.band_rms[k], u);
        else
            std::fprintf(to, "  band      %.6g to %.6g Hz: rms %.6g %s\n", o.bands[k].low, o.bands[k].high,
                         c.band_rms[k], u);
    }
    if (o.octave != 0) {
        if (c.octaves.empty()) {
            std::fprintf(to, "  octaves   no 1/%d-octave band fits the PSD's lines\n", o.octave);
        } else {
            std::fprintf(to, "  octaves   1/%d octave (IEC 61260-1, base 10)%s%s\n", o.octave,
                         c.octave_output.empty() ? "" : ", in ", c.octave_output.c_str());
            std::fprintf(to, "    %11s %11s %11s %12s %12s\n", "center Hz", "low Hz", "high Hz", ("rms " + unit).c_str(),
                         ("psd " + psd_unit_of(o)).c_str());
            for (const octave_band& b : c.octaves)
                std::fprintf(to, "    %11.6g %11.6g %11.6g %12.6g %12.6g\n", b.center, b.low, b.high, b.rms, b.psd);
        }
    }
}

}  // namespace

double dof_of(const input_report& r, const channel& c)
{
    return welch_dof(c.sum.nave, r.p.window);
}

std::string dof_note(const input_report& r, const options& o)
{
    char b[160];
    std::snprintf(b, sizeof b, "the record is too short for %.4g degrees of freedom: n = %ld gives %.4g", o.dof,
                  static_cast<long>(r.p.nsegment), welch_dof(static_cast<std::int32_t>(segments_in(r.p.nsegment, r.rec.samples)), r.p.window));
    return b;
}

void write_csv(const input_report& r, const channel& c, const options& o, const psd_summary& sum,
               void (*put)(const char*, std::size_t))
{
    const double nu = welch_dof(sum.nave, r.p.window);
    const confidence line = confidence_for(nu, o.confidence);
    // DC, and Nyquist where written: real lines, half the degrees of freedom.
    const confidence edge = confidence_for(welch_dof_dc(sum.nave, r.p.window), o.confidence);
    const std::string unit = unit_of(o);
    std::string h;
    h += "# input: " + json_text(r.input) + "\n";
    if (r.several) h += "# column: " + json_text(c.label) + "\n";
    h += "# samples: " + std::to_string(r.rec.samples) + "\n";
    h += "# sample_rate: " + shortest(r.p.conv == convention::standard ? sum.fs : r.tm.sr) + "\n";
    h += "# n: " + std::to_string(r.p.nsegment) + "\n";
    h += "# df: " + shortest(sum.df) + "\n";
    h += std::string("# window: ") + (r.p.window == window_kind::hann ? "hann" : "rect") + "\n";
    h += std::string("# mean_removal: ") + (r.p.mean == mean_removal::remove ? "true" : "false") + "\n";
    h += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    h += "# averages: " + std::to_string(sum.nave) + "\n";
    h += "# dof: " + shortest(nu) + "\n";
    h += "# confidence: " + shortest(o.confidence) + "\n";
    if (o.gain != 1.0) h += "# gain: " + shortest(o.gain) + "\n";
    if (o.integrate != 0) h += "# integrate: " + std::to_string(o.integrate) + "\n";
    h += "# unit: " + json_text(unit) + " (psd in " + psd_unit_of(o) + ")\n";
    h += "# program: spectrel " SPECTREL_VERSION "\n";
    h += "frequency,psd,dof,lower,upper\n";
    put(h.data(), h.size());
    std::string row;
    for (std::int32_t k = 0; k < sum.nlines; ++k) {
        const bool at_edge = k == 0 || (r.p.conv == convention::standard && k == sum.nlines - 1);
        const confidence& f = at_edge ? edge : line;
        const double v = sum.lines[k];
        row = shortest(k * sum.df) + "," + shortest(v) + "," + shortest(f.nu) + "," + shortest(v * f.lower) + "," +
              shortest(v * f.upper) + "\n";
        put(row.data(), row.size());
    }
}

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
    case fault::overflow: {
        const std::string where =
            r.several ? " in column " + std::to_string(r.ch[static_cast<std::size_t>(f.detail)].column) : std::string();
        return in + ": the amplitudes" + where + " are too large for the transform (the PSD would not be finite)";
    }
    case fault::stray_text:
        return at_line(in, f.line, "the line is not data: " + quoted(f.quote) + ", after " +
                                       std::to_string(f.sample - 1) +
                                       " samples; --stop-at-text ends the record at such a line");
    case fault::uneven_step:
        if (f.x == 0.0 || f.y == 0.0)
            return at_line(in, f.line, "the time of sample " + k + " repeats the time before it: a repeated row, "
                                       "or times written with too few digits; give the sample rate with --rate HZ, "
                                       "or --allow-gaps to analyse anyway");
        return at_line(in, f.line, "the time step " + figure(f.x) + " s differs from the sample interval " +
                                       figure(f.y) + " s by more than half an interval (a gap, a repeated time, or "
                                       "times written with too few digits); give the sample rate with --rate HZ, "
                                       "or --allow-gaps to analyse anyway");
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
                s += ",\"dof\":" + shortest(dof_of(r, c));
                s += ",\"confidence\":" + shortest(o.confidence);
                s += std::string(",\"convention\":") +
                     (r.p.conv == convention::standard ? "\"standard\"" : "\"classic\"");
                if (r.p.conv == convention::standard) s += ",\"fs\":" + shortest(c.sum.fs);
                s += ",\"unit\":" + (o.unit.empty() ? std::string("null") : json_text(unit_of(o)));
                if (r.dof_short) s += ",\"dof_note\":" + json_text(dof_note(r, o));
                if (o.stop_at_text) s += ",\"lines_unread\":" + std::to_string(r.lines_unread);
                if (o.allow_gaps) s += ",\"uneven_steps\":" + std::to_string(r.uneven);
                s += json_checks(c, o);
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

void print_summary(const input_report& r, const options& o, std::FILE* to)
{
    const std::string unit = unit_of(o);
    const channel* first = &r.ch[0];
    for (const channel& c : r.ch)
        if (c.error.empty()) {
            first = &c;
            break;
        }
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %lld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
                 static_cast<long long>(r.rec.samples), r.rec.t_first, r.rec.t_last, r.tm.dt, r.tm.sr);
    std::fprintf(to, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
                 static_cast<long>(r.p.nsegment), first->sum.df, static_cast<long>(first->sum.nave),
                 r.p.mean == mean_removal::remove ? "mean removed" : "mean kept",
                 r.p.window == window_kind::hann ? "Hann" : "rectangular");
    const double nu = dof_of(r, *first);
    const confidence cf = confidence_for(nu, o.confidence);
    std::fprintf(to, "  dof       %.4g; %.4g %% bounds of each line: %.4g to %.4g times its PSD\n", nu,
                 100.0 * o.confidence, cf.lower, cf.upper);
    if (r.dof_short) std::fprintf(to, "  note      %s\n", dof_note(r, o).c_str());
    if (r.ended_at_text)
        std::fprintf(to, "  note      the data end at line %lld, which is not data: %lld %s left unread\n",
                     static_cast<long long>(r.end_line), static_cast<long long>(r.lines_unread),
                     r.lines_unread == 1 ? "line" : "lines");
    if (r.uneven > 0)
        std::fprintf(to, "  note      %lld time %s not even (the first at line %lld), analysed as if they were\n",
                     static_cast<long long>(r.uneven), r.uneven == 1 ? "step is" : "steps are",
                     static_cast<long long>(r.first_uneven_line));
    if (r.p.conv == convention::standard)
        std::fprintf(to, "  standard  fs %.9g samples/s, df fs/n, lines 0 to n/2\n", first->sum.fs);
    if (o.gain != 1.0) std::fprintf(to, "  gain      amplitudes x %.9g (the PSD x %.9g)\n", o.gain, o.gain * o.gain);
    if (o.integrate != 0) std::fprintf(to, "  integral  %s\n", integral_text(o.integrate));
    for (const channel& c : r.ch) {
        if (!c.error.empty()) continue;
        if (r.several) std::fprintf(to, "  column    %s (%d)\n", c.label.c_str(), c.column);
        if (c.sum.peak > 0.0)
            std::fprintf(to, "  peak      %.6g Hz, %.6g %s\n", c.sum.peak_freq, c.sum.peak, psd_unit_of(o).c_str());
        else
            std::fprintf(to, "  peak      none (no line above 0)\n");
        std::fprintf(to, "  rms       %.6g %s\n", c.sum.rms, unit.c_str());
        if (o.integrate == 2)
            std::fprintf(to, "  p-p       %.6g %s (6 x rms: three sigma either way)\n", 6.0 * c.sum.rms, unit.c_str());
        std::fprintf(to, "  output    %s\n", c.output == "-" ? "standard output" : c.output.c_str());
        print_checks(c, o, to);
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

void stats_row(std::FILE* f, std::int32_t k, const segment& s, double gain)
{
    // The gain scales the mean, the standard deviation and the rms alike;
    // the kurtosis, a ratio of moments, has no unit.
    const double g = gain;
    const double ave = g != 1.0 ? s.ave * g : s.ave;
    const double std_dev = g != 1.0 ? s.std_dev * g : s.std_dev;
    const double grms = g != 1.0 ? s.grms * g : s.grms;
    std::fprintf(f, "%ld,%s,%s,%s,%s\n", static_cast<long>(k), shortest(ave).c_str(), shortest(std_dev).c_str(),
                 shortest(grms).c_str(), shortest(s.kurt).c_str());
}

}  // namespace spectrel::cli
