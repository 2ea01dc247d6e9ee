// The layers of a coated particle from its radius.
#include "groups.h"

#include "elementary.h"

namespace quenlite {
namespace population {

int particle_layers(const Spheres& s, double r, double* x, double* m_re, double* m_im)
{
    double core = 0.0;
    if (s.build == Build::core_volume_fraction) {
        // f^(1/3) formed once per call would do; r f^(1/3) by the
        // elementary power keeps the core the same bits on every platform.
        core = s.build_value > 0.0 ? r * pow_d(s.build_value, 1.0 / 3.0) : 0.0;
    } else if (s.build == Build::shell_thickness) {
        core = r - s.build_value;
    }
    const double outer = s.wavenumber * r;
    if (!(core > 0.0)) {
        x[0] = outer;
        m_re[0] = s.shell_re;
        m_im[0] = s.shell_im;
        return 1;
    }
    x[0] = s.wavenumber * core;
    x[1] = outer;
    m_re[0] = s.core_re;
    m_im[0] = s.core_im;
    m_re[1] = s.shell_re;
    m_im[1] = s.shell_im;
    return 2;
}

}  // namespace population
}  // namespace quenlite
