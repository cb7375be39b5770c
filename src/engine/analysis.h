// The run of one analysis, the one place where its order is written: the
// record opened (engine/source/open.h), the count (when the segment size is
// not known yet), the segment pass (read2, holddat, read3, the transform on a
// second core; the samples in order to a sample_consumer, when one is
// given, on a thread of its own), the record's checks, the PSD of each
// channel. A front end supplies the memory (a workspace) and an observer,
// which is told of every event and prints or writes what that front end
// shows; the engine itself prints nothing and ends nothing.
#pragma once

#include "engine/accumulate.h"
#include "engine/advisor.h"
#include "engine/failure.h"
#include "engine/pipeline.h"
#include "engine/plan.h"
#include "engine/psd.h"
#include "engine/report/cross.h"
#include "engine/report/stationarity.h"
#include "engine/report/weighting.h"
#include "engine/segments.h"
#include "engine/source/checks.h"
#include "engine/source/fan.h"
#include "engine/source/open.h"
#include "engine/source/slice.h"
#include "engine/spectral.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace spectrel {

// What the run does: with p.nsegment 0 the record is counted first (the
// advisor's pass) and the observer chooses the plan from its figures;
// otherwise the record is read once, checked as it goes. w: what is done to
// each PSD once scaled (a gain, time integrals), before it is checked for
// finite lines and handed out; none by default, the lines then as scaled.
// max_hold: each channel's PSD of the largest power of each line over the
// segments besides the mean (psd_summary::held); trend_alpha: the
// stationarity test's significance.
struct request {
    plan p;
    std::int32_t count_cap = advisor_cap;   // the count stops after this many samples
    weighting w;
    bool max_hold = false;
    double trend_alpha = 0.05;
    // Told every sample of each channel in order, beside the segments
    // (pipeline.h); none by default.
    sample_consumer* in_order = nullptr;
    // Only the samples are wanted (by in_order): the segments are read and
    // checked but not transformed, and no PSD is handed out (the run's rate
    // is still found).
    bool samples_only = false;
};

// The record's figures as the run found them.
struct record_seen {
    bool counted = false;   // the advisor's pass was made: fig holds its figures and table
    record_figures fig;
    std::int64_t samples = 0;
    double t_first = 0.0;
    double t_last = 0.0;
};

// What a run gives.
struct outcome {
    failure fail;            // kind none: the run went through, or the observer ended it
    bool stopped = false;    // the observer ended it (counted or ready returned false)
    record_seen rec;
    plan p;
    timing tm;               // the time base from the first segment
    double fs = 0.0;         // the run's sample rate: --rate, else (N - 1) / span (0 until the PSDs)
    double sumw2 = 0.0;      // the window's sum of squares the standard convention scales by
    int channels = 1;
    reading_notes read;      // what the record's checks found besides its samples
    // Each channel's stationarity test over its segments.
    stationarity trend[max_channels];
};

// Told of each event of a run, in this order: opened, table_header (a table with a
// header), counted (two passes), ready, then per segment and channel
// segment_read, and end_of_data at the end of the data; then, once every
// channel's PSD is found finite (else the run fails with overflow and none
// is opened), per channel psd_open, psd_text (some lines at a time) until
// every line is told, psd_done.
// Progress comes between reads. When wants_spectra(), each segment's
// spectra are told too (segment_spectrum, on the transform thread, in order,
// never two at once): nothing else the observer does may touch what that
// call uses until the PSDs are handed out. After the last psd_done, each
// pair of cross_pairs() gets cross_done.
class observer : public spectrum_listener {
public:
    virtual ~observer() = default;

    // The record is open: its kind, channels and what its header told,
    // before anything is counted or read. Returning false ends the run here.
    virtual bool opened(const record& /*rec*/) { return true; }

    // A table's header line (empty when it has none), before anything is
    // counted or read.
    virtual void table_header(const std::string& /*line*/) {}

    // A table's line of units under its header (after table_header; only
    // when it has one).
    virtual void table_units(const std::string& /*line*/) {}

    // A table's columns as read (after table_header): the time column (0:
    // none) and the amplitude columns, once the first row has settled them;
    // not told when the table fails before it.
    virtual void table_columns(int /*tcol*/, const int* /*acols*/, int /*n*/) {}

    // The record's figures from the count. When the request left the plan
    // open, the observer sets p here. Returning false ends the run here,
    // with no failure (a front end that wanted the figures only).
    virtual bool counted(const record_figures& /*fig*/, plan& /*p*/) { return true; }

    // The plan is fixed and fits the record (as far as it is known): the
    // segment pass is next. Returning false ends the run here.
    virtual bool ready(const plan& /*p*/) { return true; }

    // The pairs of channels whose cross-spectra the run accumulates (asked
    // once, after ready).
    virtual std::vector<channel_pair> cross_pairs() { return {}; }

