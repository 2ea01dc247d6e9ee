// The exported request and result functions of quenlite_population.h,
// and quenlite_status_text for every code of the library. Each entry
// checks its arguments, runs in the library's defined floating-point
// environment and prints nothing.
#include "quenlite_population.h"

#include "fp_environment.h"
#include "request.h"
#include "status_codes.h"
#include "status_texts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using quenlite::DefinedFpEnvironment;
namespace pop = quenlite::population;

// The C handle for a request. Its components are held by raw pointer, so it is taken down through
// quenlite_population_request_destroy, which releases them before the structure itself.
struct quenlite_population_request {
    pop::Request request;
};

struct quenlite_population_result {
    pop::Result result;
};

// Declared in quenlite_population.h, defined by the distribution entries.
struct quenlite_distribution;
namespace quenlite {
namespace population {
// Gives the Distribution behind a C handle. The add function copies from it into the new component
// and does not keep the pointer.
const Distribution* distribution_of(const quenlite_distribution* d);
}  // namespace population
}  // namespace quenlite

namespace {

// Allocates with malloc and constructs in place, so running out of memory for the object comes
// back as a null pointer, which the entries turn into a status code, rather than as an exception
// crossing the C interface. What it returns must go to unmake, not to delete.
template <class T>
T* make()
{
    void* storage = std::malloc(sizeof(T));
    return storage ? new (storage) T() : nullptr;
}

// The counterpart of make: the destructor is called by hand because free would not run it, and it
// must come first, while the storage still exists. Null is accepted, which lets error paths
// release a component that was never allocated.
template <class T>
void unmake(T* p)
{
    if (p) {
        p->~T();
        std::free(p);
    }
}

// The limit is the largest finite double. Infinities exceed it, and a NaN fails because every
// ordered comparison with NaN is false.
bool is_finite(double v) { return std::fabs(v) <= 1.7976931348623157e308; }

// An integral double in [lo, hi].
bool integral_in(double v, double lo, double hi) { return v >= lo && v <= hi && v == std::floor(v); }

}  // namespace

namespace quenlite {
namespace population {

Component* make_component() { return make<Component>(); }

void release_component(Component* c) { unmake(c); }

// The list holds plain pointers, so emptying it alone would leak the components. Each is released
// first, then the stale pointers are dropped, after which the request can take new components.
void clear_components(Request& r)
{
    for (Component* c : r.components) {
        release_component(c);
    }
    r.components.clear();
}

}  // namespace population
}  // namespace quenlite

// The population's own codes are looked up first; a null answer there means the code is not one of
// them, and the lookup falls through to the batch library's texts.
extern "C" QUENLITE_BATCH_API const char* quenlite_status_text(int status)
{
    const char* text = pop::population_status_text(status);
    return text ? text : quenlite::batch::status_text(status);
}

