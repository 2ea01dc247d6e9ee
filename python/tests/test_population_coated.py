"""Populations of coated particles: limits where the coating vanishes, and
a coated-soot lognormal against a dense integration of coated spheres."""
import math

import numpy as np
import pytest

import quenlite

# The homogeneous spheres are the library's single precision, the coated
# ones its double-precision layered series.
PRECISIONS_APART = 5e-6
SOOT, SULFATE = 1.95 + 0.79j, 1.43 + 1e-8j


def agree(a, b, field):
    value_a, value_b = getattr(a, field), getattr(b, field)
    allowed = getattr(a.error, field) + getattr(b.error, field) + PRECISIONS_APART * abs(value_b)
    assert abs(value_a - value_b) <= allowed, field


@pytest.mark.parametrize("coating,homogeneous", [
    (dict(core_volume_fraction=0.3), None),       # the core has the shell's index
    (dict(core_volume_fraction=0.0), "shell"),    # no core
    (dict(shell_thickness=0.0), "core"),          # no shell
    (dict(shell_thickness=50.0), "shell"),        # every particle all shell
])
def test_a_vanishing_coating_gives_the_homogeneous_population(coating, homogeneous):
    d = quenlite.lognormal(0.1, 1.6)
    m_core = SULFATE if homogeneous is None else SOOT
    coated = quenlite.coated_population(d, 0.55, m_core, SULFATE, angles=[0.0, 90.0, 180.0], **coating)
    m = SOOT if homogeneous == "core" else SULFATE
    plain = quenlite.population(d, 0.55, m, angles=[0.0, 90.0, 180.0])
    for field in ("c_ext", "c_sca", "c_abs", "g", "c_back"):
        agree(coated, plain, field)
    np.testing.assert_allclose(coated.F11, plain.F11, atol=(coated.error.F11 + plain.error.F11).max())
    assert coated.m == SULFATE and coated.m_core == m_core and coated.library_error == 0.0


@pytest.mark.parametrize("coating,text", [
    (dict(core_volume_fraction=0.2), "core volume fraction 0.2"),
    (dict(shell_thickness=0.02), "shell thickness 0.02 um"),
])
def test_coated_soot_agrees_with_a_dense_integration_of_coated_spheres(coating, text):
    d, wavelength = quenlite.lognormal(0.1, 1.5), 0.55
    p = quenlite.coated_population(d, wavelength, SOOT, SULFATE, **coating)
    assert p.coating == text and p.status == 0
    # Gauss-Legendre in ln r over +-8 sigma_g, 2000 panels of 4 points.
    s = math.log(1.5)
    edges = np.linspace(math.log(0.1) - 8 * s, math.log(0.1) + 8 * s, 2001)
    nodes, weights = np.polynomial.legendre.leggauss(4)
    mid, half = (edges[1:] + edges[:-1]) / 2, (edges[1:] - edges[:-1]) / 2
    t, w = (mid[:, None] + half[:, None] * nodes).ravel(), (half[:, None] * weights).ravel()
    r = np.exp(t)
    if "core_volume_fraction" in coating:
        core = r * coating["core_volume_fraction"] ** (1 / 3)
    else:
        core = r - coating["shell_thickness"]
    q = np.empty((2, r.size))
    layered = core > 0
    spheres = quenlite.coated(core[layered], r[layered], SOOT, SULFATE, wavelength=wavelength, amplitudes=False)
    q[:, layered] = spheres.qext, spheres.qsca
    shell = quenlite.spheres(radius=r[~layered], wavelength=wavelength, m=SULFATE, amplitudes=False)
    q[:, ~layered] = shell.qext, shell.qsca
    weight = w * d.pdf(r) * r * math.pi * r * r
    for field, row in (("c_ext", 0), ("c_sca", 1)):
        reference = float((weight * q[row]).sum())
        assert abs(getattr(p, field) - reference) <= getattr(p.error, field) + PRECISIONS_APART * reference, field
        assert getattr(p.error, field) <= 1e-4 * reference
