// Bad input to the population API: every refusal by its code and a text
// that names the parameter, and populations that once took the machine
// down (gigabytes, minutes, hangs) each answered within a few seconds and
// bounded memory. Those run in a child process under RLIMIT_AS and an
// alarm, so that a blow-up fails its row instead of the machine.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quenlite_population.h"

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space
// for their shadow memory, which RLIMIT_AS would refuse: under them only
// the time is limited (the plain build limits both).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENLITE_TEST_LIMIT_ADDRESS_SPACE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature. The query sits in a nested #if because a
// preprocessor without that macro could not parse the call, even behind a defined() test joined
// with &&.
#define QUENLITE_TEST_LIMIT_ADDRESS_SPACE 0
#endif
#endif
#ifndef QUENLITE_TEST_LIMIT_ADDRESS_SPACE
// Reached when neither branch above defined the macro. That includes Clang without a sanitizer,
// which takes the #elif but not the #if inside it, so a plain #else on the outer #if would miss
// it.
#define QUENLITE_TEST_LIMIT_ADDRESS_SPACE 1
#endif

namespace {

// Also the default r_max of the helpers below, meaning a mode that is not cut off above.
const double kInf = INFINITY;
const double kNaN = NAN;

// A distribution of one mode, or empty when the mode is refused.
struct Dist {
    // Owned by this object. It is created empty by the default constructor and stays valid, though
    // empty, when a mode is refused.
    quenlite_distribution* d = nullptr;
    // What quenlite_distribution_add_mode returned, 0 being success. It stays 0 for a Dist made
    // without a mode.
    int code = 0;
    Dist() { quenlite_distribution_create(&d); }
    // Delegates to Dist() so that the handle exists before the mode is added. Since the delegated
    // constructor has then finished, the destructor runs even if this body should throw.
    Dist(int family, std::vector<double> p, double r_min = 0, double r_max = kInf, double weight = 1) : Dist()
    {
        code = quenlite_distribution_add_mode(d, family, p.data(), int(p.size()), r_min, r_max, weight);
    }
    // A copy would share the handle, and the two destructors would destroy it twice.
    Dist(const Dist&) = delete;
    Dist& operator=(const Dist&) = delete;
    ~Dist() { quenlite_distribution_destroy(d); }
};

// A request with one lognormal component at 0.55 and m 1.5+0.01i.
struct Req {
    quenlite_population_request* r = nullptr;
    // Members go after the destructor's body, so the request in r is destroyed first and the
    // distribution it was built from second.
    Dist dist{QUENLITE_LOGNORMAL, {0.2, 1.5}};
    // Leaving out the component or the wavelength gives the incomplete requests that a computation
    // must refuse. Without the default component a test can also add its own as the first, so that
    // the default one does not mask what the added one does.
    explicit Req(bool with_component = true, bool with_wavelength = true)
    {
        quenlite_population_request_create(&r);
        const double w = 0.55, m_re = 1.5, m_im = 0.01;
        if (with_wavelength) {
            quenlite_population_set_wavelengths(r, 1, &w);
        }
        if (with_component) {
            quenlite_population_add_component(r, dist.d, 1, &m_re, &m_im, 1.0);
        }
    }
    Req(const Req&) = delete;
    Req& operator=(const Req&) = delete;
    ~Req() { quenlite_population_request_destroy(r); }
};

// Owns a result handle. Until quenlite_population has filled it, it holds no computation and
// reading a value from it gives QUENLITE_ERROR_RESULT_EMPTY.
struct Res {
    quenlite_population_result* r = nullptr;
    Res() { quenlite_population_result_create(&r); }
    Res(const Res&) = delete;
    Res& operator=(const Res&) = delete;
    ~Res() { quenlite_population_result_destroy(r); }
};

// A computed result of the default request.
int computed(Res& res)
{
    // The request and its distribution end with this function while the caller goes on reading
    // res, so a result must not depend on the request that produced it.
    Req req;
    return quenlite_population(req.r, res.r);
}

// One row of the table of refusals. call builds its own objects, provokes the refusal and returns
// what the API answered, so rows share no state and their order does not matter.
struct Refusal {
    const char* what;
    std::function<int()> call;
    int code;
    const char* names;  // a fragment of quenlite_status_text(code)
};

// The temporary Dist lives until the end of the return statement, so code is read before the
// destructor frees the handle.
int add_mode(int family, std::vector<double> p, double r_min = 0, double r_max = kInf, double weight = 1)
{
    return Dist(family, std::move(p), r_min, r_max, weight).code;
}

// The count is taken from r alone, so n must hold at least as many values as r.
int add_samples(std::vector<double> r, std::vector<double> n)
{
    Dist d;
    return quenlite_distribution_add_samples(d.d, long(r.size()), r.data(), n.data(), 1.0);
}

// bins is passed apart from the lengths of the vectors, so each row must supply enough numbers for
// its layout: bins + 1 sizes for edges ({1, 2} for one bin, {1} for none) and one size per bin for
// midpoints ({1} for one bin).
int add_bins(long bins, std::vector<double> sizes, int layout, int size_kind, std::vector<double> values,
             int value_kind)
{
    Dist d;
    return quenlite_distribution_add_bins(d.d, bins, sizes.data(), layout, size_kind, values.data(), value_kind, 1.0);
}

// Works on the complete default request, so that the option and its value are the one thing out of
// order.
int set_option(int option, double value)
{
    Req req;
    return quenlite_population_set(req.r, option, value);
}

// The request starts without the default component, so this one is its first. Both arrays hold two
// equal entries, which lets count be 0, 1 or 2 without reading past their end; the row without an
// index passes 0.
int add_component(double m_re, double m_im, double fraction, long count = 1)
{
    Req req(false);
    const double re[2] = {m_re, m_re}, im[2] = {m_im, m_im};
    return quenlite_population_add_component(req.r, req.dist.d, count, re, im, fraction);
}

int set_wavelengths(std::vector<double> w)
{
    Req req;
    // data() of an empty vector may be null, and the call could then be refused for its pointer
    // and not for its count of 0. Pointing at this value leaves the count as the one fault.
    const double none = 0.55;
    return quenlite_population_set_wavelengths(req.r, long(w.size()), w.empty() ? &none : w.data());
}

// Returns the setter's own code and computes nothing, so the angles have to be checked as they are
// set. The row {90, 181} has its bad value second, which a check of the first entry alone would
// let through.
int set_angles(std::vector<double> a)
{
    Req req;
    return quenlite_population_set_angles(req.r, long(a.size()), a.data());
}

// Changes a request, then returns the code of the computation itself. The codes of setters called
// inside change are dropped, so this suits faults that show only once the request is taken as a
// whole; a row about a setter's own refusal belongs in the helpers above.
int compute_with(const std::function<void(Req&)>& change, bool component = true, bool wavelength = true)
{
    Req req(component, wavelength);
    change(req);
    Res res;
    return quenlite_population(req.r, res.r);
}

}  // namespace

