// Checks of a batch call's arguments that every kind of sphere makes
// alike, before anything is written.
#ifndef QUENLITE_BATCH_CALL_ARGUMENTS_H
#define QUENLITE_BATCH_CALL_ARGUMENTS_H

namespace quenlite {
namespace batch {

// All four amplitude pointers or none; some but not all is an error.
// present says whether the amplitudes are asked for.
inline bool amplitude_pointers(float* a, float* b, float* c, float* d, bool* present)
{
    const int given = (a != nullptr) + (b != nullptr) + (c != nullptr) + (d != nullptr);
    *present = given == 4;
    return given == 0 || given == 4;
}

// Whether each of the nmu values is a cosine, in [-1, 1] (NaN is not).
inline bool all_cosines(const double* mu, long nmu)
{
    for (long j = 0; j < nmu; ++j) {
        if (!(mu[j] >= -1.0 && mu[j] <= 1.0)) {
            return false;
        }
    }
    return true;
}

}  // namespace batch
}  // namespace quenlite

#endif
