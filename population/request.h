// The population engine's request and result, as the exported functions
// of quenlite_population.h fill and read them.
#ifndef QUENLITE_POPULATION_REQUEST_H
#define QUENLITE_POPULATION_REQUEST_H

#include "buffer.h"
#include "distribution.h"

namespace quenlite {
namespace population {

// A distribution with its refractive index per wavelength (one value for
// all, or one each) and its share of the particles.
struct Component {
    Distribution distribution;
    Buffer<double> m_re;  // the shell's index for a coated particle
    Buffer<double> m_im;
    double fraction = 0;
    int coating = 0;       // 0 homogeneous, or QUENLITE_CORE_VOLUME_FRACTION, QUENLITE_SHELL_THICKNESS
    double coating_value = 0;
    Buffer<double> core_re;
    Buffer<double> core_im;
};

struct Request {
    Buffer<double> wavelengths;
    Buffer<Component*> components;  // owned, each made by make_component
    Buffer<double> angles;          // degrees
    double medium = 1.0;
    double rtol = 1e-4;
    double rtol_back = 0.0;         // 0: max(rtol, 1e-3)
    long moments = 0;
    bool expansion = false;
    int threads = 0;
    long max_spheres = 4000000;
    bool allow_gain = false;
};

// A new component, or null when storage cannot be had; released by
// release_component.
Component* make_component();
void release_component(Component* c);
// Releases the request's components.
void clear_components(Request& r);

// The quantities of a result, indexed by their QUENLITE_ numbers.
constexpr int kQuantityCount = 26;

struct Result {
    long wavelengths = 0;
    // Per quantity (index = its number), values and errors, wavelength-major.
    Buffer<double> values[kQuantityCount];
    Buffer<double> errors[kQuantityCount];
    long size[kQuantityCount] = {};
    Buffer<int> status;
    char message[768] = {};
};

// Empties a result, keeping its storage.
void clear_result(Result& r);

// Computes the request into the result; returns what quenlite_population
// returns.
int compute(const Request& request, Result& result);

}  // namespace population
}  // namespace quenlite

#endif