// Every parameter the API refuses, by the code of that parameter, with a
// text that names it; each refused call is checked to leave its object
// usable (the default request still computes).
TEST(population_bad_input_test, every_refusal_names_its_parameter)
{
    // quenlite_status_text is given nothing but the code, so rows that share a code check
    // fragments of one and the same text. The text of QUENLITE_ERROR_SAMPLES, for example, must
    // contain "sampled", "increasing", "non-negative", "not all 0", "finite", "bins" and
    // "midpoints". Rewording a text can therefore fail several rows at once.
    const Refusal rows[] = {
        {"unknown family", [] { return add_mode(9, {1, 2}); }, QUENLITE_ERROR_FAMILY, "family"},
        {"three lognormal parameters", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 2, 3}); },
         QUENLITE_ERROR_PARAMETER_COUNT, "number of parameters"},
        {"r_median 0", [] { return add_mode(QUENLITE_LOGNORMAL, {0, 2}); }, QUENLITE_ERROR_R_MEDIAN, "r_median"},
        {"r_median NaN", [] { return add_mode(QUENLITE_LOGNORMAL, {kNaN, 2}); }, QUENLITE_ERROR_R_MEDIAN,
         "r_median"},
        {"sigma_g 1", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 1}); }, QUENLITE_ERROR_SIGMA_G, "sigma_g"},
        {"sigma_g infinite", [] { return add_mode(QUENLITE_LOGNORMAL, {1, kInf}); }, QUENLITE_ERROR_SIGMA_G,
         "sigma_g"},
        {"r_eff negative", [] { return add_mode(QUENLITE_GAMMA, {-1, 0.1}); }, QUENLITE_ERROR_R_EFF, "r_eff"},
        {"v_eff 1/2", [] { return add_mode(QUENLITE_GAMMA, {1, 0.5}); }, QUENLITE_ERROR_V_EFF, "v_eff"},
        {"v_eff 0", [] { return add_mode(QUENLITE_GAMMA, {1, 0}); }, QUENLITE_ERROR_V_EFF, "v_eff"},
        {"modified gamma a 0", [] { return add_mode(QUENLITE_MODIFIED_GAMMA, {0, 1, 1, 1}); }, QUENLITE_ERROR_GAMMA_A,
         "a must"},
        {"modified gamma alpha -1", [] { return add_mode(QUENLITE_MODIFIED_GAMMA, {1, -1, 1, 1}); },
         QUENLITE_ERROR_GAMMA_ALPHA, "alpha"},
        {"modified gamma b infinite", [] { return add_mode(QUENLITE_MODIFIED_GAMMA, {1, 1, kInf, 1}); },
         QUENLITE_ERROR_GAMMA_B, "b must"},
        {"modified gamma gamma 0", [] { return add_mode(QUENLITE_MODIFIED_GAMMA, {1, 1, 1, 0}); },
         QUENLITE_ERROR_GAMMA_GAMMA, "gamma must"},
        {"power law exponent NaN", [] { return add_mode(QUENLITE_POWER_LAW, {kNaN}, 0.1, 1); },
         QUENLITE_ERROR_EXPONENT, "exponent"},
        {"power law untruncated", [] { return add_mode(QUENLITE_POWER_LAW, {-4}, 0.1, kInf); },
         QUENLITE_ERROR_TRUNCATION, "truncation"},
        {"r_min above r_max", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 2}, 2, 1); }, QUENLITE_ERROR_TRUNCATION,
         "truncation"},
        {"r_min negative", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 2}, -1, 1); }, QUENLITE_ERROR_TRUNCATION,
         "truncation"},
        {"weight 0", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 2}, 0, kInf, 0); }, QUENLITE_ERROR_WEIGHT,
         "weight"},
        {"weight infinite", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 2}, 0, kInf, kInf); },
         QUENLITE_ERROR_WEIGHT, "weight"},
        {"a truncation holding nothing", [] { return add_mode(QUENLITE_LOGNORMAL, {1, 1.1}, 1e5, 1e6); },
         QUENLITE_ERROR_EMPTY_RANGE, "holds less than"},
        {"one sample", [] { return add_samples({1}, {1}); }, QUENLITE_ERROR_SAMPLES, "sampled"},
        {"decreasing samples", [] { return add_samples({2, 1}, {1, 1}); }, QUENLITE_ERROR_SAMPLES, "increasing"},
        {"a negative sample", [] { return add_samples({1, 2}, {1, -1}); }, QUENLITE_ERROR_SAMPLES, "non-negative"},
        {"samples all 0", [] { return add_samples({1, 2}, {0, 0}); }, QUENLITE_ERROR_SAMPLES, "not all 0"},
        {"a NaN radius", [] { return add_samples({1, kNaN}, {1, 1}); }, QUENLITE_ERROR_SAMPLES, "finite"},
        {"bins of layout 7",
         [] { return add_bins(2, {1, 2, 4}, 7, QUENLITE_BIN_RADIUS, {1, 1}, QUENLITE_BIN_DN); },
         QUENLITE_ERROR_BIN_LAYOUT,
         "layout"},
        {"bins of value kind 9",
         [] { return add_bins(1, {1, 2}, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, {1}, 9); },
         QUENLITE_ERROR_BIN_LAYOUT, "layout"},
        {"no bins", [] { return add_bins(0, {1}, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, {1}, QUENLITE_BIN_DN); },
         QUENLITE_ERROR_SAMPLES, "bins"},
        {"a bin of infinite number",
         [] { return add_bins(1, {1, 2}, QUENLITE_BIN_EDGES, QUENLITE_BIN_RADIUS, {kInf}, QUENLITE_BIN_DN); },
         QUENLITE_ERROR_SAMPLES, "finite"},
        {"one midpoint",
         [] { return add_bins(1, {1}, QUENLITE_BIN_MIDPOINTS, QUENLITE_BIN_RADIUS, {1}, QUENLITE_BIN_DN); },
         QUENLITE_ERROR_SAMPLES, "midpoints"},
        {"a moment of NaN order",
         [] {
             // The mode itself is a good one, which leaves the NaN order as the fault.
             Dist d(QUENLITE_LOGNORMAL, {1, 2});
             double v;
             return quenlite_distribution_moment(d.d, kNaN, &v);
         },
         QUENLITE_ERROR_MOMENT_ORDER, "moment"},
        {"a moment of an empty distribution",
         [] {
             // Here the order 2 is fine and the distribution has no mode to take a moment of. The
             // code is still that of the moment order, so its text has to name this case too.
             Dist d;
             double v;
             return quenlite_distribution_moment(d.d, 2, &v);
         },
         QUENLITE_ERROR_MOMENT_ORDER, "empty distribution"},
        {"an infinite moment of a gamma mode near 0",
         [] {
             // In the usual gamma form in r_eff and v_eff, the number goes as r^((1 - 3
             // v_eff)/v_eff) near 0. For v_eff 0.4 the power is -0.2/0.4 = -0.5. The moment of
             // order -2 then integrates r^-2.5 down to 0, which diverges, although the number
             // itself, with r^-0.5, is finite.
             Dist d(QUENLITE_GAMMA, {1, 0.4});
             double v;
             return quenlite_distribution_moment(d.d, -2, &v);
         },
         QUENLITE_ERROR_MOMENT_ORDER, "infinite"},
        {"a null distribution", [] { return quenlite_distribution_create(nullptr); }, QUENLITE_ERROR_NULL_POINTER,
         "null"},
        {"no wavelength", [] { return set_wavelengths({}); }, QUENLITE_ERROR_WAVELENGTH, "wavelengths"},
        {"a negative wavelength", [] { return set_wavelengths({0.55, -1}); }, QUENLITE_ERROR_WAVELENGTH,
         "wavelengths"},
        {"an infinite wavelength", [] { return set_wavelengths({kInf}); }, QUENLITE_ERROR_WAVELENGTH, "wavelengths"},
        {"a NaN wavelength", [] { return set_wavelengths({kNaN}); }, QUENLITE_ERROR_WAVELENGTH, "wavelengths"},
        {"m NaN", [] { return add_component(kNaN, 0, 1); }, QUENLITE_ERROR_INDEX, "refractive index"},
        {"m infinite", [] { return add_component(1.5, kInf, 1); }, QUENLITE_ERROR_INDEX, "refractive index"},
        {"no index", [] { return add_component(1.5, 0, 1, 0); }, QUENLITE_ERROR_INDEX_COUNT, "number of refractive"},
        {"a negative fraction", [] { return add_component(1.5, 0, -1); }, QUENLITE_ERROR_FRACTION, "fractions"},
        {"an infinite fraction", [] { return add_component(1.5, 0, kInf); }, QUENLITE_ERROR_FRACTION, "fractions"},
        {"a NaN fraction", [] { return add_component(1.5, 0, kNaN); }, QUENLITE_ERROR_FRACTION, "fractions"},
        {"an empty distribution as a component",
         [] {
             // An empty distribution is accepted as an object and refused as a component, with the
             // same code as a truncation that holds nothing.
             Req req(false);
             Dist empty;
             const double re = 1.5, im = 0;
             return quenlite_population_add_component(req.r, empty.d, 1, &re, &im, 1);
         },
         QUENLITE_ERROR_EMPTY_RANGE, "particles"},
        {"1001 components",
         [] {
             Req req(false);
             const double re = 1.5, im = 0;
             int code = 0;
             // The bound is inclusive, so the loop makes one call more than the limit: with a
             // limit of 1000 the calls for i = 0 to 999 must succeed and the one for i = 1000 must
             // be refused. The request starts without a component, or the count would be off by
             // one. A refusal of any other kind ends the loop early and fails the row by its code.
             for (int i = 0; i <= QUENLITE_MAX_COMPONENTS && code == 0; ++i) {
                 code = quenlite_population_add_component(req.r, req.dist.d, 1, &re, &im, 1);
             }
             return code;
         },
         QUENLITE_ERROR_TOO_MANY_COMPONENTS, "1000 components"},
        {"an unknown coating",
         [] {
             Req req(false);
             const double re = 1.5, im = 0;
             // The 3 is the kind of coating and the 0.5 after it the value for that kind. The
             // indices are ordinary ones, so the kind is what gets refused.
             return quenlite_population_add_coated_component(req.r, req.dist.d, 3, 0.5, 1, &re, &im, &re, &im, 1);
         },
         QUENLITE_ERROR_COATING, "coating"},
        {"a core volume fraction above 1",
         [] {
             Req req(false);
             const double re = 1.5, im = 0;
             // The kind is a known one this time and its value is out of range, since a fraction
             // of the volume cannot exceed 1. Both faults share one code.
             return quenlite_population_add_coated_component(req.r, req.dist.d, QUENLITE_CORE_VOLUME_FRACTION, 1.5, 1,
                                                             &re, &im, &re, &im, 1);
         },
         QUENLITE_ERROR_COATING, "coating"},
        {"a NaN core index",
         [] {
             Req req(false);
             // The NaN goes into the first pair of indices, the core's, while the second pair
             // stays good, so the row fails if the second pair alone is checked.
             const double re = 1.5, im = 0, bad = kNaN;
             return quenlite_population_add_coated_component(req.r, req.dist.d, QUENLITE_SHELL_THICKNESS, 0.1, 1,
                                                             &bad, &im, &re, &im, 1);
         },
         QUENLITE_ERROR_INDEX, "refractive index"},
        {"an angle of -1", [] { return set_angles({-1}); }, QUENLITE_ERROR_ANGLE, "angles"},
        {"an angle of 181", [] { return set_angles({90, 181}); }, QUENLITE_ERROR_ANGLE, "angles"},
        {"a NaN angle", [] { return set_angles({kNaN}); }, QUENLITE_ERROR_ANGLE, "angles"},
        {"option 99", [] { return set_option(99, 1); }, QUENLITE_ERROR_OPTION, "option"},
        {"allow_gain 2", [] { return set_option(QUENLITE_OPTION_ALLOW_GAIN, 2); }, QUENLITE_ERROR_OPTION, "option"},
        {"medium 0", [] { return set_option(QUENLITE_OPTION_MEDIUM, 0); }, QUENLITE_ERROR_MEDIUM, "medium"},
        {"medium infinite", [] { return set_option(QUENLITE_OPTION_MEDIUM, kInf); }, QUENLITE_ERROR_MEDIUM,
         "medium"},
        {"rtol 10", [] { return set_option(QUENLITE_OPTION_RTOL, 10); }, QUENLITE_ERROR_RTOL, "rtol"},
        {"rtol 1e300", [] { return set_option(QUENLITE_OPTION_RTOL, 1e300); }, QUENLITE_ERROR_RTOL, "rtol"},
        {"rtol 1", [] { return set_option(QUENLITE_OPTION_RTOL, 1); }, QUENLITE_ERROR_RTOL, "rtol"},
        {"rtol 1e-7", [] { return set_option(QUENLITE_OPTION_RTOL, 1e-7); }, QUENLITE_ERROR_RTOL, "rtol"},
        {"rtol NaN", [] { return set_option(QUENLITE_OPTION_RTOL, kNaN); }, QUENLITE_ERROR_RTOL, "rtol"},
        {"rtol_back 2", [] { return set_option(QUENLITE_OPTION_RTOL_BACK, 2); }, QUENLITE_ERROR_RTOL_BACK,
         "rtol_back"},
        {"rtol_back below rtol",
         [] {
             // Either value is acceptable alone and the two clash only together, 1e-4 being below
             // 1e-3. If the setter refused the second one, its code would be dropped here, the
             // default would stay in force and the computation would succeed, so the row passes
             // only when the pair is checked at the computation.
             return compute_with([](Req& q) {
                 quenlite_population_set(q.r, QUENLITE_OPTION_RTOL, 1e-3);
                 quenlite_population_set(q.r, QUENLITE_OPTION_RTOL_BACK, 1e-4);
             });
         },
         QUENLITE_ERROR_RTOL_BACK, "between rtol and 1"},
        {"moments -1", [] { return set_option(QUENLITE_OPTION_MOMENTS, -1); }, QUENLITE_ERROR_MOMENTS, "moments"},
        {"moments 2.5", [] { return set_option(QUENLITE_OPTION_MOMENTS, 2.5); }, QUENLITE_ERROR_MOMENTS,
         "moments"},
        {"moments 100001", [] { return set_option(QUENLITE_OPTION_MOMENTS, 100001); }, QUENLITE_ERROR_MOMENTS,
         "moments"},
        {"expansion 2", [] { return set_option(QUENLITE_OPTION_EXPANSION, 2); }, QUENLITE_ERROR_EXPANSION,
         "expansion"},
        {"threads -1", [] { return set_option(QUENLITE_OPTION_THREADS, -1); }, QUENLITE_ERROR_THREADS, "thread"},
        {"max_spheres 10", [] { return set_option(QUENLITE_OPTION_MAX_SPHERES, 10); }, QUENLITE_ERROR_MAX_SPHERES,
         "max_spheres"},
        {"max_spheres 1e9", [] { return set_option(QUENLITE_OPTION_MAX_SPHERES, 1e9); }, QUENLITE_ERROR_MAX_SPHERES,
         "max_spheres"},
        {"a null request", [] { return quenlite_population_set(nullptr, QUENLITE_OPTION_RTOL, 1e-3); },
         QUENLITE_ERROR_NULL_POINTER, "null"},
        {"computing no wavelength", [] { return compute_with([](Req&) {}, true, false); },
         QUENLITE_ERROR_WAVELENGTH, "wavelength"},
        {"computing no component", [] { return compute_with([](Req&) {}, false); }, QUENLITE_ERROR_NO_COMPONENT,
         "no component"},
        {"the expansion without moments",
         [] { return compute_with([](Req& q) { quenlite_population_set(q.r, QUENLITE_OPTION_EXPANSION, 1); }); },
         QUENLITE_ERROR_EXPANSION, "needs moments"},
        {"two indices for three wavelengths",
         [] {
             return compute_with(
                 [](Req& q) {
                     // The three wavelengths replace the single default one, and two indices can
                     // then be neither one for all nor one for each. The component is added
                     // without complaint and the mismatch is refused at the computation.
                     const double w[3] = {0.4, 0.5, 0.6}, re[2] = {1.5, 1.5}, im[2] = {0, 0};
                     quenlite_population_set_wavelengths(q.r, 3, w);
                     quenlite_population_add_component(q.r, q.dist.d, 2, re, im, 1);
                 },
                 false);
         },
         QUENLITE_ERROR_INDEX_COUNT, "number of refractive"},
        {"gain without allow_gain",
         [] {
             return compute_with(
                 [](Req& q) {
                     // A positive imaginary part absorbs in the convention used here and a
                     // negative one amplifies. Were this component refused on being added, the
                     // request would hold none and the answer would be
                     // QUENLITE_ERROR_NO_COMPONENT. The row thus also shows that gain is judged at
                     // the computation, so allow_gain may be set before or after the component.
                     const double re = 1.5, im = -0.01;
                     quenlite_population_add_component(q.r, q.dist.d, 1, &re, &im, 1);
                 },
                 false);
         },
         QUENLITE_ERROR_INDEX, "gain"},
        {"every fraction 0",
         [] {
             return compute_with(
                 [](Req& q) {
                     // A fraction of 0 is taken when the component is added; what the computation
                     // refuses is that no other component has a fraction above 0.
                     const double re = 1.5, im = 0;
                     quenlite_population_add_component(q.r, q.dist.d, 1, &re, &im, 0);
                 },
                 false);
         },
         QUENLITE_ERROR_FRACTION, "not all 0"},
        {"fractions summing to infinity",
         [] {
             return compute_with([](Req& q) {
                 // Each 1e308 is finite and accepted alone, but their sum of 2e308 lies above the
                 // largest double, about 1.8e308, and becomes infinite. So the sum needs a check
                 // of its own at the computation.
                 const double re = 1.5, im = 0;
                 quenlite_population_add_component(q.r, q.dist.d, 1, &re, &im, 1e308);
                 quenlite_population_add_component(q.r, q.dist.d, 1, &re, &im, 1e308);
             });
         },
         QUENLITE_ERROR_FRACTION, "finite"},
        {"an index beyond the floats in the medium",
         [] {
             return compute_with(
                 [](Req& q) {
                     // 1e300 is still a finite double, so it passes the check that turns away kInf
                     // when a component is added, and the refusal comes from the computation.
                     const double re = 1e300, im = 0;
                     quenlite_population_add_component(q.r, q.dist.d, 1, &re, &im, 1);
                 },
                 false);
         },
         QUENLITE_ERROR_INDEX, "finite"},
        {"an empty result's values",
         [] {
             Res res;
             double v;
             return quenlite_population_result_get(res.r, QUENLITE_C_EXT, &v, nullptr);
         },
         QUENLITE_ERROR_RESULT_EMPTY, "no computation"},
        {"quantity 99",
         [] {
             Res res;
             computed(res);
             double v;
             return quenlite_population_result_get(res.r, 99, &v, nullptr);
         },
         QUENLITE_ERROR_QUANTITY, "quantity"},
        {"F11 without angles",
         [] {
             // Unlike 99 above, F11 is a quantity the library knows, but the default request sets
             // no angles to compute it at. Both cases share a code, so its text has to cover both.
             Res res;
             computed(res);
             double v;
             return quenlite_population_result_get(res.r, QUENLITE_F11, &v, nullptr);
         },
         QUENLITE_ERROR_QUANTITY, "not computed"},
        {"the status of wavelength 1 of 1",
         [] {
             // Wavelengths count from 0, so 1 is one past the end. The refusal comes back through
             // the same int that otherwise carries a status, which works because refusals are
             // negative and statuses are not.
             Res res;
             computed(res);
             return quenlite_population_result_status(res.r, 1);
         },
         QUENLITE_ERROR_WAVELENGTH_INDEX, "wavelength index"},
        {"the bulk of g",
         [] {
             // g is a mean without dimension, so multiplying it by a concentration has no meaning,
             // and only the choice of quantity is wrong here.
             Res res;
             computed(res);
             double v;
             return quenlite_population_bulk(res.r, QUENLITE_G, 1, 1, &v, nullptr);
         },
         QUENLITE_ERROR_QUANTITY, "quantity"},
        {"a negative concentration",
         [] {
             Res res;
             computed(res);
             double v;
             return quenlite_population_bulk(res.r, QUENLITE_C_EXT, -1, 1, &v, nullptr);
         },
         QUENLITE_ERROR_CONCENTRATION, "concentration"},
        {"a scale of infinity",
         [] {
             Res res;
             computed(res);
             double v;
             return quenlite_population_bulk(res.r, QUENLITE_C_EXT, 1, kInf, &v, nullptr);
         },
         QUENLITE_ERROR_CONCENTRATION, "scale"},
        {"a unit in feet",
         [] {
             // The arguments are the unit of length, that of the concentration and that of the
             // coefficient. This row spoils the first and the next one the last, and both give the
             // same code.
             double s;
             return quenlite_bulk_scale("ft", "cm-3", "Mm-1", &s);
         },
         QUENLITE_ERROR_UNIT, "unit"},
        {"a coefficient per mile",
         [] {
             double s;
             return quenlite_bulk_scale("um", "cm-3", "mi-1", &s);
         },
         QUENLITE_ERROR_UNIT, "coefficients"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.what);
        // A row's call runs here and not while the table is built.
        EXPECT_EQ(row.call(), row.code);
        // Looked up by the expected code, not by the returned one, so a wrong return and a text
        // that names the wrong thing are reported separately.
        const char* text = quenlite_status_text(row.code);
        // An ASSERT because strstr must not be given a null pointer. It ends the whole test at
        // this row.
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::strstr(text, row.names), nullptr) << "\"" << text << "\" does not name " << row.names;
    }
}

