// The table of segment sizes for people, and the rows of a statistics
// file, printed from an input's report and a segment's statistics.
#include "cli/report.h"

#include "cli/json.h"
#include "cli/text.h"

namespace spectrel::cli {

void print_table(const input_report& r, std::string& out)
{
    const record_figures& f = r.rec.fig;
    appendf(out, "%s\n", r.input.c_str());
    appendf(out, "  record    %ld samples, %.9g to %.9g s, dt %.6g s, sr %.3f samples/s\n", static_cast<long>(f.N),
            f.t_first, f.t_last, f.h, f.r);
    appendf(out, "  %6s  %10s  %8s  %8s  %10s  %9s\n", "n", "df (Hz)", "segments", "dof", "duration", "std error");
    for (int q = 0; q < f.nrows; ++q) {
        const advice_row& w = f.rows[q];
        appendf(out, "  %6ld  %10.3f  %8ld  %8ld  %10.4f  %9.4f\n", static_cast<long>(w.L), w.df,
                static_cast<long>(w.S), static_cast<long>(w.D), w.duration, w.E);
    }
}

const char stats_header[] = "segment,mean,std_dev,rms,kurtosis\n";

void print_stats_row(std::int32_t k, const segment_stats& s, std::string& out)
{
    out += std::to_string(k) + "," + shortest(s.ave) + "," + shortest(s.std_dev) + "," + shortest(s.rms) + "," +
           shortest(s.kurtosis) + "\n";
}

}  // namespace spectrel::cli
