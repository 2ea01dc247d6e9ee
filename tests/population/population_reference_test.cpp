// The population engine against dense reference integrals of the library's
// own spheres (population_reference.txt, from make_population_reference.py):
// every reported value within its error estimate of the reference, every
// estimate of a converged wavelength within its tolerance, and the cost in
// spheres below a generous bound per row. Then limits the engine cannot
// restate: small spheres against the closed forms of Rayleigh scattering,
// extinction of large absorbing drops approaching twice their area, the
// moments' chi_0 and chi_1, the phase function's integral over the sphere,
// and the same bits for a wavelength alone and in a spectrum, on any number
// of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "population_table.h"
#include "quenlite_population.h"

namespace pt = population_table;

namespace {

const double kPi = 3.14159265358979323846;

// A computed result, owned.
struct Computed {
    quenlite_population_result* result = nullptr;
    int code = 0;
    Computed() = default;
    Computed(const Computed&) = delete;
    Computed& operator=(const Computed&) = delete;
    ~Computed() { quenlite_population_result_destroy(result); }

    std::vector<double> values(int quantity, std::vector<double>* errors = nullptr) const
    {
        const long n = quenlite_population_result_size(result, quantity) * quenlite_population_result_wavelengths(result);
        std::vector<double> v(std::size_t(n > 0 ? n : 0)), e(v.size());
        EXPECT_EQ(quenlite_population_result_get(result, quantity, v.data(), e.data()), 0) << quantity;
        if (errors) {
            *errors = e;
        }
        return v;
    }
    double value(int quantity, double* error = nullptr) const
    {
        std::vector<double> e;
        const std::vector<double> v = values(quantity, &e);
        if (error) {
            *error = e.empty() ? NAN : e[0];
        }
        return v.empty() ? NAN : v[0];
    }
};

void compute(const quenlite_population_request* request, Computed& out)
{
    ASSERT_EQ(quenlite_population_result_create(&out.result), 0);
    out.code = quenlite_population(request, out.result);
}

// The error the tolerances allow for a quantity's value, as the header
// states them; 0 where it states none.
double allowed(const pt::Row& row, const Computed& c, int quantity, long index)
{
    const double rtol_back = row.rtol_back > 0 ? row.rtol_back : std::max(row.rtol, 3e-3);
    const double l = double(2 * index + 1);
    switch (quantity) {
    case QUENLITE_C_EXT:
    case QUENLITE_C_SCA:
        return row.rtol * std::fabs(c.value(quantity));
    case QUENLITE_C_ABS:
        return std::max(row.rtol * c.value(QUENLITE_C_ABS), c.value(QUENLITE_C_ABS_FLOOR));
    case QUENLITE_C_BACK:
    case QUENLITE_LIDAR_RATIO:
        return rtol_back * std::fabs(c.value(quantity));
    case QUENLITE_G:
        return row.rtol * std::max(std::fabs(c.value(QUENLITE_G)), 0.01);
    case QUENLITE_F11:
    case QUENLITE_F12:
    case QUENLITE_F33:
    case QUENLITE_F34:
        return (row.angles[std::size_t(index)] == 180.0 ? rtol_back : row.rtol) *
               std::fabs(c.values(QUENLITE_F11)[std::size_t(index)]);
    case QUENLITE_MOMENTS:
        return row.rtol;
    case QUENLITE_ALPHA1:
    case QUENLITE_ALPHA2:
    case QUENLITE_ALPHA3:
    case QUENLITE_ALPHA4:
    case QUENLITE_BETA1:
    case QUENLITE_BETA2:
        return row.rtol * l;
    default:
        return 0;
    }
}

std::string where(int quantity, long index)
{
    return std::string(pt::quantity_name(quantity)) + "[" + std::to_string(index) + "]";
}

// Checks one row; true when everything held.
bool check_row(const pt::Row& row)
{
    SCOPED_TRACE(row.name);
    pt::Built built;
    pt::build(row, 0, built);
    EXPECT_EQ(built.status, 0) << "the request was refused: " << quenlite_status_text(built.status);
    if (built.status != 0) {
        return false;
    }
    Computed c;
    const auto start = std::chrono::steady_clock::now();
    compute(built.request, c);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(c.code, 0) << quenlite_population_result_message(c.result);
    if (c.code < 0) {
        return false;
    }
    const bool converged = quenlite_population_result_status(c.result, 0) == 0;
    bool ok = c.code == 0;
    // Accuracy: the true error within the estimate (plus the reference's own).
    double worst = 0, worst_tolerance = 0;
    std::string worst_at, worst_tolerance_at;
    for (const pt::Reference& r : row.references) {
        std::vector<double> e;
        const std::vector<double> v = c.values(r.quantity, &e);
        if (std::size_t(r.index) >= v.size()) {
            ADD_FAILURE() << where(r.quantity, r.index) << " is not reported";
            ok = false;
            continue;
        }
        const double value = v[std::size_t(r.index)], error = e[std::size_t(r.index)];
        const double off = std::fabs(value - r.value);
        const double bound = error + r.uncertainty;
        const double ratio = off == 0 ? 0 : off / bound;
        if (!(ratio <= 1)) {
            ADD_FAILURE() << where(r.quantity, r.index) << ": engine " << value << " +- " << error << ", reference "
                          << r.value << " +- " << r.uncertainty << ": off by " << off << ", " << ratio
                          << " times the estimate";
            ok = false;
        }
        if (ratio > worst || !(ratio == ratio)) {
            worst = ratio;
            worst_at = where(r.quantity, r.index);
        }
        const double limit = allowed(row, c, r.quantity, r.index);
        if (converged && limit > 0) {
            const double share = error / limit;
            if (!(share <= 1)) {
                ADD_FAILURE() << where(r.quantity, r.index) << ": reported converged with the estimate " << error
                              << ", " << share << " times what the tolerance allows";
                ok = false;
            }
            if (share > worst_tolerance) {
                worst_tolerance = share;
                worst_tolerance_at = where(r.quantity, r.index);
            }
        }
    }
    // The physical constraints, exactly.
    const double c_ext = c.value(QUENLITE_C_EXT), c_sca = c.value(QUENLITE_C_SCA);
    const double c_abs = c.value(QUENLITE_C_ABS), ssa = c.value(QUENLITE_SSA);
    EXPECT_GE(c_abs, 0.0);
    EXPECT_LE(ssa, 1.0);
    bool lossless = true;
    for (const pt::ComponentSpec& comp : row.components) {
        lossless = lossless && comp.m_im == 0;
    }
    if (lossless) {
        EXPECT_EQ(c_abs, 0.0);
        EXPECT_EQ(ssa, 1.0);
        EXPECT_EQ(c_sca, c_ext);
        ok = ok && c_abs == 0 && ssa == 1 && c_sca == c_ext;
    }
    EXPECT_DOUBLE_EQ(c.value(QUENLITE_C_ABS_FLOOR), 1e-6 * c_ext);
    const double spheres = c.value(QUENLITE_SPHERES_EVALUATED);
    EXPECT_LE(spheres, row.spheres_bound) << "a bound of " << row.spheres_bound;
    ok = ok && spheres <= row.spheres_bound && c_abs >= 0 && ssa <= 1;
    std::printf("%-34s worst error %.3g of its estimate (%s), estimates up to %.3g of the tolerance (%s), "
                "%.0f spheres, %.2f s\n",
                row.name.c_str(), worst, worst_at.c_str(), worst_tolerance, worst_tolerance_at.c_str(), spheres,
                seconds);
    return ok;
}

std::vector<pt::Row> table()
{
    std::string error;
    std::vector<pt::Row> rows = pt::read_table(QUENLITE_POPULATION_REFERENCE, &error);
    EXPECT_FALSE(rows.empty()) << error;
    return rows;
}

}  // namespace