// quenlite_status_text(QUENLITE_ERROR_COATING) is "unknown status": the
// code has no text among the population's.
TEST(population_bad_input_test, the_coating_refusal_has_a_text)
{
    EXPECT_NE(std::strstr(quenlite_status_text(QUENLITE_ERROR_COATING), "coating"), nullptr);
}

// A refused mode leaves the distribution as it was, and a refused option
// the request: the same request computes the same bits before and after.
TEST(population_bad_input_test, a_refusal_changes_nothing)
{
    Req req;
    Res before, after;
    ASSERT_EQ(quenlite_population(req.r, before.r), 0);
    // Serves three calls below. As a lognormal with all 3 values it has one parameter too many; as
    // a gamma mode with the first 2 it has v_eff = 2, which is not below 1/2; and its first value
    // is the angle of 1 degree.
    const double p[3] = {1, 2, 3};
    double number = 0, mean = 0, number_after = 0, mean_after = 0;
    quenlite_distribution_number(req.dist.d, &number);
    quenlite_distribution_moment(req.dist.d, 1, &mean);
    EXPECT_EQ(quenlite_distribution_add_mode(req.dist.d, QUENLITE_LOGNORMAL, p, 3, 0, kInf, 1),
              QUENLITE_ERROR_PARAMETER_COUNT);
    EXPECT_EQ(quenlite_distribution_add_mode(req.dist.d, QUENLITE_GAMMA, p, 2, 0, kInf, 1), QUENLITE_ERROR_V_EFF);
    quenlite_distribution_number(req.dist.d, &number_after);
    quenlite_distribution_moment(req.dist.d, 1, &mean_after);
    // Compared exactly, with no tolerance: if no mode was added, the same modes give the same sums
    // to the last bit.
    EXPECT_EQ(number_after, number);
    EXPECT_EQ(mean_after, mean);
    EXPECT_EQ(quenlite_population_set(req.r, QUENLITE_OPTION_RTOL, 10), QUENLITE_ERROR_RTOL);
    EXPECT_EQ(quenlite_population_set_angles(req.r, 1, p), 0);        // an angle of 1 degree, then
    // For angles a count of 0 with a null pointer is valid and clears them, whereas a count of 0
    // is refused for wavelengths.
    EXPECT_EQ(quenlite_population_set_angles(req.r, 0, nullptr), 0);  // none again
    const double bad = -5;
    EXPECT_EQ(quenlite_population_set_wavelengths(req.r, 1, &bad), QUENLITE_ERROR_WAVELENGTH);
    // The same request again, after a refused tolerance and a refused wavelength and with its
    // angles cleared, so whatever one of those calls had left behind could show in the cross
    // section.
    ASSERT_EQ(quenlite_population(req.r, after.r), 0);
    double a, b;
    quenlite_population_result_get(before.r, QUENLITE_C_EXT, &a, nullptr);
    quenlite_population_result_get(after.r, QUENLITE_C_EXT, &b, nullptr);
    // Compares the bit patterns, which is stricter than ==: that would let 0.0 pass for -0.0.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // A request that cannot be computed leaves the result empty.
    Req empty(false);
    // after still holds the good computation from above. If the failed call returned without
    // clearing it, the two checks that follow would find one wavelength and a readable but stale
    // value.
    EXPECT_EQ(quenlite_population(empty.r, after.r), QUENLITE_ERROR_NO_COMPONENT);
    EXPECT_EQ(quenlite_population_result_wavelengths(after.r), 0);
    EXPECT_EQ(quenlite_population_result_get(after.r, QUENLITE_C_EXT, &b, nullptr), QUENLITE_ERROR_RESULT_EMPTY);
}

