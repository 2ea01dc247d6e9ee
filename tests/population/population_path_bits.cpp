// Prints the bits of every value and error of a few populations, for
// paths_agree.cmake to compare between runs on different code paths
// (QUENLITE_PATH): homogeneous spheres with the phase matrix, moments and
// the expansion, and coated particles of both kinds, one of them mixing
// particles that are all shell with core-shell ones, so that the layered
// lanes group nodes differently on each path.
#include "quenlite_population.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Case {
    const char* name;
    int coating;  // 0 for homogeneous spheres
    double coating_value;
    double r_median, sigma_g;
    double core_re, core_im, m_re, m_im;
};

int print_case(const Case& c)
{
    const double p[2] = {c.r_median, c.sigma_g}, wavelength = 0.55, angles[4] = {0.0, 45.0, 170.0, 180.0};
    quenlite_distribution* d = nullptr;
    quenlite_population_request* request = nullptr;
    quenlite_population_result* result = nullptr;
    int failed = quenlite_distribution_create(&d) != 0 || quenlite_population_request_create(&request) != 0 ||
                 quenlite_population_result_create(&result) != 0;
    failed = failed || quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, p, 2, c.r_median / 30.0,
                                                      c.r_median * 30.0, 1.0) != 0;
    failed = failed || quenlite_population_set_wavelengths(request, 1, &wavelength) != 0;
    failed = failed || (c.coating == 0 ? quenlite_population_add_component(request, d, 1, &c.m_re, &c.m_im, 1.0)
                                       : quenlite_population_add_coated_component(request, d, c.coating,
                                                                                  c.coating_value, 1, &c.core_re,
                                                                                  &c.core_im, &c.m_re, &c.m_im, 1.0)) != 0;
    failed = failed || quenlite_population_set_angles(request, 4, angles) != 0;
    failed = failed || quenlite_population_set(request, QUENLITE_OPTION_RTOL, 1e-3) != 0;
    failed = failed || quenlite_population_set(request, QUENLITE_OPTION_MOMENTS, 12) != 0;
    failed = failed || quenlite_population_set(request, QUENLITE_OPTION_EXPANSION, 1) != 0;
    failed = failed || quenlite_population(request, result) != 0;
    if (failed) {
        std::printf("%s: not computed: %s\n", c.name, result ? quenlite_population_result_message(result) : "");
    } else {
        for (int q = QUENLITE_C_EXT; q <= QUENLITE_LIBRARY_ERROR; ++q) {
            const long size = quenlite_population_result_size(result, q);
            std::vector<double> v(std::size_t(size > 0 ? size : 0)), e(v.size());
            if (size == 0 || quenlite_population_result_get(result, q, v.data(), e.data()) != 0) {
                continue;
            }
            std::printf("%s %d:", c.name, q);
            for (long i = 0; i < size; ++i) {
                std::printf(" %a %a", v[std::size_t(i)], e[std::size_t(i)]);
            }
            std::printf("\n");
        }
    }
    quenlite_population_result_destroy(result);
    quenlite_population_request_destroy(request);
    quenlite_distribution_destroy(d);
    return failed;
}

}  // namespace

int main()
{
    const Case cases[] = {
        {"homogeneous", 0, 0.0, 0.3, 1.6, 0.0, 0.0, 1.5, 0.01},
        {"core_fraction", QUENLITE_CORE_VOLUME_FRACTION, 0.3, 0.2, 1.7, 1.75, 0.6, 1.5, 0.0},
        {"shell_thickness", QUENLITE_SHELL_THICKNESS, 0.05, 0.08, 1.8, 1.75, 0.6, 1.45, 1e-4},
    };
    int failed = 0;
    for (const Case& c : cases) {
        failed |= print_case(c);
    }
    std::fprintf(stderr, "code path %s\n", quenlite_code_path());
    return failed;
}