// Lossless, nearly lossless, absorbing, narrow, broad, small particles,
// cloud drops, samples, bins, mixtures, a medium: every value the
// reference has, within the engine's estimate of it.
TEST(population_reference_test, every_value_within_its_estimate_of_the_dense_reference)
{
    for (const pt::Row& row : table()) {
        check_row(row);
    }
}

namespace {

// A request of one lognormal mode, built here.
struct Simple {
    quenlite_distribution* d = nullptr;
    quenlite_population_request* request = nullptr;
    Simple(double r_median, double sigma_g, double r_min, double r_max, double m_re, double m_im,
           std::vector<double> wavelengths)
    {
        const double p[2] = {r_median, sigma_g};
        EXPECT_EQ(quenlite_distribution_create(&d), 0);
        EXPECT_EQ(quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, p, 2, r_min, r_max, 1.0), 0);
        EXPECT_EQ(quenlite_population_request_create(&request), 0);
        EXPECT_EQ(quenlite_population_set_wavelengths(request, long(wavelengths.size()), wavelengths.data()), 0);
        EXPECT_EQ(quenlite_population_add_component(request, d, 1, &m_re, &m_im, 1.0), 0);
    }
    Simple(const Simple&) = delete;
    Simple& operator=(const Simple&) = delete;
    ~Simple()
    {
        quenlite_population_request_destroy(request);
        quenlite_distribution_destroy(d);
    }
    void set(int option, double value) { EXPECT_EQ(quenlite_population_set(request, option, value), 0) << option; }
};