namespace {

// What a child reports of one population.
struct Outcome {
    int code;            // quenlite_population's return
    int status;          // wavelength 0's status (or the code when negative)
    // An array and not a std::string, because an Outcome crosses the pipe as raw bytes: a pointer
    // from the child's memory would mean nothing in the parent. Any field added here must likewise
    // be plain data. A longer message is cut to 399 characters and its terminator.
    char message[400];   // quenlite_population_result_message
    double seconds;
    int finite_and_physical;  // a converged result is finite with c_abs >= 0 and ssa <= 1
};

// Runs fill-then-compute in a forked child limited to `gib` GiB of address
// space and `seconds` of wall time; false (and why) when the child died.
bool run_limited(const std::function<int(quenlite_population_request*)>& fill, Outcome* out, std::string* why,
                 double gib = 2.0, unsigned seconds = 5)
{
    // Carries the Outcome from the child, fds[1], to the parent, fds[0].
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe";
        return false;
    }
    // The child starts with a copy of the parent's memory, fill and all it has captured included,
    // so nothing has to be passed to it and only the answer needs the pipe.
    const pid_t child = fork();
    if (child < 0) {
        *why = "no fork";
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        if (QUENLITE_TEST_LIMIT_ADDRESS_SPACE) {
            // 2.0 GiB gives 2147483648 bytes. The limit counts address space, including what the
            // child inherited from the test program, so the population itself has somewhat less.
            // It is set after the fork and so leaves the parent unlimited.
            const rlim_t bytes = rlim_t(gib * 1073741824.0);
            const struct rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        // SIGALRM kills a process that does not handle it, and the parent recognises that signal
        // below. The alarm has to be set here, since a child does not inherit one from its parent.
        // It counts wall time, so it ends a hang as well as a long computation.
        alarm(seconds);
        Outcome o{};
        // The time covers creating the objects, filling the request and the computation, but not
        // destroying them.
        const auto start = std::chrono::steady_clock::now();
        quenlite_population_request* request = nullptr;
        quenlite_population_result* result = nullptr;
        quenlite_population_request_create(&request);
        quenlite_population_result_create(&result);
        o.code = fill(request);
        if (o.code == 0) {
            o.code = quenlite_population(request, result);
            // A negative code is a refusal, and there is no wavelength whose status could be asked
            // for, so the code stands in. Otherwise the computation ran, and wavelength 0's own
            // status says how it ended: an out-of-reach population returns 1 with status
            // QUENLITE_POPULATION_OUT_OF_REACH.
            o.status = o.code < 0 ? o.code : quenlite_population_result_status(result, 0);
            std::snprintf(o.message, sizeof o.message, "%s", quenlite_population_result_message(result));
        } else {
            // Refused while filling, so nothing was computed. The code is repeated as the status
            // and the message stays empty from the zeroed Outcome.
            o.status = o.code;
        }
        // Holds by default: a refusal or a wavelength that did not converge makes no promise about
        // its values, so only status 0 is put to the test.
        o.finite_and_physical = 1;
        if (o.code >= 0 && o.status == 0) {
            double ext, sca, abs, ssa, g, ssa_error, lidar, lidar_error;
            quenlite_population_result_get(result, QUENLITE_C_EXT, &ext, nullptr);
            quenlite_population_result_get(result, QUENLITE_C_SCA, &sca, nullptr);
            quenlite_population_result_get(result, QUENLITE_C_ABS, &abs, nullptr);
            quenlite_population_result_get(result, QUENLITE_SSA, &ssa, &ssa_error);
            quenlite_population_result_get(result, QUENLITE_G, &g, nullptr);
            quenlite_population_result_get(result, QUENLITE_LIDAR_RATIO, &lidar, &lidar_error);
            // abs and ssa need no isfinite to catch a NaN, because a comparison with NaN is false
            // and fails the whole condition.
            o.finite_and_physical = std::isfinite(ext) && std::isfinite(sca) && std::isfinite(g) && abs >= 0 &&
                                    ssa <= 1 && std::isfinite(ssa_error) && ssa_error >= 0 && std::isfinite(lidar) &&
                                    std::isfinite(lidar_error) && lidar_error >= 0;
        }
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        quenlite_population_result_destroy(result);
        quenlite_population_request_destroy(request);
        // An Outcome takes about 424 bytes (two ints, 400 characters, a double, an int and
        // padding). That is below the 512 bytes POSIX guarantees to go into a pipe in one piece,
        // so a short write is treated as a failure and not continued.
        const ssize_t written = write(fds[1], &o, sizeof o);
        // _exit and not return or exit: the child is a copy of the test program, and it would
        // otherwise run the remaining tests a second time or flush output buffers it shares with
        // the parent.
        _exit(written == ssize_t(sizeof o) ? 0 : 3);
    }
    // Must come before the reading loop. While the parent itself held a writing end, read would
    // never report the end of the pipe, and a child that died without writing would leave the
    // parent waiting for good.
    close(fds[1]);
    Outcome o{};
    std::size_t got = 0;
    for (;;) {
        // A read may return fewer bytes than asked for, so got collects the pieces. Once the
        // Outcome is complete the size asked for is 0, read returns 0 and the loop ends, as it
        // also does at the end of the pipe or on an error.
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&o) + got, sizeof o - got);
        if (n <= 0) {
            break;
        }
        got += std::size_t(n);
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child, so that no zombie is left for each row, and fetches how it ended.
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        *why = std::string("the child was killed by signal ") + std::to_string(WTERMSIG(status)) +
               (WTERMSIG(status) == SIGALRM ? " (out of time)" : "");
        return false;
    }
    // got is checked as well as the exit status, since a child that ended with 0 without sending a
    // whole Outcome has no answer to give. *out is left untouched whenever the function returns
    // false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof o) {
        *why = "the child exited with status " + std::to_string(WEXITSTATUS(status)) + " (out of memory?)";
        return false;
    }
    *out = o;
    return true;
}

