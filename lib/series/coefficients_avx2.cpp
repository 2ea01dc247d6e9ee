// The coefficients four orders at a time, AVX2.
#include "series/coefficient_lanes.h"
#include "series/order_lanes_avx2.h"

namespace quenlite {

bool coefficients_avx2(const SeriesRequest& req, const CSingle* d, TermCoefficients* terms, float* qsca,
                       float* gsca)
{
    return coefficients_in_lanes<Avx2OrderLanes>(req, d, terms, qsca, gsca);
}

}  // namespace quenlite
