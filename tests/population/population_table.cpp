/*
 * Parses a line-oriented text table into Row values and turns one Row into a request made through
 * the C API. read_table dispatches on the first word of a line and fills a row in progress, which
 * an "end" line appends to the result. Component lines open a component, and the mode, samples and
 * bins lines after them attach to the latest one, so line order matters. build then walks the same
 * nesting, creating one distribution per component. The Built object collects the handles and the
 * first nonzero status, and its destructor releases them.
 */
#include "population_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace population_table {

namespace {

struct Named {
    const char* name;
    int code;
};

// Searched in both directions, by name when a value line is parsed and by code when a name is
// wanted, so names and codes must each stay unique.
const Named kQuantities[] = {
    {"c_ext", QUENLITE_C_EXT},   {"c_sca", QUENLITE_C_SCA},   {"c_abs", QUENLITE_C_ABS},
    {"c_back", QUENLITE_C_BACK}, {"ssa", QUENLITE_SSA},       {"g", QUENLITE_G},
    {"lidar_ratio", QUENLITE_LIDAR_RATIO},                    {"F11", QUENLITE_F11},
    {"F12", QUENLITE_F12},       {"F33", QUENLITE_F33},       {"F34", QUENLITE_F34},
    {"moments", QUENLITE_MOMENTS}, {"alpha1", QUENLITE_ALPHA1}, {"alpha2", QUENLITE_ALPHA2},
    {"alpha3", QUENLITE_ALPHA3}, {"alpha4", QUENLITE_ALPHA4}, {"beta1", QUENLITE_BETA1},
    {"beta2", QUENLITE_BETA2},
};

const Named kFamilies[] = {
    {"lognormal", QUENLITE_LOGNORMAL},
    {"gamma", QUENLITE_GAMMA},
    {"modified_gamma", QUENLITE_MODIFIED_GAMMA},
    {"power_law", QUENLITE_POWER_LAW},
};

// Tells read_table how many numbers precede r_min on a mode line. Any code other than the two
// tested gives 2, so the caller rules out an unknown family first.
int parameter_count(int family)
{
    return family == QUENLITE_MODIFIED_GAMMA ? 4 : family == QUENLITE_POWER_LAW ? 1 : 2;
}

// One number, "inf" included (which operator>> does not read).
bool read_number(std::istringstream& in, double& v)
{
    std::string token;
    if (!(in >> token)) {
        return false;
    }
    char* end = nullptr;
    v = std::strtod(token.c_str(), &end);
    // strtod stops at the first character it cannot use. For "1.5x" it leaves end at the x, and
    // the token is refused although v already holds 1.5.
    if (*end != '\0') {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

bool read_numbers(std::istringstream& in, std::size_t count, std::vector<double>& out)
{
    // Sized before reading, so after a failure the vector still has count elements, the unread
    // ones not filled from the line.
    out.resize(count);
    for (double& v : out) {
        if (!read_number(in, v)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// read_table takes the 0 for an unknown name as a refusal, so no entry of kQuantities may have
// code 0.
int quantity_code(const std::string& name)
{
    for (const Named& q : kQuantities) {
        if (name == q.name) {
            return q.code;
        }
    }
    return 0;
}

const char* quantity_name(int code)
{
    for (const Named& q : kQuantities) {
        if (q.code == code) {
            return q.name;
        }
    }
    return "?";
}

std::vector<Row> read_table(const char* path, std::string* error)
{
    std::vector<Row> rows;
    std::ifstream file(path);
    if (!file) {
        *error = std::string("cannot open ") + path;
        return {};
    }
    std::string line;
    long number = 0;
    // Lives outside the loop because one row spans many lines; a "row" line resets it to the
    // defaults.
    Row row;
    // Captures by reference, so the message carries the line number and text current at the time
    // of the call. The empty vector it returns drops the rows already read.
    auto fail = [&](const char* what) {
        *error = std::string(path) + ":" + std::to_string(number) + ": " + what + ": " + line;
        return std::vector<Row>{};
    };
    while (std::getline(file, line)) {
        ++number;
        // A comment needs its # in the first column. A line of blanks alone is not empty: its key
        // stays "" and it ends as an unknown line.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "row") {
            row = Row{};
            in >> row.name;
        } else if (key == "wavelength") {
            read_number(in, row.wavelength);
        } else if (key == "medium") {
            read_number(in, row.medium);
        } else if (key == "rtol") {
            read_number(in, row.rtol);
        } else if (key == "rtol_back") {
            read_number(in, row.rtol_back);
        } else if (key == "moments") {
            in >> row.moments;
        } else if (key == "expansion") {
            in >> row.expansion;
        } else if (key == "angles") {
            double a;
            while (read_number(in, a)) {
                row.angles.push_back(a);
            }
            // The loop ends only when a read fails, normally at the end of the line, so the flags
            // are reset before the check after the branches.
            in.clear();
        } else if (key == "spheres_bound") {
            read_number(in, row.spheres_bound);
        } else if (key == "component") {
            ComponentSpec c;
            read_number(in, c.fraction) && read_number(in, c.m_re) && read_number(in, c.m_im);
            row.components.push_back(c);
        } else if (key == "mode" || key == "samples" || key == "bins") {
            // The mode is appended to components.back() below, which is undefined on an empty
            // vector.
            if (row.components.empty()) {
                return fail("a mode before any component");
            }
            ModeSpec m;
            if (key == "mode") {
                std::string family;
                in >> family;
                for (const Named& f : kFamilies) {
                    if (family == f.name) {
                        m.family_code = f.code;
                    }
                }
                // The family must be known before its parameters can be counted. For "mode
                // lognormal 0.1 1.5 0.01 10 1" two parameters are read, then r_min 0.01, r_max 10
                // and weight 1.
                if (m.family_code == 0 ||
                    !read_numbers(in, std::size_t(parameter_count(m.family_code)), m.parameters) ||
                    !read_number(in, m.r_min) || !read_number(in, m.r_max) || !read_number(in, m.weight)) {
                    return fail("a mode that cannot be read");
                }
            } else if (key == "samples") {
                long count = 0;
                m.kind = ModeSpec::samples;
                // The count is checked before its conversion to size_t, where a negative one would
                // become a huge size. "samples 1 3" is followed by three sizes and then three
                // values.
                if (!read_number(in, m.weight) || !(in >> count) || count < 2 || !read_numbers(in, std::size_t(count), m.sizes) ||
                    !read_numbers(in, std::size_t(count), m.values)) {
                    return fail("samples that cannot be read");
                }
            } else {
                long bins = 0;
                m.kind = ModeSpec::bins;
                // Edges outnumber bins by one: with 3 bins, the edge layout reads 4 sizes and any
                // other layout 3, and both then read 3 values.
                if (!read_number(in, m.weight) || !(in >> m.layout >> m.size_kind >> m.value_kind >> bins) || bins < 1 ||
                    !read_numbers(in, std::size_t(m.layout == QUENLITE_BIN_EDGES ? bins + 1 : bins), m.sizes) ||
                    !read_numbers(in, std::size_t(bins), m.values)) {
                    return fail("bins that cannot be read");
                }
            }
            row.components.back().modes.push_back(m);
        } else if (key == "value") {
            std::string name;
            Reference r{};
            const bool read = (in >> name >> r.index) && read_number(in, r.value) && read_number(in, r.uncertainty);
            r.quantity = quantity_code(name);
            if (!read || r.quantity == 0) {
                return fail("a value that cannot be read");
            }
            row.references.push_back(r);
        } else if (key == "end") {
            rows.push_back(row);
        } else {
            return fail("an unknown line");
        }
        if (in.fail() && !in.eof()) {
            return fail("a line that cannot be read");
        }
    }
    if (rows.empty()) {
        *error = std::string(path) + " holds no row";
    }
    return rows;
}

Built::~Built()
{
    // The request goes before the distributions that were added to it.
    quenlite_population_request_destroy(request);
    for (quenlite_distribution* d : distributions) {
        quenlite_distribution_destroy(d);
    }
}

// Expects a fresh Built: a second call on the same one would overwrite the request handle without
// destroying it and keep the earlier status.
void build(const Row& row, int threads, Built& out)
{
    // Only the first nonzero status is kept; later calls still run but cannot replace it.
    auto keep = [&](int status) {
        if (out.status == 0) {
            out.status = status;
        }
    };
    keep(quenlite_population_request_create(&out.request));
    if (out.status != 0) {
        return;
    }
    for (const ComponentSpec& c : row.components) {
        quenlite_distribution* d = nullptr;
        keep(quenlite_distribution_create(&d));
        // Tests the handle and not out.status, which may still hold a refusal from an earlier
        // component.
        if (d == nullptr) {
            return;
        }
        // Recorded before any mode is added, so the destructor releases it even if a later call is
        // refused.
        out.distributions.push_back(d);
        for (const ModeSpec& m : c.modes) {
            switch (m.kind) {
            case ModeSpec::family:
                keep(quenlite_distribution_add_mode(d, m.family_code, m.parameters.data(),
                                                    int(m.parameters.size()), m.r_min, m.r_max, m.weight));
                break;
            case ModeSpec::samples:
                keep(quenlite_distribution_add_samples(d, long(m.sizes.size()), m.sizes.data(), m.values.data(),
                                                       m.weight));
                break;
            case ModeSpec::bins:
                // The bin count comes from values, since sizes has one more element when it holds
                // edges.
                keep(quenlite_distribution_add_bins(d, long(m.values.size()), m.sizes.data(), m.layout,
                                                    m.size_kind, m.values.data(), m.value_kind, m.weight));
                break;
            }
        }
        // The index is passed as arrays of one element, matching the single wavelength set below.
        keep(quenlite_population_add_component(out.request, d, 1, &c.m_re, &c.m_im, c.fraction));
    }
    keep(quenlite_population_set_wavelengths(out.request, 1, &row.wavelength));
    keep(quenlite_population_set_angles(out.request, long(row.angles.size()), row.angles.data()));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_MEDIUM, row.medium));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_RTOL, row.rtol));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_RTOL_BACK, row.rtol_back));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_MOMENTS, double(row.moments)));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_EXPANSION, double(row.expansion)));
    keep(quenlite_population_set(out.request, QUENLITE_OPTION_THREADS, double(threads)));
}

}  // namespace population_table