// A request of one mode (parameters, truncation), at wavelength, with m,
// and options.
std::function<int(quenlite_population_request*)> population(int family, std::vector<double> p, double r_min,
                                                             double r_max, double wavelength, double m_re,
                                                             double m_im,
                                                             std::vector<std::pair<int, double>> options = {})
{
    // Captures by value because the function is called later, from a table row, when the
    // parameters of population are gone. The addresses passed below are those of the captured
    // copies.
    return [=](quenlite_population_request* request) {
        quenlite_distribution* d = nullptr;
        quenlite_distribution_create(&d);
        // From here on each step runs only while code is 0, so the first refusal is the one
        // returned and nothing after it can replace it.
        int code = quenlite_distribution_add_mode(d, family, p.data(), int(p.size()), r_min, r_max, 1.0);
        if (code == 0) {
            code = quenlite_population_set_wavelengths(request, 1, &wavelength);
        }
        if (code == 0) {
            code = quenlite_population_add_component(request, d, 1, &m_re, &m_im, 1.0);
        }
        // Applied in the order given, after the component has been added.
        for (const auto& o : options) {
            if (code == 0) {
                code = quenlite_population_set(request, o.first, o.second);
            }
        }
        // Destroyed on every path, and before run_limited computes, so the request must not need
        // the caller's handle once the component has been added.
        quenlite_distribution_destroy(d);
        return code;
    };
}

