// A PSD in other units: every amplitude multiplied by a gain (a sensor's
// sensitivity, G to m/s^2), and the PSD of the first or second time
// integral of the record (acceleration to velocity or displacement).
#pragma once

#include "engine/plan.h"
#include "engine/psd.h"

#include <cmath>
#include <cstdint>

#include <string>

namespace spectrel {

// What is done to the PSD: amplitudes times gain, then integrals time
// integrals (0, 1 or 2).
struct weighting {
    double gain = 1.0;
    int integrals = 0;
    // With integrals: the bins' true spacing fs/n, by which line k is divided
    // (0: the PSD's df; the classic df is n/(n-1) times fs/n), and the band
    // the figures of the integral cover: lines whose frequency is from
    // band_low to band_high Hz, or, with band_low below 0, from the lowest
    // line clear of the DC leakage (low_line) to the top.
    double bin_hz = 0.0;
    double band_low = -1.0;
    double band_high = HUGE_VAL;
    window_kind window = window_kind::hann;
    bool any() const { return gain != 1.0 || integrals != 0; }
};

// The lowest line an integral's figures start from by default. The residue
// a segment's mean (or a drift) leaves at DC spreads over the window's main
// lobe, lines 0 to 1 (rectangular) or 0 to 2 (Hann), and the division by
// (2 pi f)^2 or ^4 magnifies it there more than anywhere; the figures start
// two lines above the lobe's edge.
std::int32_t low_line(window_kind w);

// Applies w to the lines of sum in place (lines is sum.lines, writable):
// line k times gain^2, divided by (2 pi k bin_hz)^2 per integral (a sine of
// amplitude A at f integrates to one of amplitude A / (2 pi f)); the DC line
// becomes 0 with an integral, having no finite one. Returns the summary of
// the new lines: the peak and the rms over lines 1 to nlines - 1 (the range
// of both conventions), summed in the same order as the scaling does; with
// an integral, over the lines of w's band only (band_low and band_high
// then say which frequencies they span, rms_all holds the figure over every
// line).
// lost, when given, counts the lines of normal size that w makes 0 or
// subnormal (below the least normal double), a DC line made 0 by an
// integral aside.
psd_summary weighted(const psd_summary& sum, double* lines, const weighting& w, std::int32_t* lost = nullptr);

// The unit of the integral of a quantity in unit: "m/s^2" becomes "m/s"
// (one integral) or "m" (two), "in/s^2" "in/s" or "in"; a unit that is
// not per second squared gets "*s" or "*s^2" ("G" becomes "G*s").
std::string integrated_unit(const std::string& unit, int integrals);

}  // namespace spectrel
