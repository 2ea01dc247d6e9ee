/*
 * Runs four spheres through the batch library twice, first for efficiencies alone, then with
 * amplitudes at three chosen cosines. Both calls fill the same efficiency and status arrays.
 */
#include <quenlite_batch.h>

#include <math.h>
#include <stdio.h>

int main(void)
{
    enum { COUNT = 4, NMU = 3 };
    const float x[COUNT] = {0.5f, 3.0f, 30.0f, -1.0f}; /* the last one is rejected */
    const float m_re[COUNT] = {1.33f, 1.33f, 1.33f, 1.33f};
    const float m_im[COUNT] = {0.0f, 0.0f, 0.001f, 0.0f};
    const double pi = 3.14159265358979323846;
    /* Double matters here: cos(0.01 degrees) is about 1 - 1.5e-8, which a float would round to 1,
       merging it with the forward direction. */
    const double mu[NMU] = {1.0, cos(0.01 * pi / 180), -1.0}; /* 0, 0.01 and 180 degrees */
    float qext[COUNT], qsca[COUNT], qback[COUNT], g[COUNT];
    float s1r[COUNT * NMU], s1i[COUNT * NMU], s2r[COUNT * NMU], s2i[COUNT * NMU];
    int status[COUNT];

    /* Efficiencies only (no amplitude arrays), every CPU. */
    int rejected = quenlite_spheres(COUNT, x, m_re, m_im, 2, qext, qsca, qback, g, NULL, NULL, NULL, NULL,
                                    status, 0);
    /* Only a negative return fails the whole call; a positive one counts rejected spheres. */
    if (rejected < 0) {
        fprintf(stderr, "call rejected: %s\n", quenlite_status_text(rejected));
        return 1;
    }
    for (int i = 0; i < COUNT; ++i) {
        /* A rejected sphere's outputs stay unwritten, and these arrays start uninitialised, so
           test the status before reading them. */
        if (status[i] != QUENLITE_OK) {
            printf("x %6.2f: %s\n", x[i], quenlite_status_text(status[i]));
        } else {
            printf("x %6.2f: qext %.6f qsca %.6f qback %.6f g %.6f\n", x[i], qext[i], qsca[i], qback[i], g[i]);
        }
    }

    /* S1 and S2 at any cosines; row i holds sphere i. */
    rejected = quenlite_spheres_at(COUNT, x, m_re, m_im, NMU, mu, qext, qsca, qback, g, s1r, s1i, s2r, s2i, status, 1);
    /* Sphere 2 (x = 30) starts at 2 * NMU = 6, so its three angles are elements 6, 7 and 8. */
    printf("rejected %d; x 30: |S1|^2 at 0, 0.01, 180 degrees: %.1f %.1f %.3f\n", rejected,
           s1r[2 * NMU] * s1r[2 * NMU] + s1i[2 * NMU] * s1i[2 * NMU],
           s1r[2 * NMU + 1] * s1r[2 * NMU + 1] + s1i[2 * NMU + 1] * s1i[2 * NMU + 1],
           s1r[2 * NMU + 2] * s1r[2 * NMU + 2] + s1i[2 * NMU + 2] * s1i[2 * NMU + 2]);
    printf("library %s on the %s path\n", quenlite_version(), quenlite_code_path());
    return 0;
}