// One population and the answer it must give. fill runs in the child, where it fills an empty
// request and returns 0 or the first refusal.
struct BlowUp {
    const char* what;
    std::function<int(quenlite_population_request*)> fill;
    int code;        // quenlite_population's return (or the refusal while filling)
    int status;      // wavelength 0's status (the code again when negative)
    const char* says;  // a fragment of the result's message ("" for none)
    // Compared with the time measured in the child. Above the 5 seconds of run_limited's default
    // alarm it would have no effect, since the child is killed first.
    double seconds;  // the time it must take at most
};

}  // namespace

// Populations that once ran for minutes or took gigabytes: each gives its
// answer (a refusal, an out-of-reach status that says why, or a converged
// result) within its time, under 2 GiB.
TEST(population_bad_input_test, populations_that_blew_up_are_answered_quickly)
{
    // The size parameter 2 pi r / wavelength explains most out-of-reach rows. A radius of 0.1 at
    // 0.55 gives 1.14, but at 5.5e-7 it gives 1.1 million, and at 1e300 about 6e-301. Too large is
    // reported with "library computes", too small with "smallest size parameter".
    const int reach = QUENLITE_POPULATION_OUT_OF_REACH;
    // Two rows sit at the edge of their family. gamma(1, 0.49999) has the power -0.49997/0.49999 =
    // -0.99996 near radius 0, just integrable, and must converge. modified_gamma(1, 1e6, 1, 1)
    // goes as r^1e6 e^-r, which peaks at a radius of 1e6, or a size parameter of about 11 million
    // at 0.55.
    const BlowUp rows[] = {
        {"lognormal(0.1, 10) at 0.55, m 1.43+0.01i",
         population(QUENLITE_LOGNORMAL, {0.1, 10}, 0, kInf, 0.55, 1.43, 0.01), 1, reach, "library computes", 2},
        {"sigma_g 8", population(QUENLITE_LOGNORMAL, {0.1, 8}, 0, kInf, 0.55, 1.43, 0.01), 1, reach,
         "library computes", 2},
        {"a wavelength in metres with radii in um (5.5e-7)",
         population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 5.5e-7, 1.43, 0.01), 1, reach, "library computes", 2},
        {"wavelength 5.5e-9", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 5.5e-9, 1.43, 0.01), 1, reach,
         "library computes", 2},
        {"wavelength 1e-300", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 1e-300, 1.43, 0.01), 1, reach,
         "library computes", 2},
        {"wavelength 1e300", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 1e300, 1.43, 0.01), 1, reach,
         "smallest size parameter", 2},
        {"lognormal(1e-9, 1.5) at 0.55 um", population(QUENLITE_LOGNORMAL, {1e-9, 1.5}, 0, kInf, 0.55, 1.43, 0.01), 1,
         reach, "smallest size parameter", 2},
        {"an r_max below the smallest radius",
         population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, 1e-9, 0.55, 1.43, 0.01), 1, reach, "smallest size parameter",
         2},
        {"rtol 1e300", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 0.55, 1.43, 0.01,
                                  {{QUENLITE_OPTION_RTOL, 1e300}}),
         QUENLITE_ERROR_RTOL, QUENLITE_ERROR_RTOL, "", 1},
        {"rtol 10", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 0.55, 1.43, 0.01, {{QUENLITE_OPTION_RTOL, 10}}),
         QUENLITE_ERROR_RTOL, QUENLITE_ERROR_RTOL, "", 1},
        {"moments 20000", population(QUENLITE_LOGNORMAL, {0.1, 1.8}, 0, kInf, 0.55, 1.43, 0.01,
                                     {{QUENLITE_OPTION_MOMENTS, 20000}}),
         0, 0, "", 5},
        {"gamma(1, 0.49999)", population(QUENLITE_GAMMA, {1, 0.49999}, 0, kInf, 0.55, 1.43, 0.01), 0, 0, "", 5},
        {"modified_gamma(1, 1e6, 1, 1)",
         population(QUENLITE_MODIFIED_GAMMA, {1, 1e6, 1, 1}, 0, kInf, 0.55, 1.43, 0.01), 1, reach,
         "library computes", 2},
        {"an external mixture with an infinite fraction",
         [](quenlite_population_request* request) {
             // Written out because population adds a single component and this row needs two.
             quenlite_distribution* d = nullptr;
             quenlite_distribution_create(&d);
             const double p[2] = {0.1, 1.8}, w = 0.55, re = 1.43, im = 0.01;
             quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, p, 2, 0, kInf, 1);
             quenlite_population_set_wavelengths(request, 1, &w);
             quenlite_population_add_component(request, d, 1, &re, &im, 1);
             // The component before this one is good, so the code returned is that of the infinite
             // fraction alone.
             const int code = quenlite_population_add_component(request, d, 1, &re, &im, kInf);
             quenlite_distribution_destroy(d);
             return code;
         },
         QUENLITE_ERROR_FRACTION, QUENLITE_ERROR_FRACTION, "", 1},
        // Found by population_fuzzer: an index matched to the medium
        // scatters nothing backward, and a tolerance near 1 let the
        // wavelength pass as converged with an infinite lidar ratio.
        {"m = 1 at rtol 0.9", population(QUENLITE_LOGNORMAL, {0.05, 1.5}, 0, kInf, 0.55, 1.0, 0.0,
                                          {{QUENLITE_OPTION_RTOL, 0.9}}),
         1, QUENLITE_POPULATION_NOT_CONVERGED, "not finite", 1},
        // And a mixture by number whose mean cross sections are near the
        // smallest normal doubles: the albedo's error went through
        // c_ext^2 and overflowed.
        {"a mixture dominated by radii of 1e-305",
         [](quenlite_population_request* request) {
             // Written out because population gives a distribution a single mode and this one has
             // two.
             quenlite_distribution* d = nullptr;
             quenlite_distribution_create(&d);
             const double tiny[2] = {8.4939271288079076e-305, 12.2840499353268};
             const double gamma[4] = {1e-300, 0.0010227412533142795, 11.549468262639957, 4.699020333864909};
             const double w = 0.55, re = 1.00103, im = 8.05e-5;
             quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, tiny, 2, 0, kInf, 0.0010273511911813929);
             quenlite_distribution_add_mode(d, QUENLITE_MODIFIED_GAMMA, gamma, 4, 0, kInf, 0.0015399366708968207);
             quenlite_population_set_wavelengths(request, 1, &w);
             // The codes of add_mode are not kept. Had both modes been refused, the distribution
             // would be empty and this call would return QUENLITE_ERROR_EMPTY_RANGE, which fails
             // the row.
             const int code = quenlite_population_add_component(request, d, 1, &re, &im, 1);
             quenlite_distribution_destroy(d);
             return code;
         },
         0, 0, "", 2},
        // Amplifying spheres (allow_gain) extinguish less than nothing: the
        // albedo's error came out negative, divided by c_ext < 0.
        {"gain: m 1.5-0.1i", population(QUENLITE_LOGNORMAL, {0.05, 1.5}, 0, kInf, 0.55, 1.5, -0.1,
                                         {{QUENLITE_OPTION_ALLOW_GAIN, 1}, {QUENLITE_OPTION_RTOL, 1e-3}}),
         0, 0, "", 2},
    };
    for (const BlowUp& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome o{};
        std::string why;
        // If the child died, o is still all zeros and checking its fields would only add
        // misleading failures. The ASSERT ends the test, so the rows after a dead child are not
        // run.
        ASSERT_TRUE(run_limited(row.fill, &o, &why)) << why;
        EXPECT_EQ(o.code, row.code) << o.message;
        EXPECT_EQ(o.status, row.status) << o.message;
        // An empty says matches every message, because strstr finds "" at the start of any string.
        EXPECT_NE(std::strstr(o.message, row.says), nullptr) << "the message \"" << o.message << "\"";
        EXPECT_LE(o.seconds, row.seconds);
        EXPECT_TRUE(o.finite_and_physical);
        // Printed for rows that pass as well, so that a time creeping up towards its limit can be
        // seen before it fails.
        std::printf("%-48s %6.3f s  %s\n", row.what, o.seconds, o.message);
    }
}

