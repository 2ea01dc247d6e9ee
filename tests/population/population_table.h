// The rows of population_reference.txt (make_population_reference.py) and
// the requests they describe, built through the public C API.
#ifndef QUENLITE_TESTS_POPULATION_TABLE_H
#define QUENLITE_TESTS_POPULATION_TABLE_H

#include "quenlite_population.h"

#include <string>
#include <vector>

namespace population_table {

// One mode of a component: a family with its parameters and truncation,
// a sampled density or a sizer's bins.
struct ModeSpec {
    enum Kind { family, samples, bins } kind = family;
    int family_code = 0;
    std::vector<double> parameters;
    double r_min = 0, r_max = 0, weight = 1;
    std::vector<double> sizes, values;  // samples: radii and dN/dr; bins: sizes and values
    int layout = 0, size_kind = 0, value_kind = 0;
};

struct ComponentSpec {
    double fraction = 1, m_re = 1, m_im = 0;
    std::vector<ModeSpec> modes;
};

// A reference value: quantity (QUENLITE_C_EXT ...), index within it, the
// value and its own uncertainty.
struct Reference {
    int quantity;
    long index;
    double value, uncertainty;
};

struct Row {
    std::string name;
    double wavelength = 0, medium = 1, rtol = 1e-4, rtol_back = 0;
    long moments = 0;
    int expansion = 0;
    std::vector<double> angles;
    double spheres_bound = 0;
    std::vector<ComponentSpec> components;
    std::vector<Reference> references;
};

// The quantity's name as the table writes it ("c_ext", "F11", "alpha2"...)
// and its code, 0 when unknown.
int quantity_code(const std::string& name);
const char* quantity_name(int code);

// The table's rows; an empty vector and a message when it cannot be read.
std::vector<Row> read_table(const char* path, std::string* error);

// Owns the objects of one request.
struct Built {
    quenlite_population_request* request = nullptr;
    std::vector<quenlite_distribution*> distributions;
    int status = 0;  // the first refusal while building, 0 when none
    Built() = default;
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    ~Built();
};

// Builds row's request with threads (QUENLITE_OPTION_THREADS).
void build(const Row& row, int threads, Built& out);

}  // namespace population_table

#endif
