// A PSD in other units: every amplitude multiplied by a gain (a sensor's
// sensitivity, G to m/s^2), and the PSD of the first or second time
// integral of the record (acceleration to velocity or displacement).
#pragma once

#include "engine/psd.h"

#include <string>

namespace spectrel {

// What is done to the PSD: amplitudes times gain, then integrals time
// integrals (0, 1 or 2).
struct weighting {
    double gain = 1.0;
    int integrals = 0;
    bool any() const { return gain != 1.0 || integrals != 0; }
};

// Applies w to the lines of sum in place (lines is sum.lines, writable):
// line k times gain^2, divided by (2 pi k df)^2 per integral (a sine of
// amplitude A at f integrates to one of amplitude A / (2 pi f)); the DC line
// becomes 0 with an integral, having no finite one. Returns the summary of
// the new lines: the peak and the overall rms again over lines 1 to
// nlines - 1 (the range of both conventions), summed in the same order as
// the scaling does. lost, when given, counts the lines of normal size that
// w makes 0 or subnormal (below the least normal double), a DC line made 0
// by an integral aside.
psd_summary weighted(const psd_summary& sum, double* lines, const weighting& w, std::int32_t* lost = nullptr);

// The unit of the integral of a quantity in unit: "m/s^2" becomes "m/s"
// (one integral) or "m" (two), "in/s^2" "in/s" or "in"; a unit that is
// not per second squared gets "*s" or "*s^2" ("G" becomes "G*s").
std::string integrated_unit(const std::string& unit, int integrals);

}  // namespace spectrel
