// The exported distribution functions of quenlite_population.h: each checks
// its pointers and counts, runs in the library's defined floating-point
// environment and hands the work to distribution.cpp. Nothing here can
// throw (the library is built without exceptions) or print. An empty
// distribution has number 0, support [0, 0], density 0 and no moments.
#include <cstdlib>
#include <new>

#include "distribution.h"
#include "fp_environment.h"
#include "quenlite_population.h"

// Gives callers an opaque handle around one population::Distribution, whose life runs from create,
// through calls that add modes and calls that query it, to destroy. The adding calls change the
// wrapped object and pass the core's return code straight back, while the queries take it as const
// and write results through the caller's pointers. Arguments checked here are rejected before the
// core is called, so those failures leave both the distribution and the query outputs as they
// were. Zero means success throughout.
struct quenlite_distribution {
    quenlite::population::Distribution d;
};

using quenlite::DefinedFpEnvironment;
namespace qp = quenlite::population;

namespace quenlite {
namespace population {

// The distribution inside the exported object, for the request functions.
const Distribution* distribution_of(const quenlite_distribution* d) { return &d->d; }

}  // namespace population
}  // namespace quenlite

// Allocation and construction are separate steps, so running out of memory becomes a return code.
// The caller owns the result and must release it with quenlite_distribution_destroy, since the
// storage comes from malloc and not from a new expression.
extern "C" QUENLITE_BATCH_API int quenlite_distribution_create(quenlite_distribution** distribution)
{
    if (!distribution) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    *distribution = nullptr;
    // The caller's pointer is already null here, so after a failed allocation it can still be
    // passed to destroy, which ignores null.
    void* storage = std::malloc(sizeof(quenlite_distribution));
    if (!storage) {
        return QUENLITE_ERROR_NO_MEMORY;
    }
    *distribution = new (storage) quenlite_distribution();
    return 0;
}

extern "C" QUENLITE_BATCH_API void quenlite_distribution_destroy(quenlite_distribution* distribution)
{
    if (distribution) {
        // The destructor must run before the storage goes: free alone would end no member's
        // lifetime. The caller's own copy of the pointer is not cleared and must not be used
        // again.
        distribution->~quenlite_distribution();
        std::free(distribution);
    }
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_add_mode(quenlite_distribution* distribution, int family,
                                                                 const double* parameters, int count, double r_min,
                                                                 double r_max, double weight)
{
    if (!distribution) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    // The object needs its name: a named local lasts until the return expression has been
    // evaluated, whereas an unnamed temporary would be gone before add_mode ran.
    const DefinedFpEnvironment defined_environment;
    return qp::add_mode(distribution->d, family, parameters, count, r_min, r_max, weight);
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_add_samples(quenlite_distribution* distribution, long count,
                                                                    const double* r, const double* dn_dr,
                                                                    double weight)
{
    if (!distribution) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const DefinedFpEnvironment defined_environment;
    return qp::add_samples(distribution->d, count, r, dn_dr, weight);
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_add_bins(quenlite_distribution* distribution, long bins,
                                                                 const double* sizes, int size_layout,
                                                                 int size_kind, const double* values,
                                                                 int value_kind, double weight)
{
    if (!distribution) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const DefinedFpEnvironment defined_environment;
    return qp::add_bins(distribution->d, bins, sizes, size_layout, size_kind, values, value_kind, weight);
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_moment(const quenlite_distribution* distribution, double k,
                                                               double* moment)
{
    if (!distribution || !moment) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    // Tested before k is looked at, so an empty distribution gives this code for every order, even
    // k = 0.
    if (distribution->d.modes.empty()) {
        return QUENLITE_ERROR_MOMENT_ORDER;  // no mean of an empty distribution
    }
    const DefinedFpEnvironment defined_environment;
    const double value = qp::moment(distribution->d, k);
    // Divergent, overflowing or undefined: a finite k and a finite mean only.
    if (!(value - value == 0.0) || !(k - k == 0.0)) {
        // Subtracting a finite value from itself gives 0, but infinity minus infinity and any
        // arithmetic on not-a-number give not-a-number, which fails the comparison. *moment keeps
        // its old content on this path.
        return QUENLITE_ERROR_MOMENT_ORDER;
    }
    *moment = value;
    return 0;
}

// Copies a stored sum without arithmetic, so no floating-point environment is set up. Unlike the
// moment call, it returns 0 even when the number is +infinity.
extern "C" QUENLITE_BATCH_API int quenlite_distribution_number(const quenlite_distribution* distribution,
                                                               double* number)
{
    if (!distribution || !number) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    *number = distribution->d.number;
    return 0;
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_pdf(const quenlite_distribution* distribution, long count,
                                                            const double* r, double* dn_dr)
{
    if (!distribution) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if (count < 0) {
        return QUENLITE_ERROR_COUNT;
    }
    // Null arrays are accepted when count is 0. A negative count has already been reported, so
    // count = -1 with a null r gives QUENLITE_ERROR_COUNT.
    if (count > 0 && (!r || !dn_dr)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const DefinedFpEnvironment defined_environment;
    qp::radius_density(distribution->d, r, count, dn_dr);
    return 0;
}

extern "C" QUENLITE_BATCH_API int quenlite_distribution_support(const quenlite_distribution* distribution,
                                                                double* r_min, double* r_max)
{
    // Both ends are required; a caller wanting just one must still supply storage for the other.
    if (!distribution || !r_min || !r_max) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const DefinedFpEnvironment defined_environment;
    qp::support(distribution->d, r_min, r_max);
    return 0;
}
