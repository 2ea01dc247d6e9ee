/* The public header as a C99 host sees it, linked against the library: the
 * version macros against the build's project version, and the header's
 * worked call with its values. */
#include <quenlite.h>

#include <math.h>
#include <stdio.h>

#if QUENLITE_VERSION_MAJOR != QUENLITE_PROJECT_VERSION_MAJOR || \
    QUENLITE_VERSION_MINOR != QUENLITE_PROJECT_VERSION_MINOR || \
    QUENLITE_VERSION_PATCH != QUENLITE_PROJECT_VERSION_PATCH
#error "the header's version macros differ from the CMake project version"
#endif
#if QUENLITE_VERSION != QUENLITE_PROJECT_VERSION_MAJOR * 10000 + QUENLITE_PROJECT_VERSION_MINOR * 100 + \
                            QUENLITE_PROJECT_VERSION_PATCH
#error "QUENLITE_VERSION is not major*10000 + minor*100 + patch"
#endif

static int near(float got, float want, float tol) { return fabsf(got - want) <= tol; }

int main(void)
{
    float qsca = 0, qext = 0, qback = 0, g = 0;
    float s1r[5], s1i[5], s2r[5], s2i[5];
    mie(2, 1.0f, 1.5f, 0.0f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    if (!near(qext, 0.215097f, 1e-6f) || !near(qsca, qext, 1e-6f) || s2r[2] != -s1r[2]) {
        printf("unexpected: qsca %f qext %f\n", qsca, qext);
        return 1;
    }
    /* The worked call of the header, and its absorbing counterpart. */
    mie(3, 3.0f, 1.33f, 0.0f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    if (!near(qsca, 1.7534f, 5e-5f) || !near(qext, 1.7534f, 5e-5f) || !near(qback, 0.0908f, 5e-5f) ||
        !near(g, 0.7832f, 5e-5f)) {
        printf("worked call: qsca %f qext %f qback %f g %f\n", qsca, qext, qback, g);
        return 1;
    }
    mie(3, 0.1f, 1.33f, 0.1f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    if (!near(qsca, 1.21e-5f, 5e-8f) || !near(qext, 0.0226f, 5e-5f)) {
        printf("absorbing call: qsca %g qext %g\n", qsca, qext);
        return 1;
    }
    printf("quenlite %d.%d.%d (%d)\n", QUENLITE_VERSION_MAJOR, QUENLITE_VERSION_MINOR, QUENLITE_VERSION_PATCH,
           QUENLITE_VERSION);
    return 0;
}
