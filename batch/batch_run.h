// The batch functions on a chosen code path: the exported entries call them
// with the active path inside the defined floating-point environment; the
// tests call them with every path this CPU can run.
#ifndef QUENLITE_BATCH_RUN_H
#define QUENLITE_BATCH_RUN_H

#include "limits_and_paths.h"

namespace quenlite {
namespace batch {

// quenlite_spheres on path, which must be available.
int spheres_on_path(CodePath path, long count, const float* x, const float* m_re, const float* m_im, int nang,
                    float* qext, float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                    float* s2_im, int* status, int threads);

// quenlite_spheres_at on path, which must be available.
int spheres_at_on_path(CodePath path, long count, const float* x, const float* m_re, const float* m_im, long nmu,
                       const double* mu, float* qext, float* qsca, float* qback, float* g, float* s1_re,
                       float* s1_im, float* s2_re, float* s2_im, int* status, int threads);

// quenlite_coefficients.
int coefficients(float x, float m_re, float m_im, int capacity, float* a_re, float* a_im, float* b_re,
                 float* b_im);

}  // namespace batch
}  // namespace quenlite

#endif
