// Confidence bounds of an averaged PSD: the effective degrees of freedom of
// an average of half-overlapping segments, and the chi-square bound factors;
// the segment whose average reaches a number of degrees of freedom.
#pragma once

#include "engine/plan.h"

#include <cstdint>

namespace spectrel {

// The effective degrees of freedom of a PSD line between DC and Nyquist
// averaged over K segments that overlap by half, under window w. For
// Gaussian data each segment's line is chi-square with 2 degrees of
// freedom; neighbouring segments share half their samples, so their lines
// are correlated and the average has fewer than 2K:
//
//   nu = 2K / (1 + 2 rho^2 (1 - 1/K)),
//
// rho = sum w(t) w(t + n/2) / sum w(t)^2 over the shared half: 1/6 for the
// Hann window, 1/2 for the rectangular one (nu -> 1.895 K and 1.333 K; 2
// for K = 1). P. D. Welch, "The use of fast Fourier transform for the
// estimation of power spectra", IEEE Trans. Audio Electroacoust. AU-15,
// 1967; rho is the overlap correlation tabulated in F. J. Harris, "On the
// use of windows for harmonic analysis with the discrete Fourier
// transform", Proc. IEEE 66, 1978. 0 when K < 1.
//
// Under the Hann window the lines next to DC and Nyquist (1 and n/2 - 1)
// share a little of their real-valued neighbours and have about 3% fewer.
double welch_dof(std::int32_t K, window_kind w) noexcept;

// The same for segments that share the fraction `overlap` of their samples
// (0 to 0.95; 0.5 is welch_dof above): nu = 2K / (1 + 2 sum over j = 1 ..
// K-1 of (1 - j/K) rho(j s)^2), with rho(x) the window's correlation with
// itself shifted by the fraction x of a segment (Welch 1967, eq. 11, as in
// D. B. Percival and A. T. Walden, "Spectral Analysis for Physical
// Applications", 1993, eq. 292b), from the continuous Hann window
// ((1 - x)(2 + cos 2 pi x) + 3 sin(2 pi x) / (2 pi)) / 3, or 1 - x for the
// rectangular one (1/6 and 1/2 at half overlap).
double welch_dof(std::int32_t K, window_kind w, double overlap) noexcept;

// The DC line (and a Nyquist line, which the PSD file does not hold) is
// real, chi-square with 1 degree of freedom per segment: half of
// welch_dof. When each segment's mean is removed, DC holds only what is
// left of the means and no such count applies to it.
double welch_dof_dc(std::int32_t K, window_kind w) noexcept;
double welch_dof_dc(std::int32_t K, window_kind w, double overlap) noexcept;

// The p-quantile of the chi-square distribution with nu degrees of freedom
// (NaN for arguments outside its domain). Throws only std::bad_alloc, when
// the library finds no memory (the run then fails with out_of_memory).
double chi2_quantile(double nu, double p);

// A two-sided confidence interval of level p for the true level of a PSD
// line with nu effective degrees of freedom: the true level lies between
// PSD x lower and PSD x upper with probability p.
struct confidence {
    double nu;      // degrees of freedom
    double p;       // confidence level, in (0, 1)
    double lower;   // nu / chi2(nu, (1 + p) / 2)
    double upper;   // nu / chi2(nu, (1 - p) / 2)
};

// The factors for nu degrees of freedom (any real nu > 0) and level P, with
// chi2(nu, q) the q-quantile of the chi-square distribution. Throws only
// std::bad_alloc, as chi2_quantile: for nu not finite and > 0, or P not in
// (0, 1), lower and upper are NaN
// (nu and p hold the arguments as given). At the far edges (nu below
// about 0.01, or P within about 1e-15 of 1) a quantile may underflow to 0
// or overflow, and a factor be +infinity or 0.
//
// With nu from welch_dof the bounds are those of Welch's equivalent
// chi-square, which has the mean and the variance of the averaged line but
// not quite its skew: with few segments the true level falls outside a
// little less often than 1 - P, mostly above the upper bound less often
// (for Gaussian data, P = 0.90, K = 4: 9.1% rectangular, 9.8% Hann).
confidence confidence_for(double nu, double P);

// The segments of plan p in a record of N samples.
std::int64_t segments_in(const plan& p, std::int64_t N);

// The segment whose average reaches dof degrees of freedom: the largest n,
// 8 to 65536 and at most N, whose average has at least `dof` effective
// degrees of freedom with window w, consecutive segments sharing `overlap`
// percent of their samples. When none has: 8, or the largest power of two
// the record allows, and too_short set.
std::int32_t n_for_dof(std::int64_t N, window_kind w, double dof, bool& too_short, double overlap = 50.0);

}  // namespace spectrel
