// The two groups of quantities a population integrates: the cross
// sections and asymmetry from the library's efficiencies, and the angular
// quantities (the phase matrix at given angles, its moments and expansion
// coefficients) from the spheres' amplitude functions. The second costs
// far more per sphere, so it has its own panels, refined only as far as
// its own quantities need.
#ifndef QUENLITE_POPULATION_GROUPS_H
#define QUENLITE_POPULATION_GROUPS_H

#include "angular_projection.h"
#include "projection_tables.h"
#include "buffer.h"
#include "distribution.h"
#include "integration.h"
#include "limits_and_paths.h"

#include <cstddef>

namespace quenlite {
namespace population {

// How a particle of radius r is made: a homogeneous sphere, or a core
// and a shell (the core's radius r f^(1/3) for a core volume fraction f,
// or r - t for a shell thickness t; a particle no thicker than its shell
// is all shell).
enum class Build { homogeneous, core_volume_fraction, shell_thickness };

// What every group's evaluator needs about the spheres.
struct Spheres {
    const Distribution* distribution;
    double wavenumber;  // k = 2 pi medium / wavelength (1/unit)
    float m_re;         // relative index (the shell's for a coated particle), as the library takes it
    float m_im;
    int threads;        // the request's: 0 every CPU
    CodePath path;
    Build build = Build::homogeneous;
    double build_value = 0.0;  // f or t
    double shell_re = 0.0;     // a coated particle's relative indices, in double
    double shell_im = 0.0;
    double core_re = 0.0;
    double core_im = 0.0;
};

// The layers of a coated particle of radius r: its core's and its own
// size parameters and the relative indices, innermost first; returns the
// number of layers (1 when the core vanishes).
int particle_layers(const Spheres& s, double r, double* x, double* m_re, double* m_im);

// The efficiency group's quantities: per-particle integrals of pi r^2
// times qext, qsca, qext - qsca, qback and qsca g.
enum EfficiencyQuantity { kExt, kSca, kAbs, kBack, kGsca, kEfficiencyQuantities };

// The absolute floor of c_abs's tolerance, relative to c_ext: the
// resolution of the difference of two single-precision efficiencies.
constexpr double kAbsorptionFloor = 1e-6;

struct EfficiencyGroup {
    Spheres spheres;
    double rtol;
    double rtol_sca;   // the scattering cross section's, tighter when it normalises the phase matrix
    double rtol_back;
    bool lossless;
    // Node storage, reused from round to round: the library's float
    // results, and the efficiencies in double from either series.
    Buffer<double> t, density, radius;
    Buffer<float> x, m_re, m_im, qext, qsca, qback, g;
    Buffer<double> ext, sca, back, asym;
    Buffer<int> status;
    // The reason for a failure, for the result's message.
    char* message;
    std::size_t message_size;
};

// The group description for g (context: g itself).
Group efficiency_group(EfficiencyGroup& g);

// Gauss-Legendre rules of increasing order, each exact for the phase
// matrix's projections of spheres of up to most_terms[i] terms: a sphere
// is summed with the smallest that is exact for it, so that small spheres
// in a population of large ones are not summed at the large ones' cosines.
struct RuleLadder {
    const HalfRule* rules;   // each rule's mu holds its half, then the requested angles' cosines
    const long* most_terms;
    const ProjectionTable* tables;  // each rule's, or null: projections by recurrence
    long count;
};

// The angular group's quantities: for each requested angle, s11, s12, s33
// and s34 (the products of the amplitudes over k^2, per particle), then
// the projections of project_products (sequences * moments of them).
struct AngularGroup {
    Spheres spheres;
    double rtol;
    double rtol_back;  // the phase matrix's at 180 degrees, where F11 is c_back's own integrand
    // The cosines the amplitudes are summed at: rule.mu holds the rule's
    // half (rule.half cosines, with their weights and sin^2) and then the
    // requested angles' cosines (angles more).
    HalfRule rule;
    const ProjectionTable* table = nullptr;  // the shared rule's, or null: projections by recurrence
    const RuleLadder* ladder = nullptr;  // when set, the rules by series length (rule is then the largest)
    long angles;
    // The scattering cross section the phase matrix at the angles is
    // normalised by when there are no moments (with moments, the group's
    // own zeroth moment), and its estimated error.
    double scattering;
    double scattering_error;
    long moments;       // projections per sequence (0: none)
    bool expansion;
    long capacity;      // the largest series length in the range
    int* status;        // shared failure status of one evaluation
    char* message;
    std::size_t message_size;
};

Group angular_group(AngularGroup& g);

// Quantities of the angular group.
inline int angular_quantities(const AngularGroup& g)
{
    return int(4 * g.angles + (g.moments ? g.moments * (g.expansion ? kExpansionSequences : 1) : 0));
}

}  // namespace population
}  // namespace quenlite

#endif