    // Whether segment_spectrum is wanted.
    virtual bool wants_spectra() const { return false; }
    void segment_spectrum(int /*ch*/, std::int32_t /*index*/, double /*t*/, const cpair* /*X*/,
                          std::int32_t /*nlines*/) override
    {
    }

    // The first read of the record converted nothing.
    virtual void no_first_value() {}

    // Whether segment_read wants each segment's statistics. Without them
    // (and where the transform takes no mean from them: the standard
    // convention makes each segment's own, and a run without mean removal
    // takes none) the reading thread leaves them unmade, NaN in the segment
    // segment_read is given.
    virtual bool wants_statistics() const { return true; }

    // Segment k (from 1) of channel ch was read and is about to be
    // transformed: its statistics are those of the values it summarises (the
    // whole first segment; the retained half of a later one). tm is the time
    // base from the first segment.
    virtual void segment_read(int /*ch*/, std::int32_t /*k*/, const segment& /*seg*/, const timing& /*tm*/) {}

    // The data ended: seg.ns new samples of the p.nhs a segment needed.
    virtual void end_of_data(int /*ch*/, const segment& /*seg*/, const plan& /*p*/) {}

    // Where the reading is: pass 1 of passes (the count, then the
    // analysis), bytes of the input consumed, samples read in this pass.
    // Only when wants_progress() says so; about every 65536 samples.
    virtual bool wants_progress() const { return false; }
    virtual void progress(int /*pass*/, int /*passes*/, std::int64_t /*offset*/, std::int64_t /*samples*/) {}

    // Channel ch's PSD is next (run: the run so far, its record's figures,
    // plan and time base complete): returns false when it cannot be written
    // (the channel is then left out).
    virtual bool psd_open(int /*ch*/, const outcome& /*run*/) { return true; }
    // One line of the PSD file, "%10.4e %10.4e \n".
    virtual void psd_line(const char* /*text*/, std::size_t /*len*/) {}
    // Whole lines of the PSD file, one after another, in order: by default
    // each handed to psd_line.
    virtual void psd_text(const char* text, std::size_t len)
    {
        const char* const end = text + len;
        while (text < end) {
            const char* nl = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
            const char* next = nl ? nl + 1 : end;
            psd_line(text, static_cast<std::size_t>(next - text));
            text = next;
        }
    }
    // Channel ch's PSD is complete.
    virtual void psd_done(int /*ch*/, const psd_summary& /*sum*/) {}

    // Pair q of cross_pairs(): its cross-spectrum, coherence and transfer
    // functions.
    virtual void cross_done(int /*q*/, const cross_spectrum& /*cs*/) {}
};

struct workspace;

// The storage of a segment pass readied for plan p and K channels: the
// pages of the channels' segments, the tables, the accumulators (as `what`
// asks), the scaled lines (and their max hold with `held`), and the
// transform's hand-over (as prepared). Run
// here, or on the transform thread (given to assist) while the first
// segment is read.
struct pass_setup final : side_task {
    plan p;
    int K = 0;
    accumulation what;
    bool held = false;
    workspace* ws = nullptr;
    void run() override;
};

// The memory of a run, made once by the caller and lent to every run: the
// readers and their buffers, the checks, slice and channel fan around them,
// per channel a segment, the accumulators and the scaled lines (sized by
// each run's plan, kept for the next), the tables of the segment size
// (read-only once made, shared by every channel and the transform thread),
// the transform thread with its hand-over buffer, and the ring of samples
// in order. Large: make it static. Only what a run uses is ever touched.
struct workspace {
    record_readers readers;   // every kind's reader, and a record's first bytes
    checked_pairs checker;
    sliced_pairs slicer;
    channel_fan fan;
    segment seg[max_channels];
    accumulators acc;
    platform::large_vector<double> lines;   // each channel's PSD, scaled from the sums
    platform::large_vector<double> held;    // and its max hold
    tables tb;
    transformer fourier;
    pass_setup setup;   // the pass's storage, readied on the transform thread
    sample_feed feed;   // the samples in order, to request::in_order
};

// Whether a segment of n samples fits a record of N samples: no failure,
// or longer_than_record.
failure fits(std::int32_t n, std::int64_t N);

// One segment's PSD from the power |X[j]|^2 of its lines 0 to n/2 (as
// segment_spectrum tells them), into out: scaled and weighted as the
// run's PSD lines were, a single segment's. For a spectrogram, once the run
// has its PSDs (run as psd_open gives it, w the request's weighting).
psd_summary segment_psd(const outcome& run, const weighting& w, const double* power, double* out);

// Runs one analysis of the record in, as rq says, in ws, telling obs: the
// record opened (open_record, with ws's readers), then its analysis.
outcome analyse(const record_input& in, const request& rq, workspace& ws, observer& obs);

// The analysis of a record opened (with ws's readers).
outcome analyse_opened(record& rec, const request& rq, workspace& ws, observer& obs);

}  // namespace spectrel
