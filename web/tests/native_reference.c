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
 *   kind 5, a population:     see population() below
 *   kind 6, a distribution:   see describe_distribution() below
 * Outputs that a call leaves unwritten keep the fill pattern 0x7fc0dead.
 */
#include "quenlite.h"
#include "quenlite_batch.h"
#include "quenlite_population.h"

#include <math.h>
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

/* A request of many spheres: homogeneous (kind 1 or 2) or layered (kind 3
   or 4, `layers` floats of each of x, m_re and m_im per sphere); the
   return value, the statuses, the efficiencies and the amplitudes. */
static void spheres(FILE *in, FILE *out, int32_t kind)
{
    const int layered = kind == 3 || kind == 4, at_cosines = kind == 2 || kind == 4;
    int32_t head[3] = {0, 1, 0};
    read_exact(in, &head[0], sizeof head[0]);
    if (layered) {
        read_exact(in, &head[1], sizeof head[1]);
    }
    read_exact(in, &head[2], sizeof head[2]);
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
    const long long row = at_cosines ? angles : 2LL * angles - 1;
    if (at_cosines) {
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
    if (kind == 1) {
        result = quenlite_spheres(count, x, m_re, m_im, angles, q, q + n, q + 2 * n, q + 3 * n, a, a + k, a + 2 * k,
                                  a + 3 * k, status, 1);
    } else if (kind == 2) {
        result = quenlite_spheres_at(count, x, m_re, m_im, angles, mu, q, q + n, q + 2 * n, q + 3 * n, a, a + k,
                                     a + 2 * k, a + 3 * k, status, 1);
    } else if (kind == 3) {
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

static int32_t read_int(FILE *in)
{
    int32_t v;
    read_exact(in, &v, sizeof v);
    return v;
}

static double read_double(FILE *in)
{
    double v;
    read_exact(in, &v, sizeof v);
    return v;
}

/* count doubles read into a new array (at least one element). */
static double *read_doubles(FILE *in, int32_t count)
{
    double *d = malloc((count > 0 ? (size_t)count : 1) * sizeof *d);
    if (d == NULL) {
        fail("out of memory");
    }
    if (count > 0) {
        read_exact(in, d, (size_t)count * sizeof *d);
    }
    return d;
}

static void write_int(FILE *out, int32_t v) { write_all(out, &v, sizeof v); }
static void write_doubles(FILE *out, const double *d, long count) { write_all(out, d, (size_t)count * sizeof *d); }

/*
 * A distribution: int32 modes, then each mode as
 *   int32 0, int32 family, int32 count, count doubles, double r_min,
 *            r_max, weight                                   (a mode)
 *   int32 1, int32 count, count doubles r, count dn_dr, double weight
 *   int32 2, int32 bins, int32 sizes, int32 layout, int32 size_kind,
 *            int32 value_kind, sizes doubles, bins doubles, double weight
 * Writes nothing; returns 0 and the distribution, or the first refusal's
 * code (the rest of the modes read all the same).
 */
static int32_t read_distribution(FILE *in, quenlite_distribution **made)
{
    quenlite_distribution *d = NULL;
    int32_t code = quenlite_distribution_create(&d);
    const int32_t modes = read_int(in);
    for (int32_t i = 0; i < modes; ++i) {
        const int32_t type = read_int(in);
        int32_t c;
        if (type == 0) {
            const int32_t family = read_int(in);
            const int32_t count = read_int(in);
            double *parameters = read_doubles(in, count);
            const double r_min = read_double(in), r_max = read_double(in), weight = read_double(in);
            c = quenlite_distribution_add_mode(d, family, parameters, count, r_min, r_max, weight);
            free(parameters);
        } else if (type == 1) {
            const int32_t count = read_int(in);
            double *r = read_doubles(in, count), *dn = read_doubles(in, count);
            const double weight = read_double(in);
            c = quenlite_distribution_add_samples(d, count, r, dn, weight);
            free(r);
            free(dn);
        } else if (type == 2) {
            const int32_t bins = read_int(in), sizes = read_int(in);
            const int32_t layout = read_int(in), size_kind = read_int(in), value_kind = read_int(in);
            double *s = read_doubles(in, sizes), *v = read_doubles(in, bins);
            const double weight = read_double(in);
            c = quenlite_distribution_add_bins(d, bins, s, layout, size_kind, v, value_kind, weight);
            free(s);
            free(v);
        } else {
            fail("unknown mode type");
        }
        if (code == 0) {
            code = c;
        }
    }
    if (code != 0) {
        quenlite_distribution_destroy(d);
        return code;
    }
    *made = d;
    return 0;
}

/* What the API's distribution() reads, in its order: a distribution
 * (read_distribution), int32 pdf_count and the radii, int32 moment_count
 * and the orders. Writes the first refusal's code alone, or 0, the number,
 * the support, the moments and the density at the radii. */
static void describe_distribution(FILE *in, FILE *out)
{
    quenlite_distribution *d = NULL;
    int32_t code = read_distribution(in, &d);
    const int32_t pdf_count = read_int(in);
    double *r = read_doubles(in, pdf_count);
    const int32_t moment_count = read_int(in);
    double *orders = read_doubles(in, moment_count);
    double number = 0, support[2] = {0, 0};
    double *moments = malloc(((size_t)moment_count + 1) * sizeof *moments);
    double *pdf = malloc(((size_t)pdf_count + 1) * sizeof *pdf);
    if (moments == NULL || pdf == NULL) {
        fail("out of memory");
    }
    if (code == 0) {
        code = quenlite_distribution_number(d, &number);
    }
    if (code == 0) {
        code = quenlite_distribution_support(d, &support[0], &support[1]);
    }
    for (int32_t k = 0; code == 0 && k < moment_count; ++k) {
        code = quenlite_distribution_moment(d, orders[k], &moments[k]);
    }
    if (code == 0) {
        code = quenlite_distribution_pdf(d, pdf_count, r, pdf);
    }
    write_int(out, code);
    if (code == 0) {
        write_doubles(out, &number, 1);
        write_doubles(out, support, 2);
        write_doubles(out, moments, moment_count);
        write_doubles(out, pdf, pdf_count);
    }
    quenlite_distribution_destroy(d);
    free(r);
    free(orders);
    free(moments);
    free(pdf);
}

/*
 * A population request, read and computed as the API's population() does
 * it, stopping at the first refusal:
 *   int32 components, each: int32 coating (0 for a homogeneous component),
 *     double coating value, a distribution (read_distribution), int32
 *     index count, that many doubles of m_re and of m_im (core_re, core_im,
 *     shell_re, shell_im for a coated one), double fraction
 *   int32 wavelengths and the doubles, int32 angles (-1: not set) and the
 *   doubles, int32 options, each int32 option and double value, and double
 *   concentration (not-a-number: no bulk coefficients).
 * Writes the first refusal's code alone, or 0, quenlite_population's
 * count of wavelengths not converged, the wavelengths, every quantity's
 * size with its values and errors, each wavelength's status, the message
 * (int32 length and its bytes), and the bulk coefficients.
 */
static void population(FILE *in, FILE *out)
{
    quenlite_population_request *request = NULL;
    quenlite_population_result *result = NULL;
    int32_t code = quenlite_population_request_create(&request);
    if (code == 0) {
        code = quenlite_population_result_create(&result);
    }
    const int32_t components = read_int(in);
    for (int32_t i = 0; i < components; ++i) {
        const int32_t coating = read_int(in);
        const double value = read_double(in);
        quenlite_distribution *d = NULL;
        const int32_t made = read_distribution(in, &d);
        const int32_t count = read_int(in);
        const int parts = coating == 0 ? 2 : 4;
        double *m[4] = {NULL, NULL, NULL, NULL};
        for (int j = 0; j < parts; ++j) {
            m[j] = read_doubles(in, count);
        }
        const double fraction = read_double(in);
        if (code == 0) {
            code = made;
        }
        if (code == 0) {
            code = coating == 0
                       ? quenlite_population_add_component(request, d, count, m[0], m[1], fraction)
                       : quenlite_population_add_coated_component(request, d, coating, value, count, m[0], m[1],
                                                                  m[2], m[3], fraction);
        }
        quenlite_distribution_destroy(d);
        for (int j = 0; j < 4; ++j) {
            free(m[j]);
        }
    }
    const int32_t wavelengths = read_int(in);
    double *wavelength = read_doubles(in, wavelengths);
    if (code == 0) {
        code = quenlite_population_set_wavelengths(request, wavelengths, wavelength);
    }
    const int32_t angles = read_int(in);
    double *angle = read_doubles(in, angles);
    if (code == 0 && angles >= 0) {
        code = quenlite_population_set_angles(request, angles, angle);
    }
    const int32_t options = read_int(in);
    for (int32_t i = 0; i < options; ++i) {
        const int32_t option = read_int(in);
        const double value = read_double(in);
        if (code == 0) {
            code = quenlite_population_set(request, option, value);
        }
    }
    const double concentration = read_double(in);
    int32_t not_converged = 0;
    if (code == 0) {
        not_converged = quenlite_population(request, result);
        if (not_converged < 0) {
            code = not_converged;
        }
    }
    write_int(out, code);
    if (code == 0) {
        const long w = quenlite_population_result_wavelengths(result);
        write_int(out, not_converged);
        write_int(out, (int32_t)w);
        for (int quantity = QUENLITE_C_EXT; quantity <= QUENLITE_LIBRARY_ERROR; ++quantity) {
            const long size = quenlite_population_result_size(result, quantity);
            write_int(out, (int32_t)size);
            if (size <= 0) {
                continue;
            }
            double *values = malloc((size_t)(w * size) * 2 * sizeof *values);
            if (values == NULL) {
                fail("out of memory");
            }
            if (quenlite_population_result_get(result, quantity, values, values + w * size) != 0) {
                fail("a computed quantity could not be read");
            }
            write_doubles(out, values, w * size);
            write_doubles(out, values + w * size, w * size);
            free(values);
        }
        for (long k = 0; k < w; ++k) {
            write_int(out, quenlite_population_result_status(result, k));
        }
        const char *message = quenlite_population_result_message(result);
        write_int(out, (int32_t)strlen(message));
        write_all(out, message, strlen(message));
        if (!isnan(concentration)) {
            double scale = 0;
            double *b = malloc((size_t)(w > 0 ? w : 1) * 2 * sizeof *b);
            if (b == NULL) {
                fail("out of memory");
            }
            if (quenlite_bulk_scale("um", "cm-3", "Mm-1", &scale) != 0) {
                fail("the bulk scale was refused");
            }
            for (int quantity = QUENLITE_C_EXT; quantity <= QUENLITE_C_BACK; ++quantity) {
                const int32_t c = quenlite_population_bulk(result, quantity, concentration, scale, b, b + w);
                write_int(out, c);
                if (c == 0) {
                    write_doubles(out, b, 2 * w);
                }
            }
            free(b);
        }
    }
    free(wavelength);
    free(angle);
    quenlite_population_result_destroy(result);
    quenlite_population_request_destroy(request);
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
        if (kind >= 1 && kind <= 4) {
            spheres(in, out, kind);
            continue;
        }
        if (kind == 5) {
            population(in, out);
            continue;
        }
        if (kind == 6) {
            describe_distribution(in, out);
            continue;
        }
        fail("unknown request kind");
    }
    if (fclose(out) != 0) {
        fail("cannot write the results");
    }
    fclose(in);
    return 0;
}
