/* Builds with the flags pkg-config gives for quenlite and checks one known
 * result. */
#include <quenlite.h>

#include <math.h>
#include <stdio.h>

int main(void)
{
    float qsca, qext, qback, g, s1r[5], s1i[5], s2r[5], s2i[5];
    mie(3, 3.0f, 1.33f, 0.0f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    printf("qext %.6f g %.6f\n", qext, g);
    return fabsf(qext - 1.753398f) < 1e-5f && fabsf(g - 0.783201f) < 1e-5f ? 0 : 1;
}