// Every value and error of every quantity of a result, for comparing bits.
std::vector<double> everything(const Computed& c, long wavelength)
{
    std::vector<double> all;
    for (int q = QUENLITE_C_EXT; q <= QUENLITE_LIBRARY_ERROR; ++q) {
        const long size = quenlite_population_result_size(c.result, q);
        if (q == QUENLITE_SPHERES_EVALUATED || size == 0) {
            continue;
        }
        std::vector<double> e;
        const std::vector<double> v = c.values(q, &e);
        for (long i = 0; i < size; ++i) {
            all.push_back(v[std::size_t(wavelength * size + i)]);
            all.push_back(e[std::size_t(wavelength * size + i)]);
        }
    }
    return all;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// Spheres far smaller than the wavelength (x about 0.011, a narrow
// untruncated lognormal): c_sca = (8 pi / 3) k^4 <r^6> |K|^2 and c_abs =
// 4 pi k <r^3> Im K with K = (m^2 - 1)/(m^2 + 2), the Rayleigh phase matrix
// F11 = 3/4 (1 + mu^2), F12 = -3/4 (1 - mu^2), F33 = 3/2 mu, F34 = 0, and
// g = 0, each to the order x^2 the next term of the series brings.
TEST(population_physics_test, small_spheres_scatter_as_rayleigh_says)
{
    const double r_median = 0.001, sigma_g = 1.05, wavelength = 0.55;
    const double m_re = 1.5, m_im = 0.01;
    Simple s(r_median, sigma_g, 0.0, INFINITY, m_re, m_im, {wavelength});
    const std::vector<double> angles = {0.0, 60.0, 90.0, 180.0};
    ASSERT_EQ(quenlite_population_set_angles(s.request, long(angles.size()), angles.data()), 0);
    Computed c;
    compute(s.request, c);
    ASSERT_EQ(c.code, 0) << quenlite_population_result_message(c.result);
    const double k = 2 * kPi / wavelength, ln_s = std::log(sigma_g);
    auto mean_power = [&](double p) { return std::pow(r_median, p) * std::exp(0.5 * p * p * ln_s * ln_s); };
    // K = (m^2 - 1)/(m^2 + 2) in complex arithmetic written out.
    const double a_re = m_re * m_re - m_im * m_im, a_im = 2 * m_re * m_im;
    const double n_re = a_re - 1, d_re = a_re + 2, den = d_re * d_re + a_im * a_im;
    const double k_re = (n_re * d_re + a_im * a_im) / den, k_im = (a_im * d_re - n_re * a_im) / den;
    const double x2 = std::pow(k * r_median * sigma_g * sigma_g * sigma_g, 2);  // x^2 well into the tail
    const double sca = 8 * kPi / 3 * std::pow(k, 4) * mean_power(6) * (k_re * k_re + k_im * k_im);
    const double abs = 4 * kPi * k * mean_power(3) * k_im;
    EXPECT_NEAR(c.value(QUENLITE_C_SCA) / sca, 1.0, 4 * x2);
    EXPECT_NEAR(c.value(QUENLITE_C_ABS) / abs, 1.0, 4 * x2);
    EXPECT_NEAR(c.value(QUENLITE_G), 0.0, x2);
    const std::vector<double> f11 = c.values(QUENLITE_F11), f12 = c.values(QUENLITE_F12);
    const std::vector<double> f33 = c.values(QUENLITE_F33), f34 = c.values(QUENLITE_F34);
    for (std::size_t a = 0; a < angles.size(); ++a) {
        SCOPED_TRACE(angles[a]);
        const double mu = std::cos(angles[a] * kPi / 180);
        EXPECT_NEAR(f11[a], 0.75 * (1 + mu * mu), 4 * x2);
        EXPECT_NEAR(f12[a], -0.75 * (1 - mu * mu), 4 * x2);
        EXPECT_NEAR(f33[a], 1.5 * mu, 4 * x2);
        EXPECT_NEAR(f34[a], 0.0, 4 * x2);
    }
}

// Absorbing drops a thousand wavelengths around: extinction per projected
// area approaches 2 from above (the extinction paradox), its excess of
// order x^(-2/3) for the smallest of them.
TEST(population_physics_test, large_absorbing_drops_extinguish_twice_their_area)
{
    Simple s(60.0, 1.2, 60.0 / std::pow(1.2, 4), 60.0 * std::pow(1.2, 4), 1.33, 0.01, {0.55});
    s.set(QUENLITE_OPTION_RTOL, 1e-3);
    Computed c;
    compute(s.request, c);
    ASSERT_EQ(c.code, 0) << quenlite_population_result_message(c.result);
    const double q = c.value(QUENLITE_C_EXT) / c.value(QUENLITE_AREA);
    const double x_min = 2 * kPi / 0.55 * 60.0 / std::pow(1.2, 4);
    EXPECT_GT(q, 2.0);
    EXPECT_LT(q, 2.0 + 4 * std::pow(x_min, -2.0 / 3.0));
}

// chi_0 is 1 and chi_1 is g, each within the errors; F11 integrated over
// the sphere from its values at 64 Gauss-Legendre angles is 4 pi; and with
// every moment a sphere of this range has (its phase function is a
// polynomial of degree 2N), sum (2l+1) chi_l P_l reproduces F11 at any
// angle: three paths through the engine (the efficiencies' g, the angles,
// the projections) that share no arithmetic.
TEST(population_physics_test, moments_and_angles_describe_one_phase_function)
{
    Simple s(0.3, 1.5, 0.3 / std::pow(1.5, 4), 0.3 * std::pow(1.5, 4), 1.5, 0.002, {0.55});
    // x_max = 17.5: N = 27 terms, so 60 moments hold the whole phase function.
    const long moments = 60;
    s.set(QUENLITE_OPTION_MOMENTS, double(moments));
    s.set(QUENLITE_OPTION_RTOL, 1e-5);
    // Gauss-Legendre angles of 64 points, by Newton's method on P_64.
    const int n = 64;
    std::vector<double> mu(n), w(n), degrees(n);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(kPi * (i + 0.75) / (n + 0.5)), dp = 0;
        for (int iter = 0; iter < 100; ++iter) {
            double p0 = 1, p1 = z;
            for (int l = 2; l <= n; ++l) {
                const double p2 = ((2 * l - 1) * z * p1 - (l - 1) * p0) / l;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double step = p1 / dp;
            z -= step;
            if (std::fabs(step) < 1e-16) {
                break;
            }
        }
        mu[std::size_t(i)] = z;
        w[std::size_t(i)] = 2 / ((1 - z * z) * dp * dp);
        degrees[std::size_t(i)] = std::acos(z) * 180 / kPi;
    }
    ASSERT_EQ(quenlite_population_set_angles(s.request, n, degrees.data()), 0);
    Computed c;
    compute(s.request, c);
    ASSERT_EQ(c.code, 0) << quenlite_population_result_message(c.result);
    std::vector<double> chi_err, f_err;
    const std::vector<double> chi = c.values(QUENLITE_MOMENTS, &chi_err);
    double g_err = 0;
    const double g = c.value(QUENLITE_G, &g_err);
    EXPECT_NEAR(chi[0], 1.0, chi_err[0] + 1e-15);
    EXPECT_NEAR(chi[1], g, chi_err[1] + g_err);
    const std::vector<double> f11 = c.values(QUENLITE_F11, &f_err);
    double integral = 0, integral_err = 0;
    for (int i = 0; i < n; ++i) {
        integral += 2 * kPi * w[std::size_t(i)] * f11[std::size_t(i)];
        integral_err += 2 * kPi * w[std::size_t(i)] * f_err[std::size_t(i)];
    }
    // The rule is exact for the degree-54 polynomial up to its rounding.
    EXPECT_NEAR(integral, 4 * kPi, integral_err + 1e-12);
    for (int i = 0; i < n; i += 7) {
        SCOPED_TRACE(degrees[std::size_t(i)]);
        double sum = 0, sum_err = 0, previous = 0, p = 1;  // P_-1, P_0
        for (long l = 0; l < moments; ++l) {
            sum += double(2 * l + 1) * chi[std::size_t(l)] * p;
            sum_err += double(2 * l + 1) * chi_err[std::size_t(l)] * std::fabs(p);
            const double next = (double(2 * l + 1) * mu[std::size_t(i)] * p - double(l) * previous) / double(l + 1);
            previous = p;
            p = next;
        }
        EXPECT_NEAR(sum, f11[std::size_t(i)], sum_err + f_err[std::size_t(i)]);
    }
}

// A wavelength of a spectrum gets the bits it gets alone, and a request
// the same bits on one thread, two and every CPU.
TEST(population_physics_test, same_bits_alone_and_in_a_spectrum_on_any_threads)
{
    const std::vector<double> spectrum = {0.44, 0.55, 0.87};
    Simple many(0.2, 1.6, 0.2 / std::pow(1.6, 5), 0.2 * std::pow(1.6, 5), 1.45, 1e-3, spectrum);
    Simple alone(0.2, 1.6, 0.2 / std::pow(1.6, 5), 0.2 * std::pow(1.6, 5), 1.45, 1e-3, {0.55});
    const double angles[3] = {0.0, 90.0, 180.0};
    for (Simple* s : {&many, &alone}) {
        s->set(QUENLITE_OPTION_MOMENTS, 8);
        s->set(QUENLITE_OPTION_EXPANSION, 1);
        EXPECT_EQ(quenlite_population_set_angles(s->request, 3, angles), 0);
    }
    Computed spectral, single;
    compute(many.request, spectral);
    compute(alone.request, single);
    ASSERT_EQ(spectral.code, 0) << quenlite_population_result_message(spectral.result);
    ASSERT_EQ(single.code, 0) << quenlite_population_result_message(single.result);
    EXPECT_TRUE(same_bits(everything(spectral, 1), everything(single, 0)));
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        many.set(QUENLITE_OPTION_THREADS, threads);
        Computed again;
        compute(many.request, again);
        ASSERT_EQ(again.code, 0);
        for (long w = 0; w < 3; ++w) {
            EXPECT_TRUE(same_bits(everything(again, w), everything(spectral, w))) << "wavelength " << w;
        }
    }
}

