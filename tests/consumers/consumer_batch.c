/* Builds with the flags pkg-config gives for quenlite_batch and checks one
 * known result and one rejection. */
#include <quenlite_batch.h>

#include <math.h>
#include <stdio.h>

int main(void)
{
    const float x[2] = {3.0f, -1.0f}, m_re[2] = {1.33f, 1.33f}, m_im[2] = {0.0f, 0.0f};
    float qext[2], qsca[2], qback[2], g[2];
    int status[2];
    const int rejected = quenlite_spheres(2, x, m_re, m_im, 2, qext, qsca, qback, g, NULL, NULL, NULL, NULL,
                                          status, 0);
    printf("batch qext %.6f g %.6f; sphere 2: %s\n", qext[0], g[0], quenlite_status_text(status[1]));
    return rejected == 1 && status[1] == QUENLITE_SIZE_NOT_POSITIVE_FINITE && fabsf(qext[0] - 1.753398f) < 1e-5f &&
                   fabsf(g[0] - 0.783201f) < 1e-5f
               ? 0
               : 1;
}
