// The batch entries for layered spheres: their checks, threads and outputs.
#ifndef QUENLITE_BATCH_LAYERED_RUN_H
#define QUENLITE_BATCH_LAYERED_RUN_H

#include "limits_and_paths.h"

namespace quenlite {
namespace batch {

// quenlite_layered_spheres and quenlite_layered_spheres_at on path, which
// must be available: every path gives the same bits.
int layered_spheres_on_path(CodePath path, long count, int layers, const float* x, const float* m_re,
                            const float* m_im, int nang, float* qext, float* qsca, float* qback, float* g,
                            float* s1_re, float* s1_im, float* s2_re, float* s2_im, int* status, int threads);
int layered_spheres_at_on_path(CodePath path, long count, int layers, const float* x, const float* m_re,
                               const float* m_im, long nmu, const double* mu, float* qext, float* qsca,
                               float* qback, float* g, float* s1_re, float* s1_im, float* s2_re, float* s2_im,
                               int* status, int threads);

// quenlite_layered_spheres, on the process's code path.
int layered_spheres(long count, int layers, const float* x, const float* m_re, const float* m_im, int nang,
                    float* qext, float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                    float* s2_im, int* status, int threads);

// quenlite_layered_spheres_at, on the process's code path.
int layered_spheres_at(long count, int layers, const float* x, const float* m_re, const float* m_im, long nmu,
                       const double* mu, float* qext, float* qsca, float* qback, float* g, float* s1_re,
                       float* s1_im, float* s2_re, float* s2_im, int* status, int threads);

}  // namespace batch
}  // namespace quenlite

#endif
