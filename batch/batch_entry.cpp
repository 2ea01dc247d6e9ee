// The exported entries of the batch library: each computes in the defined
// floating-point environment, on the code path the process uses.
#include "quenlite_batch.h"

#include "batch_run.h"
#include "fp_environment.h"
#include "layered_run.h"
#include "simd/dispatch.h"
#include "status_codes.h"

#ifndef QUENLITE_BATCH_VERSION
#error "QUENLITE_BATCH_VERSION must name the project version"
#endif

using quenlite::DefinedFpEnvironment;
using quenlite::active_code_path;

// Returns the number of rejected spheres or an argument error, which is found before any output is
// written. A rejected sphere gets its code in status, if given, and its other outputs stay
// untouched. With amplitudes, sphere i starts at i * (2 * nang - 1): for nang 3, sphere 2 starts
// at index 10.
extern "C" QUENLITE_BATCH_API int quenlite_spheres(long count, const float* x, const float* m_re,
                                                   const float* m_im, int nang, float* qext, float* qsca,
                                                   float* qback, float* g, float* s1_re, float* s1_im,
                                                   float* s2_re, float* s2_im, int* status, int threads)
{
    // Declared first so that it is in scope for the whole call, including the cost estimates made
    // on this thread. The workers construct their own in take_chunks.
    const DefinedFpEnvironment defined_environment;
    return quenlite::batch::spheres_on_path(active_code_path(), count, x, m_re, m_im, nang, qext, qsca, qback, g,
                                            s1_re, s1_im, s2_re, s2_im, status, threads);
}

// Differs from quenlite_spheres in that the amplitudes are summed at the caller's cosines, shared
// by all spheres. Sphere i at cosine j goes to i * nmu + j, so sphere 2, cosine 3 of 5 is index
// 13. Even when the amplitudes are left out, mu must be non-null, nmu at least 1 and each cosine
// within [-1, 1].
extern "C" QUENLITE_BATCH_API int quenlite_spheres_at(long count, const float* x, const float* m_re,
                                                      const float* m_im, long nmu, const double* mu,
                                                      float* qext, float* qsca, float* qback, float* g,
                                                      float* s1_re, float* s1_im, float* s2_re, float* s2_im,
                                                      int* status, int threads)
{
    const DefinedFpEnvironment defined_environment;
    return quenlite::batch::spheres_at_on_path(active_code_path(), count, x, m_re, m_im, nmu, mu, qext, qsca,
                                               qback, g, s1_re, s1_im, s2_re, s2_im, status, threads);
}

// Returns the number of orders written, with order n at index n - 1. A rejected sphere returns its
// negated code, and a capacity below the series length returns an error before anything is
// written. The terms are computed on the scalar path whatever path is active, so no path is
// passed.
extern "C" QUENLITE_BATCH_API int quenlite_coefficients(float x, float m_re, float m_im, int capacity,
                                                        float* a_re, float* a_im, float* b_re, float* b_im)
{
    const DefinedFpEnvironment defined_environment;
    return quenlite::batch::coefficients(x, m_re, m_im, capacity, a_re, a_im, b_re, b_im);
}

// The inputs hold layers values per sphere, as array_overlap.h sizes them: 10 spheres of 3 layers
// take 30 floats in each of x, m_re and m_im. Unlike in quenlite_spheres, no code path is handed
// on.
extern "C" QUENLITE_BATCH_API int quenlite_layered_spheres(long count, int layers, const float* x,
                                                           const float* m_re, const float* m_im, int nang,
                                                           float* qext, float* qsca, float* qback, float* g,
                                                           float* s1_re, float* s1_im, float* s2_re,
                                                           float* s2_im, int* status, int threads)
{
    const DefinedFpEnvironment defined_environment;
    return quenlite::batch::layered_spheres(count, layers, x, m_re, m_im, nang, qext, qsca, qback, g, s1_re, s1_im,
                                            s2_re, s2_im, status, threads);
}

extern "C" QUENLITE_BATCH_API int quenlite_layered_spheres_at(long count, int layers, const float* x,
                                                              const float* m_re, const float* m_im, long nmu,
                                                              const double* mu, float* qext, float* qsca,
                                                              float* qback, float* g, float* s1_re, float* s1_im,
                                                              float* s2_re, float* s2_im, int* status,
                                                              int threads)
{
    const DefinedFpEnvironment defined_environment;
    return quenlite::batch::layered_spheres_at(count, layers, x, m_re, m_im, nmu, mu, qext, qsca, qback, g, s1_re,
                                               s1_im, s2_re, s2_im, status, threads);
}

// The version is fixed when the library is built; the #error above stops a build that does not
// define it.
extern "C" QUENLITE_BATCH_API const char* quenlite_version(void) { return QUENLITE_BATCH_VERSION; }

// Names the path that quenlite_spheres and quenlite_spheres_at pass on; it does not describe
// quenlite_coefficients, which stays on the scalar one.
extern "C" QUENLITE_BATCH_API const char* quenlite_code_path(void)
{
    return quenlite::code_path_name(active_code_path());
}
