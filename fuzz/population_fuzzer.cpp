// Coverage-guided fuzzing of the whole population API.
//
// Input, read front to back (missing bytes read as 0):
//   a control byte: the thread count (1 or 2), whether the components are
//   cleared and the request computed again, whether a component is coated;
//   components (1 ... 3), each with 1 ... 3 modes of any family (the
//   public ones, bins, samples, or an unknown family number) with any
//   number of parameters, its index at one or several wavelengths and its
//   number fraction; wavelengths (1 ... 3); angles (0 ... 4); options
//   (0 ... 6 of any number with any value); a max_spheres budget of 1000
//   ... 17128, always set last; a moment order and radii for the
//   distribution functions; unit names for quenlite_bulk_scale.
// Every double is decoded from a selector byte: the raw bits of the next
// eight bytes (NaN, infinities, subnormals and all), one of the special
// values, or a value spread in logarithm over a plausible range, so that
// both refusals and real integrations are reached.
// Checks, on every input:
//  - every code any function returns is 0 or a code quenlite_status_text
//    has a text for, and quenlite_population returns the number of
//    wavelengths whose status is not 0, each status one of the texts too;
//  - every quantity reads back into arrays of exactly its size (so that
//    AddressSanitizer sees an overrun), and a converged wavelength is
//    finite everywhere with c_abs >= 0, ssa <= 1, and c_abs = 0, ssa = 1
//    for a real index;
//  - the message is a terminated string, empty exactly when every
//    wavelength converged;
//  - computing the request again into the same result gives the same bits.
#include "quenlite_population.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