// A budget smaller than the first panels of a broad population of large
// spheres: a regression row for the engine giving up before it had totals
// and then reading them (a null pointer; SIGSEGV in a release build, found
// by population_fuzzer). It is a wavelength that did not converge, with
// its message.
TEST(population_bad_input_test, a_budget_below_the_first_panels_is_not_converged)
{
    Outcome o{};
    std::string why;
    // Run in a child, so that a crash comes back as false with the signal's number in why and does
    // not end the test program. The radii from 0.625 to 40 at 0.55 are size parameters from about
    // 7 to 457, for which the row allows 1000 spheres. That budget is itself valid, unlike the 10
    // refused above.
    ASSERT_TRUE(run_limited(population(QUENLITE_LOGNORMAL, {5.0, 2.0}, 0.625, 40.0, 0.55, 1.33, 1e-8,
                                       {{QUENLITE_OPTION_MAX_SPHERES, 1000}}),
                            &o, &why))
        << why;
    // 1 and not a negative code: the request was valid and the computation ran, but its wavelength
    // did not succeed.
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.status, QUENLITE_POPULATION_NOT_CONVERGED);
    // Ties the status to this particular cause, since a wavelength can also fail to converge for
    // others, such as the value that is not finite in the table above.
    EXPECT_NE(std::strstr(o.message, "first panels"), nullptr) << o.message;
}
