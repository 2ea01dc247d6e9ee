// The coefficients two orders at a time, SSE2.
#include "series/coefficient_lanes.h"
#include "series/order_lanes_sse2.h"

namespace quenlite {

bool coefficients_sse2(const SeriesRequest& req, const CSingle* d, TermCoefficients* terms, float* qsca,
                       float* gsca)
{
    return coefficients_in_lanes<Sse2OrderLanes>(req, d, terms, qsca, gsca);
}

}  // namespace quenlite