void fail(const char* what, long detail = 0)
{
    std::fprintf(stderr, "population_fuzzer: %s (%ld)\n", what, detail);
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    double raw()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= std::uint64_t(byte()) << (8 * i);
        }
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // A double, most often a plausible one between 10^lo and 10^hi.
    double value(double lo, double hi)
    {
        const std::uint8_t selector = byte();
        static const double special[] = {0.0,
                                         -0.0,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::min(),
                                         std::numeric_limits<double>::max(),
                                         1.0,
                                         -1.0,
                                         1e-300,
                                         1e300};
        if (selector < 24) {
            return raw();
        }
        if (selector < 48) {
            return special[selector % (sizeof special / sizeof special[0])];
        }
        const double u = double(byte() | (unsigned(byte()) << 8)) / 65535.0;
        const double v = std::pow(10.0, lo + (hi - lo) * u);
        return selector < 56 ? -v : v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* g_unknown = nullptr;

// code must be 0 or one with a text.
int known(int code, const char* where)
{
    if (code != 0) {
        const char* text = quenlite_status_text(code);
        if (text == nullptr || std::strcmp(text, g_unknown) == 0) {
            std::fprintf(stderr, "population_fuzzer: %s returned %d, a code with no text\n", where, code);
            std::abort();
        }
    }
    return code;
}

void add_modes(Reader& in, quenlite_distribution* d)
{
    const int modes = 1 + in.byte() % 3;
    for (int i = 0; i < modes; ++i) {
        const std::uint8_t kind = in.byte();
        const double weight = in.byte() < 240 ? in.value(-3, 3) : in.raw();
        if (kind % 8 < 5) {
            // A family, or an unknown number now and then.
            const int family = kind % 8 == 0 ? int(in.byte()) - 128 : kind % 8;
            const int count = in.byte() < 230 ? (family == QUENLITE_MODIFIED_GAMMA ? 4 : family == QUENLITE_POWER_LAW ? 1 : 2)
                                              : in.byte() % 6;
            double p[6];
            for (int j = 0; j < count; ++j) {
                p[j] = family == QUENLITE_GAMMA && j == 1 ? in.value(-3, -0.3) : in.value(-3, 2);
            }
            const std::uint8_t t = in.byte();
            const double r_min = t & 1 ? in.value(-4, 1) : 0.0;
            const double r_max = t & 2 ? in.value(-2, 3) : std::numeric_limits<double>::infinity();
            known(quenlite_distribution_add_mode(d, family, count ? p : nullptr, count, r_min, r_max, weight),
                  "quenlite_distribution_add_mode");
        } else if (kind % 8 < 7) {
            const long count = in.byte() % 9;
            std::vector<double> r(std::size_t(count) + 1), n(std::size_t(count) + 1);
            double at = in.value(-3, 0);
            for (long j = 0; j < count; ++j) {
                r[std::size_t(j)] = in.byte() < 200 ? at : in.value(-3, 2);
                at *= 1.0 + double(in.byte()) / 32.0;
                n[std::size_t(j)] = in.byte() < 60 ? 0.0 : in.value(-3, 3);
            }
            known(quenlite_distribution_add_samples(d, count, r.data(), n.data(), weight),
                  "quenlite_distribution_add_samples");
        } else {
            const long bins = in.byte() % 7;
            const int layout = in.byte() % 3, size_kind = in.byte() % 3, value_kind = in.byte() % 4;
            std::vector<double> sizes(std::size_t(bins) + 2), values(std::size_t(bins) + 1);
            double at = in.value(-3, 0);
            for (long j = 0; j <= bins; ++j) {
                sizes[std::size_t(j)] = in.byte() < 220 ? at : in.value(-3, 2);
                at *= 1.0 + double(in.byte()) / 16.0;
                values[std::size_t(j)] = in.value(-2, 4);
            }
            known(quenlite_distribution_add_bins(d, bins, sizes.data(), layout, size_kind, values.data(), value_kind,
                                                 weight),
                  "quenlite_distribution_add_bins");
        }
    }
}

// Reads a distribution's functions back.
void query(Reader& in, const quenlite_distribution* d)
{
    double v = 0, lo = 0, hi = 0;
    known(quenlite_distribution_moment(d, in.value(-1, 1), &v), "quenlite_distribution_moment");
    known(quenlite_distribution_number(d, &v), "quenlite_distribution_number");
    known(quenlite_distribution_support(d, &lo, &hi), "quenlite_distribution_support");
    const double r[3] = {in.value(-3, 2), in.value(-3, 2), lo};
    double dn[3];
    known(quenlite_distribution_pdf(d, 3, r, dn), "quenlite_distribution_pdf");
}

struct Computed {
    int code = 0;
    std::vector<int> status;
    std::vector<std::vector<double>> values, errors;
};

void read_result(const quenlite_population_result* result, Computed& out, bool lossless)
{
    const long n = quenlite_population_result_wavelengths(result);
    if (out.code < 0) {
        if (n != 0) {
            fail("a refused request left a result", n);
        }
        return;
    }
    long failed = 0;
    for (long w = 0; w < n; ++w) {
        const int s = known(quenlite_population_result_status(result, w), "quenlite_population_result_status");
        if (s < 0) {
            fail("a wavelength's status is a call error", s);
        }
        failed += s != 0;
        out.status.push_back(s);
    }
    if (failed != out.code) {
        fail("quenlite_population's return is not the number of failed wavelengths", out.code);
    }
    const char* message = quenlite_population_result_message(result);
    if (message == nullptr || (std::strlen(message) == 0) != (failed == 0)) {
        fail("the message does not say whether every wavelength converged", failed);
    }
    for (int q = QUENLITE_C_EXT; q <= QUENLITE_LIBRARY_ERROR + 1; ++q) {
        const long size = quenlite_population_result_size(result, q);
        std::vector<double> v(std::size_t(size * n)), e(std::size_t(size * n));
        const int code = quenlite_population_result_get(result, q, size ? v.data() : nullptr, size ? e.data() : nullptr);
        known(code, "quenlite_population_result_get");
        if ((code == 0) != (size > 0)) {
            fail("a quantity reads back exactly when it has values", q);
        }
        for (long w = 0; w < n && size > 0; ++w) {
            if (out.status[std::size_t(w)] != 0) {
                continue;
            }
            for (long i = 0; i < size; ++i) {
                const std::size_t at = std::size_t(w * size + i);
                if (!std::isfinite(v[at]) || !(e[at] >= 0.0) || !std::isfinite(e[at])) {
                    fail("a converged value or its error is not finite", q);
                }
            }
        }
        out.values.push_back(v);
        out.errors.push_back(e);
    }
    for (long w = 0; w < n; ++w) {
        if (out.status[std::size_t(w)] != 0) {
            continue;
        }
        const double c_abs = out.values[QUENLITE_C_ABS - 1][std::size_t(w)];
        const double ssa = out.values[QUENLITE_SSA - 1][std::size_t(w)];
        if (!(c_abs >= 0.0) || !(ssa <= 1.0)) {
            fail("c_abs < 0 or ssa > 1", w);
        }
        if (lossless && (c_abs != 0.0 || ssa != 1.0)) {
            fail("a real index absorbs", w);
        }
    }
}

bool same(const Computed& a, const Computed& b)
{
    if (a.code != b.code || a.status != b.status || a.values.size() != b.values.size()) {
        return false;
    }
    for (std::size_t q = 0; q < a.values.size(); ++q) {
        if (a.values[q].size() != b.values[q].size()) {
            return false;
        }
        if (a.values[q].empty()) {
            continue;
        }
        if (std::memcmp(a.values[q].data(), b.values[q].data(), a.values[q].size() * sizeof(double)) != 0 ||
            std::memcmp(a.errors[q].data(), b.errors[q].data(), a.errors[q].size() * sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (g_unknown == nullptr) {
        g_unknown = quenlite_status_text(-1000000);
    }
    Reader in(data, size);
    const std::uint8_t control = in.byte();
    quenlite_population_request* request = nullptr;
    quenlite_population_result* result = nullptr;
    if (known(quenlite_population_request_create(&request), "quenlite_population_request_create") != 0 ||
        known(quenlite_population_result_create(&result), "quenlite_population_result_create") != 0) {
        fail("no objects");
    }
    // Wavelengths first: a component's index count is checked against them.
    const long wavelengths = 1 + in.byte() % 3;
    double w[3];
    for (long i = 0; i < wavelengths; ++i) {
        w[i] = in.value(-1.5, 0.5);
    }
    known(quenlite_population_set_wavelengths(request, wavelengths, w), "quenlite_population_set_wavelengths");
    const int components = 1 + in.byte() % 3;
    bool lossless = true;
    for (int c = 0; c < components; ++c) {
        quenlite_distribution* d = nullptr;
        known(quenlite_distribution_create(&d), "quenlite_distribution_create");
        add_modes(in, d);
        query(in, d);
        const long count = in.byte() % 2 ? wavelengths : 1 + in.byte() % 4;
        double m_re[4], m_im[4], core_re[4], core_im[4];
        for (long i = 0; i < count; ++i) {
            m_re[i] = 1.0 + in.value(-3, 0.3);
            m_im[i] = in.byte() < 100 ? 0.0 : in.value(-9, 0);
            core_re[i] = 1.0 + in.value(-3, 0.3);
            core_im[i] = in.byte() < 100 ? 0.0 : in.value(-9, 0);
        }
        const double fraction = in.byte() < 200 ? 1.0 + double(in.byte()) : in.value(-3, 3);
        int code;
        if ((control & 4) && c == 0) {
            const int coating = 1 + in.byte() % 3;
            const double v = in.value(-3, 0);
            code = known(quenlite_population_add_coated_component(request, d, coating, v, count, core_re, core_im, m_re,
                                                                  m_im, fraction),
                         "quenlite_population_add_coated_component");
            for (long i = 0; code == 0 && i < count; ++i) {
                lossless = lossless && core_im[i] == 0.0;
            }
        } else {
            code = known(quenlite_population_add_component(request, d, count, m_re, m_im, fraction),
                         "quenlite_population_add_component");
        }
        for (long i = 0; code == 0 && i < count; ++i) {
            lossless = lossless && m_im[i] == 0.0;
        }
        quenlite_distribution_destroy(d);
    }
    const long angles = in.byte() % 5;
    double a[4];
    for (long i = 0; i < angles; ++i) {
        a[i] = in.byte() < 200 ? double(in.byte()) * (180.0 / 255.0) : in.value(0, 2.3);
    }
    known(quenlite_population_set_angles(request, angles, a), "quenlite_population_set_angles");
    const int options = in.byte() % 7;
    for (int i = 0; i < options; ++i) {
        const int option = in.byte() % 10;
        double v;
        switch (option) {
        case QUENLITE_OPTION_RTOL:
        case QUENLITE_OPTION_RTOL_BACK:
            v = in.value(-6, 0);
            break;
        case QUENLITE_OPTION_MOMENTS:
            v = in.byte() < 230 ? double(in.byte() % 40) : in.value(0, 5.2);
            break;
        case QUENLITE_OPTION_EXPANSION:
        case QUENLITE_OPTION_ALLOW_GAIN:
            v = in.byte() < 230 ? double(in.byte() % 2) : in.value(-1, 1);
            break;
        default:
            v = in.value(-1, 1);
        }
        known(quenlite_population_set(request, option, v), "quenlite_population_set");
    }
    known(quenlite_population_set(request, QUENLITE_OPTION_THREADS, 1 + (control & 1)), "quenlite_population_set");
    known(quenlite_population_set(request, QUENLITE_OPTION_MAX_SPHERES, 1000 + 256 * double(in.byte() % 64)),
          "quenlite_population_set");

    Computed first;
    first.code = known(quenlite_population(request, result), "quenlite_population");
    read_result(result, first, lossless);
    if (first.code >= 0) {
        double v[3], e[3];
        for (int q : {QUENLITE_C_EXT, QUENLITE_C_SCA, QUENLITE_C_ABS, QUENLITE_C_BACK, QUENLITE_G}) {
            known(quenlite_population_bulk(result, q, in.value(-2, 4), in.value(-3, 3), v, e),
                  "quenlite_population_bulk");
        }
    }
    static const char* const names[] = {"nm", "um", "mm", "cm", "m", "m-3", "cm-3", "L-1", "um-3",
                                        "m-1", "km-1", "Mm-1", "cm-1", "", "ft"};
    double scale;
    known(quenlite_bulk_scale(names[in.byte() % 15], names[in.byte() % 15], names[in.byte() % 15], &scale),
          "quenlite_bulk_scale");
    if (control & 2) {
        // The same request again, into the same result.
        Computed again;
        again.code = known(quenlite_population(request, result), "quenlite_population");
        read_result(result, again, lossless);
        if (!same(first, again)) {
            fail("the same request gave other bits");
        }
        known(quenlite_population_clear_components(request), "quenlite_population_clear_components");
        const int code = known(quenlite_population(request, result), "quenlite_population");
        if (code >= 0 || quenlite_population_result_wavelengths(result) != 0) {
            fail("a request without components was computed", code);
        }
    }
    quenlite_population_result_destroy(result);
    quenlite_population_request_destroy(request);
    return 0;
}
