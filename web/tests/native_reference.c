/*
 * The native side of the module's bit-identity test (bits.test.mjs): reads
 * requests from the file named first, calls the native libraries exactly
 * as the test calls the WebAssembly module, and writes every output's
 * bytes to the file named second, in the order the test writes its own.
 * The rejections' text goes to standard output, as the library prints it.
 *
 * Requests, little-endian, one after another:
 *   kind 0, mie:              int32 kind, int32 nang, float x, m_re, m_im
 *   kind 1, quenlite_spheres: int32 kind, int32 count, int32 nang, then
 *                             count times float x, m_re, m_im
 *   kind 2, quenlite_spheres_at: as kind 1 with int32 nmu for nang, then
 *                             nmu doubles mu after the spheres
 *   kind 3, quenlite_layered_spheres: int32 kind, int32 count, int32 layers,
 *                             int32 nang, then count * layers times float
 *                             x, m_re, m_im (sphere by sphere, innermost
 *                             layer first)
 *   kind 4, quenlite_layered_spheres_at: as kind 3 with int32 nmu for nang,
 *                             then nmu doubles mu after the layers
 * Outputs that a call leaves unwritten keep the fill pattern 0x7fc0dead.
 */
#include "quenlite.h"
#include "quenlite_batch.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const char *what)
{
    fprintf(stderr, "native_reference: %s\n", what);
    exit(2);
}

static void read_exact(FILE *in, void *to, size_t bytes)
{
    if (fread(to, 1, bytes, in) != bytes) {
        fail("truncated request file");
    }
}

static float *filled(size_t count)
{
    float *f = malloc((count ? count : 1) * sizeof *f);
    const uint32_t fill = 0x7fc0deadu;
    if (f == NULL) {
        fail("out of memory");
    }
    for (size_t i = 0; i < count; ++i) {
        memcpy(&f[i], &fill, sizeof fill);
    }
    return f;
}

static void write_all(FILE *out, const void *from, size_t bytes)
{
    if (bytes && fwrite(from, 1, bytes, out) != bytes) {
        fail("cannot write the results");
    }
}

/* A float block holding `arrays` arrays of `each` elements. */
static size_t block_size(int arrays, long long each) { return each > 0 ? (size_t)arrays * (size_t)each : 0; }

/* A layered request (kind 3 or 4), its outputs in the order of kinds 1
   and 2. */
static void layered(FILE *in, FILE *out, int32_t kind)
{
    int32_t head[3];
    read_exact(in, head, sizeof head);
    const int32_t count = head[0], layers = head[1], angles = head[2];
    const size_t values = count > 0 && layers > 0 ? (size_t)count * (size_t)layers : 0;
    float *triples = filled(3 * values);
    read_exact(in, triples, 3 * values * sizeof *triples);
    float *x = filled(values), *m_re = filled(values), *m_im = filled(values);
    for (size_t k = 0; k < values; ++k) {
        x[k] = triples[3 * k];
        m_re[k] = triples[3 * k + 1];
        m_im[k] = triples[3 * k + 2];
    }
    double *mu = NULL;
    const long long row = kind == 3 ? 2LL * angles - 1 : angles;
    if (kind == 4) {
        mu = malloc((angles > 0 ? (size_t)angles : 1) * sizeof *mu);
        if (mu == NULL) {
            fail("out of memory");
        }
        read_exact(in, mu, (size_t)angles * sizeof *mu);
    }
    const size_t n = count > 0 ? (size_t)count : 0;
    float *q = filled(4 * n);
    const size_t k = block_size(count, row);
    float *a = filled(4 * k);
    int32_t *status = (int32_t *)filled(n);
    int32_t result;
    if (kind == 3) {
        result = quenlite_layered_spheres(count, layers, x, m_re, m_im, angles, q, q + n, q + 2 * n, q + 3 * n, a,
                                          a + k, a + 2 * k, a + 3 * k, status, 1);
    } else {
        result = quenlite_layered_spheres_at(count, layers, x, m_re, m_im, angles, mu, q, q + n, q + 2 * n,
                                             q + 3 * n, a, a + k, a + 2 * k, a + 3 * k, status, 1);
    }
    write_all(out, &result, sizeof result);
    write_all(out, status, n * sizeof *status);
    write_all(out, q, 4 * n * sizeof *q);
    write_all(out, a, 4 * k * sizeof *a);
    free(triples);
    free(x);
    free(m_re);
    free(m_im);
    free(mu);
    free(q);
    free(a);
    free(status);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fail("usage: native_reference REQUESTS RESULTS");
    }
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (in == NULL || out == NULL) {
        fail("cannot open the files");
    }
    int32_t kind;
    while (fread(&kind, sizeof kind, 1, in) == 1) {
        if (kind == 0) {
            int32_t nang;
            float s[3];
            read_exact(in, &nang, sizeof nang);
            read_exact(in, s, sizeof s);
            const long long each = 2LL * nang - 1;
            float *q = filled(4);
            float *a = filled(block_size(4, each));
            const size_t k = each > 0 ? (size_t)each : 0;
            mie(nang, s[0], s[1], s[2], &q[0], &q[1], &q[2], &q[3], a, a + k, a + 2 * k, a + 3 * k);
            fflush(stdout);
            write_all(out, q, 4 * sizeof *q);
            write_all(out, a, block_size(4, each) * sizeof *a);
            free(q);
            free(a);
            continue;
        }
        if (kind == 3 || kind == 4) {
            layered(in, out, kind);
            continue;
        }
        if (kind != 1 && kind != 2) {
            fail("unknown request kind");
        }
        int32_t count, angles;
        read_exact(in, &count, sizeof count);
        read_exact(in, &angles, sizeof angles);
        float *spheres = filled(3 * (size_t)count);
        read_exact(in, spheres, 3 * (size_t)count * sizeof *spheres);
        float *x = filled((size_t)count), *m_re = filled((size_t)count), *m_im = filled((size_t)count);
        for (int32_t i = 0; i < count; ++i) {
            x[i] = spheres[3 * i];
            m_re[i] = spheres[3 * i + 1];
            m_im[i] = spheres[3 * i + 2];
        }
        double *mu = NULL;
        const long long row = kind == 1 ? 2LL * angles - 1 : angles;
        if (kind == 2) {
            mu = malloc((size_t)angles * sizeof *mu);
            if (mu == NULL) {
                fail("out of memory");
            }
            read_exact(in, mu, (size_t)angles * sizeof *mu);
        }
        float *q = filled(4 * (size_t)count);
        const size_t k = block_size(count, row);
        float *a = filled(4 * k);
        int32_t *status = (int32_t *)filled((size_t)count);
        int32_t result;
        if (kind == 1) {
            result = quenlite_spheres(count, x, m_re, m_im, angles, q, q + count, q + 2 * count, q + 3 * count, a,
                                      a + k, a + 2 * k, a + 3 * k, status, 1);
        } else {
            result = quenlite_spheres_at(count, x, m_re, m_im, angles, mu, q, q + count, q + 2 * count,
                                         q + 3 * count, a, a + k, a + 2 * k, a + 3 * k, status, 1);
        }
        write_all(out, &result, sizeof result);
        write_all(out, status, (size_t)count * sizeof *status);
        write_all(out, q, 4 * (size_t)count * sizeof *q);
        write_all(out, a, 4 * k * sizeof *a);
        free(spheres);
        free(x);
        free(m_re);
        free(m_im);
        free(mu);
        free(q);
        free(a);
        free(status);
    }
    if (fclose(out) != 0) {
        fail("cannot write the results");
    }
    fclose(in);
    return 0;
}
