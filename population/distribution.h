// Size distributions: number densities of sphere radii, built from modes
// and summed by number, with the closed forms of their moments.
//
// A distribution is a list of modes. Each mode has a raw density m_i(r)
// (a family's formula, or an interpolant of samples, or the bins of a
// sizer), a truncation [r_min, r_max] and a number N_i (the integral of its
// raw density over the truncation); the caller's weight w_i scales it. The
// distribution's normalised density is
//   n(r) = sum_i w_i m_i(r) / sum_i w_i N_i,
// so that it holds one particle, and its number is sum_i w_i N_i.
//
// The engine integrates in t = ln r, where the density per unit ln r is
// r n(r). Moments and tail masses come from closed forms (error functions
// for lognormal modes, incomplete gamma functions for gamma modes, powers
// for power laws, samples and bins), never from quadrature of the density,
// so they hold where a density has an integrable singularity at an end
// (a gamma mode with alpha near -1) or reaches far into a tail.
#ifndef QUENLITE_POPULATION_DISTRIBUTION_H
#define QUENLITE_POPULATION_DISTRIBUTION_H

#include "buffer.h"

namespace quenlite {
namespace population {

// One mode in canonical form; the fields a family does not use are zero.
// The canonical parameters p, and the raw density per unit ln r, r m(r) at
// r = e^t, that log_scale normalises:
//   QUENLITE_LOGNORMAL       p = {ln r_median, ln sigma_g}: e^(-(t - p0)^2 / (2 p1^2))
//   QUENLITE_MODIFIED_GAMMA  p = {ln a, alpha + 1, ln b, gamma}: e^(p1 t - e^(p2 + p3 t))
//                            (a gamma mode is stored so, with a normalising it
//                            untruncated and number 1)
//   QUENLITE_POWER_LAW       p = {exponent + 1}: e^(p0 t)
//   kSamples, kBins          the table's interpolant (see distribution.cpp)
struct Mode {
    int family;       // QUENLITE_LOGNORMAL, QUENLITE_MODIFIED_GAMMA, QUENLITE_POWER_LAW, kSamples, kBins
    double p[4];      // family parameters (canonical, as above)
    double r_min;     // truncation, 0 for none
    double r_max;     // truncation, +infinity for none
    double weight;    // the caller's weight
    double number;    // N: the mode's number (1 for lognormal, gamma and power-law modes; +infinity
                      // where it exceeds the doubles, as for modified_gamma(1, 1e6, 1, 1))
    double log_scale; // ln of the factor that normalises the raw density to one particle
    long table_begin; // samples and bins: first entry in Distribution::table
    long table_count; // number of entries
    double log_number; // ln N, finite even where N is not
};

// Families beyond the public ones, for sampled and binned modes.
constexpr int kSamples = 101;
constexpr int kBins = 102;

struct Distribution {
    Buffer<Mode> modes;
    // Per-entry data of sampled and binned modes (radii, densities, slopes),
    // laid out as distribution.cpp documents.
    Buffer<double> table;
    // Each mode's share of the particles, w_i N_i / sum_j w_j N_j.
    Buffer<double> fraction;
    double number = 0;  // sum_i w_i N_i (+infinity where it exceeds the doubles)
    double log_number = 0;  // its logarithm, finite
};

// Adding modes; each returns 0 or the QUENLITE_ERROR_ code of the first
// parameter at fault (or QUENLITE_ERROR_NO_MEMORY), leaving d unchanged on
// failure. The parameters are those of the public functions of the same
// names in quenlite_population.h.
int add_mode(Distribution& d, int family, const double* parameters, int count, double r_min, double r_max,
             double weight);
int add_samples(Distribution& d, long count, const double* r, const double* dn_dr, double weight);
int add_bins(Distribution& d, long bins, const double* sizes, int size_layout, int size_kind,
             const double* values, int value_kind, double weight);

// A deep copy of from into to (to's old contents released); false when
// storage cannot be had.
bool copy_distribution(const Distribution& from, Distribution& to);

// The normalised density per unit ln r, r n(r), at r = e^t (0 outside the
// support). count values at once.
void log_radius_density(const Distribution& d, const double* t, long count, double* density);

// The normalised density dN/dr at radii r.
void radius_density(const Distribution& d, const double* r, long count, double* density);

// The integral of r^k n(r) over [r_lo, r_hi] (r_lo may be 0, r_hi
// +infinity), for the normalised density; +infinity when that integral
// diverges. moment(d, k) is the whole support's.
double partial_moment(const Distribution& d, double k, double r_lo, double r_hi);
double moment(const Distribution& d, double k);
// Their logarithms, finite where the moments themselves under- or overflow
// (ln <r^3> - ln <r^2> is ln r_eff even for r_median = 1e-300); -infinity
// for an empty range, +infinity for a divergent integral, not-a-number for
// a k the closed forms cannot take (a truncated modified gamma mode's
// incomplete gamma functions beyond shape 1e10).
double log_partial_moment(const Distribution& d, double k, double r_lo, double r_hi);
double log_moment(const Distribution& d, double k);

// The support: the smallest r_min and largest r_max over the modes (0 and
// +infinity where a mode is untruncated).
void support(const Distribution& d, double* r_min, double* r_max);

// The radii lo <= hi, inside the support, such that the part of <r^k> below
// lo and the part above hi are each at most fraction of <r^k> (0 <
// fraction < 0.5), as wide apart as that allows to within a relative 1e-9
// in ln r; the support's own ends where no cut is needed. That is, lo is
// the largest radius with at most that part below it and hi the smallest
// with at most that part above it, each found by bisection in ln r on the
// closed-form partial moments of the whole mixture (a few hundred of them
// at most); the support's ends for an infinite <r^k> or a fraction outside
// (0, 0.5).
void cut_points(const Distribution& d, double k, double fraction, double* lo, double* hi);

// The radii strictly inside (lo, hi) where the density is not smooth
// (truncation ends, sampled radii, bin edges), increasing and without
// repeats, written to out (up to capacity of them); returns how many
// there are in all, or -1 when working storage cannot be had.
long breakpoints(const Distribution& d, double lo, double hi, double* out, long capacity);

// A length in ln r on which the density changes: the smallest standard
// deviation of ln r over the modes (each mode's own, truncation ignored;
// for samples and bins, their smallest spacing in ln r).
double log_width(const Distribution& d);

}  // namespace population
}  // namespace quenlite

#endif
