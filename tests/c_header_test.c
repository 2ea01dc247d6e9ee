/* The public header as a C99 host sees it, linked against the library. */
#include <quenlite.h>

#include <math.h>
#include <stdio.h>

int main(void)
{
    float qsca = 0, qext = 0, qback = 0, g = 0;
    float s1r[3], s1i[3], s2r[3], s2i[3];
    mie(2, 1.0f, 1.5f, 0.0f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    if (fabsf(qext - 0.215097f) > 1e-6f || fabsf(qsca - qext) > 1e-6f || s2r[2] != -s1r[2]) {
        printf("unexpected: qsca %f qext %f\n", qsca, qext);
        return 1;
    }
    return 0;
}
