// The library's own error of qsca for small spheres with an index close
// to 1, where single precision loses the scattering efficiency to
// rounding: the measured map of that error, and its reading over the radii
// a population weights (QUENLITE_LIBRARY_ERROR).
#ifndef QUENLITE_POPULATION_LIBRARY_ERROR_H
#define QUENLITE_POPULATION_LIBRARY_ERROR_H

#include "request.h"

namespace quenlite {
namespace population {

// The largest relative error of qsca the map gives at any size parameter
// in [x_lo, x_hi] for the relative index m_re + i m_im: inside the map
// (x up to 1, |m - 1| up to 1) the worst of the four grid points around
// each size; below |m - 1| = 1e-4 the first column's bound times
// (1e-4 / |m - 1|)^2, +infinity for m exactly 1; 0 where the whole range
// lies past x = 1, for |m - 1| above 1, and for arguments that are not
// finite.
double qsca_error_bound(double x_lo, double x_hi, double m_re, double m_im);

// The library's error at wavelength w of the request over the radii
// [r_low, r_high] it integrated: for each homogeneous component, the bound
// over the size parameters of the radii that carry more than 1e-3 of the
// component's largest volume density r^3 n(r) there (sampled at 64 radii
// evenly in ln r), at its index rounded to float as its spheres are
// computed; the largest over the components. Coated components add 0
// (the map is for homogeneous spheres; the layered series is in double
// precision). An unbounded error (an index of exactly 1) is the largest
// finite double, so that the value stays a number.
double library_error(const Request& request, long w, double r_low, double r_high);

}  // namespace population
}  // namespace quenlite

#endif