extern "C" QUENLITE_BATCH_API int quenlite_population_request_create(quenlite_population_request** request)
{
    if (request == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    *request = make<quenlite_population_request>();
    return *request ? 0 : QUENLITE_ERROR_NO_MEMORY;
}

extern "C" QUENLITE_BATCH_API void quenlite_population_request_destroy(quenlite_population_request* request)
{
    if (request) {
        // The components must go while the list that names them is still alive; unmake then
        // destroys that list.
        pop::clear_components(request->request);
        unmake(request);
    }
}

extern "C" QUENLITE_BATCH_API int quenlite_population_set_wavelengths(quenlite_population_request* request,
                                                                      long count, const double* wavelength)
{
    if (request == nullptr || wavelength == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    // The count is checked before the array is read, and the whole array before anything is
    // stored, so a rejected call leaves the wavelengths set earlier in place.
    if (count < 1 || count > QUENLITE_MAX_WAVELENGTHS) {
        return QUENLITE_ERROR_WAVELENGTH;
    }
    for (long i = 0; i < count; ++i) {
        // Written as !(v > 0) rather than v <= 0 so that a NaN is rejected as well.
        if (!(wavelength[i] > 0.0) || !is_finite(wavelength[i])) {
            return QUENLITE_ERROR_WAVELENGTH;
        }
    }
    return request->request.wavelengths.assign(wavelength, std::size_t(count)) ? 0 : QUENLITE_ERROR_NO_MEMORY;
}

extern "C" QUENLITE_BATCH_API int quenlite_population_add_component(quenlite_population_request* request,
                                                                    const quenlite_distribution* distribution,
                                                                    long count, const double* m_re,
                                                                    const double* m_im, double number_fraction)
{
    const DefinedFpEnvironment defined_environment;
    if (request == nullptr || distribution == nullptr || m_re == nullptr || m_im == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    pop::Request& r = request->request;
    if (r.components.size() >= std::size_t(QUENLITE_MAX_COMPONENTS)) {
        return QUENLITE_ERROR_TOO_MANY_COMPONENTS;
    }
    // A single index serves every wavelength: library_error reads entry 0 when the array has one
    // element and entry w otherwise. The count is not compared with the wavelengths here, so
    // components and wavelengths can be set in either order.
    if (count < 1 || count > QUENLITE_MAX_WAVELENGTHS) {
        return QUENLITE_ERROR_INDEX_COUNT;
    }
    for (long i = 0; i < count; ++i) {
        if (!is_finite(m_re[i]) || !is_finite(m_im[i])) {
            return QUENLITE_ERROR_INDEX;
        }
    }
    // Each fraction is judged by itself, with no test of the sum over components. Zero is
    // accepted, and library_error skips such a component.
    if (!(number_fraction >= 0.0) || !is_finite(number_fraction)) {
        return QUENLITE_ERROR_FRACTION;
    }
    const pop::Distribution* d = pop::distribution_of(distribution);
    if (d->modes.empty()) {
        return QUENLITE_ERROR_EMPTY_RANGE;
    }
    // The short-circuit order matters: the component joins the list last, once its distribution
    // and indices are filled. If an earlier step fails, it is still owned here and is released
    // without the request having changed. After a successful push_back the list owns it.
    pop::Component* c = pop::make_component();
    if (c == nullptr || !pop::copy_distribution(*d, c->distribution) ||
        !c->m_re.assign(m_re, std::size_t(count)) || !c->m_im.assign(m_im, std::size_t(count)) ||
        !r.components.push_back(c)) {
        pop::release_component(c);
        return QUENLITE_ERROR_NO_MEMORY;
    }
    c->fraction = number_fraction;
    return 0;
}

extern "C" QUENLITE_BATCH_API int quenlite_population_add_coated_component(
    quenlite_population_request* request, const quenlite_distribution* distribution, int coating, double value,
    long count, const double* core_re, const double* core_im, const double* shell_re, const double* shell_im,
    double number_fraction)
{
    const DefinedFpEnvironment defined_environment;
    if (request == nullptr || core_re == nullptr || core_im == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    // A volume fraction lies in [0, 1], while a shell thickness has no upper limit except being
    // finite. In particle_layers a shell at least as thick as the radius leaves no core: radius
    // 0.1 with thickness 0.2 gives a core of -0.1, so one layer of shell material results. A NaN
    // fails both alternatives.
    if (!((coating == QUENLITE_CORE_VOLUME_FRACTION && value >= 0.0 && value <= 1.0) ||
          (coating == QUENLITE_SHELL_THICKNESS && value >= 0.0 && is_finite(value)))) {
        return QUENLITE_ERROR_COATING;
    }
    // The core arrays are read only when the count is in range. A bad count is not reported here
    // but falls through to the call below, which returns the status for it.
    if (count >= 1 && count <= QUENLITE_MAX_WAVELENGTHS) {
        for (long i = 0; i < count; ++i) {
            if (!is_finite(core_re[i]) || !is_finite(core_im[i])) {
                return QUENLITE_ERROR_INDEX;
            }
        }
    }
    // The coated component starts as a homogeneous one made of the shell material. That call also
    // checks the distribution, the shell arrays, the count and the fraction, so the shell index
    // ends up in m_re and m_im and the core index in arrays of its own.
    const int code = quenlite_population_add_component(request, distribution, count, shell_re, shell_im,
                                                       number_fraction);
    if (code != 0) {
        return code;
    }
    // The call above appended its component at the end, so the last entry is the one to complete.
    pop::Component* c = request->request.components[request->request.components.size() - 1];
    if (!c->core_re.assign(core_re, std::size_t(count)) || !c->core_im.assign(core_im, std::size_t(count))) {
        // Undoes the append: the component is released and its slot removed together, since a
        // pointer left in the list would be released a second time by clear_components.
        pop::release_component(c);
        request->request.components.resize(request->request.components.size() - 1);
        return QUENLITE_ERROR_NO_MEMORY;
    }
    // The coating is marked only once both core arrays are in place, because a nonzero value is
    // what makes library_error treat the component as coated.
    c->coating = coating;
    c->coating_value = value;
    return 0;
}

// Removes the components only; wavelengths, angles and options stay as set, so the request can be
// reused with another mixture.
extern "C" QUENLITE_BATCH_API int quenlite_population_clear_components(quenlite_population_request* request)
{
    if (request == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    pop::clear_components(request->request);
    return 0;
}

extern "C" QUENLITE_BATCH_API int quenlite_population_set_angles(quenlite_population_request* request, long count,
                                                                 const double* degrees)
{
    // A null array is allowed with a count of 0, which is how a caller asks for no angles.
    if (request == nullptr || (degrees == nullptr && count > 0)) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if (count < 0 || count > QUENLITE_MAX_ANGLES) {
        return QUENLITE_ERROR_ANGLE;
    }
    for (long i = 0; i < count; ++i) {
        if (!(degrees[i] >= 0.0 && degrees[i] <= 180.0)) {
            return QUENLITE_ERROR_ANGLE;
        }
    }
    return request->request.angles.assign(degrees, std::size_t(count)) ? 0 : QUENLITE_ERROR_NO_MEMORY;
}

// Every option arrives as a double, flags and counts included. Each case tests its value before
// storing it, so a refused value leaves the former setting in force.
extern "C" QUENLITE_BATCH_API int quenlite_population_set(quenlite_population_request* request, int option,
                                                          double value)
{
    if (request == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    pop::Request& r = request->request;
    switch (option) {
    case QUENLITE_OPTION_MEDIUM:
        if (!(value > 0.0) || !is_finite(value)) {
            return QUENLITE_ERROR_MEDIUM;
        }
        r.medium = value;
        return 0;
    case QUENLITE_OPTION_RTOL:
        if (!(value >= 1e-6 && value < 1.0)) {
            return QUENLITE_ERROR_RTOL;
        }
        r.rtol = value;
        return 0;
    case QUENLITE_OPTION_RTOL_BACK:
        // Zero is accepted as a separate setting outside the range of tolerances. Its relation to
        // rtol is checked in quenlite_population instead, so the two options can be set in any
        // order.
        if (!(value == 0.0 || (value >= 1e-6 && value <= 1.0))) {
            return QUENLITE_ERROR_RTOL_BACK;
        }
        r.rtol_back = value;
        return 0;
    case QUENLITE_OPTION_MOMENTS:
        if (!integral_in(value, 0.0, QUENLITE_MAX_MOMENTS)) {
            return QUENLITE_ERROR_MOMENTS;
        }
        r.moments = long(value);
        return 0;
    case QUENLITE_OPTION_EXPANSION:
        if (value != 0.0 && value != 1.0) {
            return QUENLITE_ERROR_EXPANSION;
        }
        r.expansion = value == 1.0;
        return 0;
    case QUENLITE_OPTION_THREADS:
        // The upper limit is the largest 32-bit int. The range test must precede the cast, since
        // converting a double that does not fit an int is undefined.
        if (!integral_in(value, 0.0, 2147483647.0)) {
            return QUENLITE_ERROR_THREADS;
        }
        r.threads = int(value);
        return 0;
    case QUENLITE_OPTION_MAX_SPHERES:
        // Both limits fit a 32-bit long, so the cast below holds on platforms where long is that
        // narrow.
        if (!integral_in(value, 1000.0, 1e8)) {
            return QUENLITE_ERROR_MAX_SPHERES;
        }
        r.max_spheres = long(value);
        return 0;
    case QUENLITE_OPTION_ALLOW_GAIN:
        if (value != 0.0 && value != 1.0) {
            return QUENLITE_ERROR_OPTION;
        }
        r.allow_gain = value == 1.0;
        return 0;
    default:
        return QUENLITE_ERROR_OPTION;
    }
}

extern "C" QUENLITE_BATCH_API int quenlite_population_result_create(quenlite_population_result** result)
{
    if (result == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    *result = make<quenlite_population_result>();
    return *result ? 0 : QUENLITE_ERROR_NO_MEMORY;
}

extern "C" QUENLITE_BATCH_API void quenlite_population_result_destroy(quenlite_population_result* result)
{
    unmake(result);
}

extern "C" QUENLITE_BATCH_API int quenlite_population(const quenlite_population_request* request,
                                                      quenlite_population_result* result)
{
    if (request == nullptr || result == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const DefinedFpEnvironment defined_environment;
    const pop::Request& r = request->request;
    // The two tolerances are compared here, when both are final. With rtol = 1e-3, an rtol_back of
    // 1e-4 is refused, while 1e-2 or 0 passes. The result is cleared before returning so that
    // values of an earlier run are not taken for this one's.
    if (r.rtol_back != 0.0 && r.rtol_back < r.rtol) {
        pop::clear_result(result->result);
        return QUENLITE_ERROR_RTOL_BACK;
    }
    return pop::compute(r, result->result);
}

extern "C" QUENLITE_BATCH_API long quenlite_population_result_wavelengths(const quenlite_population_result* result)
{
    return result ? result->result.wavelengths : 0;
}

// Gives the number of values per wavelength, not the length of the whole array. Quantities are
// numbered from 1, and 0 is returned for a number out of range as well as for a quantity the
// result does not hold.
extern "C" QUENLITE_BATCH_API long quenlite_population_result_size(const quenlite_population_result* result,
                                                                   int quantity)
{
    if (result == nullptr || quantity < 1 || quantity >= pop::kQuantityCount) {
        return 0;
    }
    return result->result.size[quantity];
}

// Copies into arrays the caller supplies, each with room for size times wavelengths doubles.
// Either pointer may be null to skip that half.
extern "C" QUENLITE_BATCH_API int quenlite_population_result_get(const quenlite_population_result* result,
                                                                 int quantity, double* values, double* errors)
{
    if (result == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const pop::Result& r = result->result;
    if (r.wavelengths == 0) {
        return QUENLITE_ERROR_RESULT_EMPTY;
    }
    if (quantity < 1 || quantity >= pop::kQuantityCount || r.size[quantity] == 0) {
        return QUENLITE_ERROR_QUANTITY;
    }
    // For example, a quantity of size 181 at 3 wavelengths takes 543 doubles in each array.
    const std::size_t count = std::size_t(r.size[quantity] * r.wavelengths);
    if (values) {
        std::memcpy(values, r.values[quantity].data(), count * sizeof(double));
    }
    if (errors) {
        std::memcpy(errors, r.errors[quantity].data(), count * sizeof(double));
    }
    return 0;
}

// The one return value carries either an argument error of this call or the status stored for the
// wavelength, whose index starts at 0.
extern "C" QUENLITE_BATCH_API int quenlite_population_result_status(const quenlite_population_result* result,
                                                                    long wavelength)
{
    if (result == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    if (result->result.wavelengths == 0) {
        return QUENLITE_ERROR_RESULT_EMPTY;
    }
    if (wavelength < 0 || wavelength >= result->result.wavelengths) {
        return QUENLITE_ERROR_WAVELENGTH_INDEX;
    }
    return result->result.status[std::size_t(wavelength)];
}

extern "C" QUENLITE_BATCH_API const char* quenlite_population_result_message(const quenlite_population_result* result)
{
    return result ? result->result.message : "";
}

// Turns a cross section per particle into a coefficient by multiplying with the concentration and
// a unit factor, such as the one from quenlite_bulk_scale. The errors take the same factor, so
// relative errors are unchanged up to rounding.
extern "C" QUENLITE_BATCH_API int quenlite_population_bulk(const quenlite_population_result* result, int quantity,
                                                           double number_concentration, double scale,
                                                           double* values, double* errors)
{
    if (result == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    const pop::Result& r = result->result;
    if (r.wavelengths == 0) {
        return QUENLITE_ERROR_RESULT_EMPTY;
    }
    // Only these four are accepted; the loop below reads one value per wavelength, at index w.
    if (quantity != QUENLITE_C_EXT && quantity != QUENLITE_C_SCA && quantity != QUENLITE_C_ABS &&
        quantity != QUENLITE_C_BACK) {
        return QUENLITE_ERROR_QUANTITY;
    }
    // A concentration of zero is valid and yields zeros, whereas the scale must be positive.
    if (!(number_concentration >= 0.0) || !is_finite(number_concentration) || !(scale > 0.0) || !is_finite(scale)) {
        return QUENLITE_ERROR_CONCENTRATION;
    }
    const DefinedFpEnvironment defined_environment;
    const double factor = number_concentration * scale;
    for (long w = 0; w < r.wavelengths; ++w) {
        if (values) {
            values[w] = factor * r.values[quantity][std::size_t(w)];
        }
        if (errors) {
            errors[w] = factor * r.errors[quantity][std::size_t(w)];
        }
    }
    return 0;
}

namespace {

// A unit's size in metres to the power `power`, by name; 0 for a name not known.
double unit_in_metres(const char* name, const char* const* names, const double* metres, int count)
{
    // The match is exact and case-sensitive, which matters for names like "Mm-1".
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(name, names[i]) == 0) {
            return metres[i];
        }
    }
    return 0.0;
}

}  // namespace

extern "C" QUENLITE_BATCH_API int quenlite_bulk_scale(const char* length_unit, const char* concentration_unit,
                                                      const char* coefficient_unit, double* scale)
{
    if (length_unit == nullptr || concentration_unit == nullptr || coefficient_unit == nullptr || scale == nullptr) {
        return QUENLITE_ERROR_NULL_POINTER;
    }
    static const char* const lengths[] = {"nm", "um", "mm", "cm", "m"};
    static const double length_m[] = {1e-9, 1e-6, 1e-3, 1e-2, 1.0};
    // Per unit volume: the volume's size in cubic metres.
    static const char* const concentrations[] = {"m-3", "cm-3", "L-1", "um-3"};
    // In the order of the names above: a cubic centimetre is 1e-6 cubic metres, a litre 1e-3. A
    // new unit needs an entry at the same position in both arrays and a larger count in the lookup
    // below.
    static const double volume_m3[] = {1.0, 1e-6, 1e-3, 1e-18};
    // Per unit length: the length's size in metres.
    static const char* const coefficients[] = {"m-1", "km-1", "Mm-1", "cm-1"};
    static const double coefficient_m[] = {1.0, 1e3, 1e6, 1e-2};
    const double length = unit_in_metres(length_unit, lengths, length_m, 5);
    const double volume = unit_in_metres(concentration_unit, concentrations, volume_m3, 4);
    const double per = unit_in_metres(coefficient_unit, coefficients, coefficient_m, 4);
    // Zero can stand for an unknown name because no table entry is zero. On this path the caller's
    // scale is left unwritten.
    if (length == 0.0 || volume == 0.0 || per == 0.0) {
        return QUENLITE_ERROR_UNIT;
    }
    // For "um", "cm-3" and "Mm-1" the formula gives 1e-6 * 1e-6 / 1e-6 * 1e6 = 1, so such values
    // need no conversion; "nm" with "cm-3" and "km-1" gives 1e-18 / 1e-6 * 1e3 = 1e-9.
    const DefinedFpEnvironment defined_environment;
    // N [1/volume] * c [length^2] in 1/m, then in the coefficient's unit.
    *scale = length * length / volume * per;
    return 0;
}