// Lossless components absorb exactly nothing, in a medium and in an
// external mixture, and scatter all they extinguish.
TEST(population_physics_test, lossless_populations_absorb_exactly_nothing)
{
    Simple s(0.5, 1.7, 0.5 / std::pow(1.7, 5), 0.5 * std::pow(1.7, 5), 1.59, 0.0, {0.633, 1.064});
    s.set(QUENLITE_OPTION_MEDIUM, 1.333);
    const double p[2] = {2.0, 1.2}, m_re = 1.2, m_im = 0.0;
    quenlite_distribution* other = nullptr;
    ASSERT_EQ(quenlite_distribution_create(&other), 0);
    ASSERT_EQ(quenlite_distribution_add_mode(other, QUENLITE_LOGNORMAL, p, 2, 1.0, 4.0, 1.0), 0);
    ASSERT_EQ(quenlite_population_add_component(s.request, other, 1, &m_re, &m_im, 0.25), 0);
    quenlite_distribution_destroy(other);
    Computed c;
    compute(s.request, c);
    ASSERT_EQ(c.code, 0) << quenlite_population_result_message(c.result);
    std::vector<double> abs_err;
    const std::vector<double> abs = c.values(QUENLITE_C_ABS, &abs_err), ssa = c.values(QUENLITE_SSA);
    const std::vector<double> ext = c.values(QUENLITE_C_EXT), sca = c.values(QUENLITE_C_SCA);
    for (std::size_t w = 0; w < 2; ++w) {
        EXPECT_EQ(abs[w], 0.0);
        EXPECT_EQ(abs_err[w], 0.0);
        EXPECT_EQ(ssa[w], 1.0);
        EXPECT_EQ(sca[w], ext[w]);
    }
}
