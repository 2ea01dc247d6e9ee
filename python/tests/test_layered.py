"""quenlite.layered, layered_at and coated against the library and physics."""
import math

import numpy as np
import pytest

import quenlite

# A soot core in a sulfate shell, and its exact efficiencies
# (tests/reference/layered_reference.txt).
SOOT_IN_SULFATE = dict(x=[0.75, 2.0], m=[1.75 + 0.625j, 1.5])
SOOT_EXACT = (1.8915671712738023, 1.6056018444575124, 0.32996321156609864, 0.61677336759077019)


def test_a_core_shell_sphere_matches_the_exact_reference():
    r = quenlite.layered(**SOOT_IN_SULFATE)
    assert r.qext.shape == () and r.layers == 2
    for got, want in zip((r.qext, r.qsca, r.qback, r.g), SOOT_EXACT):
        assert abs(float(got) - want) <= 2e-7 * abs(want)
    assert float(r.qabs) == pytest.approx(SOOT_EXACT[0] - SOOT_EXACT[1], rel=1e-6)
    assert r.S1.shape == (3,) and list(r.angles) == [0.0, 90.0, 180.0]
    assert r.m.shape == (2,) and r.m.dtype == np.complex64


def test_coated_is_two_layers_and_takes_radii_with_a_wavelength():
    direct = quenlite.layered(**SOOT_IN_SULFATE)
    short = quenlite.coated(0.75, 2.0, 1.75 + 0.625j, 1.5)
    assert short.qext.tobytes() == direct.qext.tobytes() and short.S1.tobytes() == direct.S1.tobytes()
    # Radii in micrometres in water: x = 2 pi r 1.33 / 0.55, m / 1.33.
    lam, n_water = 0.55, 1.33
    phys = quenlite.coated(0.05, 0.2, 1.75 + 0.625j, 1.5, wavelength=lam, medium=n_water)
    same = quenlite.layered([2 * math.pi * r * n_water / lam for r in (0.05, 0.2)],
                            [(1.75 + 0.625j) / n_water, 1.5 / n_water])
    assert phys.qext.tobytes() == same.qext.tobytes()
    by_diameter = quenlite.coated(0.1, 0.4, 1.75 + 0.625j, 1.5, wavelength=lam, medium=n_water, diameter=True)
    assert by_diameter.qsca.tobytes() == phys.qsca.tobytes()


def test_broadcasting_puts_the_layer_axis_last():
    x = np.array([[0.5, 1.0], [1.0, 2.0], [2.0, 3.0]])  # three spheres of two layers
    m = np.array([[1.5 + 0.1j, 1.33]])
    r = quenlite.layered(x, m, nang=4)
    assert r.qext.shape == (3,) and r.S1.shape == (3, 7) and r.x.shape == (3, 2) and r.m.shape == (3, 2)
    for i in range(3):
        one = quenlite.layered(x[i], m[0], nang=4)
        assert one.qext.tobytes() == r.qext[i].tobytes() and one.S2.tobytes() == r.S2[i].tobytes()
    # One index for every layer of every sphere; a grid of wavelengths.
    assert quenlite.layered(x, 1.5, amplitudes=False).S1 is None
    radii = [0.1, 0.2]
    waves = quenlite.layered(radius=radii, m=[1.5, 1.4], wavelength=np.array([0.4, 0.5, 0.6]))
    assert waves.qext.shape == (3,)


def test_equal_layers_and_one_layer_agree_with_the_homogeneous_sphere():
    x = np.array([0.5, 3.0, 20.0, 150.0])
    m = 1.5 + 0.01j
    homogeneous = quenlite.spheres(x, m, amplitudes=False)
    one = quenlite.layered(x[:, None], m, amplitudes=False)
    split = quenlite.layered(np.stack([x / 3, x / 2, x], axis=-1), m, amplitudes=False)
    for r in (one, split):
        np.testing.assert_allclose(r.qext, homogeneous.qext, rtol=1e-5)
        np.testing.assert_allclose(r.g, homogeneous.g, rtol=1e-5)


def test_layered_at_gives_the_same_efficiencies_and_symmetric_amplitudes():
    grid = quenlite.layered(**SOOT_IN_SULFATE, nang=2)
    at = quenlite.layered_at(**SOOT_IN_SULFATE, mu=[1.0, 0.0, -1.0])
    assert at.qext.tobytes() == grid.qext.tobytes() and at.g.tobytes() == grid.g.tobytes()
    np.testing.assert_array_equal(at.S1, grid.S1)
    assert at.S1[0] == at.S2[0] and at.S1[-1] == -at.S2[-1]
    assert list(at.mu) == [1.0, 0.0, -1.0] and at.angles is None
    with pytest.raises(ValueError, match="cosine"):
        quenlite.layered_at(**SOOT_IN_SULFATE, mu=[1.5])


def test_rejections_name_the_sphere_and_the_library_reason():
    with pytest.raises(ValueError, match=r"element 1 .*larger than that of the layer around it"):
        quenlite.layered([[1.0, 2.0], [3.0, 2.0]], 1.5)
    r = quenlite.layered([[1.0, 2.0], [3.0, 2.0], [0.0, 1.0]], 1.5, errors="nan")
    assert list(r.status) == [0, 8, 7]
    assert math.isnan(r.qext[1]) and math.isnan(r.S1[2][0].real) and not math.isnan(r.qext[0])
    assert "inner layer" in quenlite.status_text(7)
    with pytest.raises(ValueError, match="layers"):
        quenlite.layered(np.ones(1001), 1.5)


@pytest.mark.parametrize("kwargs, message", [
    (dict(x=[1.0, 2.0], m=(1.5, 0.01)), r"n \+ ik"),
    (dict(x=[1.0, 2.0], m=[1.5, 1.3 - 0.1j]), "negative imaginary part"),
    (dict(x=[1.0, 2.0]), "m is required"),
    (dict(x=[1.0, 2.0], m=1.5, wavelength=0.5), "not both"),
    (dict(radius=[0.1, 0.2], m=1.5), "wavelength"),
    (dict(radius=[0.1], diameter=[0.2], m=1.5, wavelength=0.5), "exactly one"),
    (dict(radius=[0.1, 0.2], m=1.5, wavelength=-0.5), "positive"),
    (dict(radius=[0.1, 0.2], m=1.5, wavelength=0.5, medium=0.0), "medium"),
    (dict(x=[1.0, 2.0], m=1.5, medium=1.33), "already relative"),
    (dict(x=[[1.0, 2.0]], m=[1.5, 1.4, 1.3]), "do not broadcast"),
])
def test_bad_arguments_are_refused_with_a_clear_message(kwargs, message):
    with pytest.raises(ValueError, match=message):
        quenlite.layered(**kwargs)


def test_coated_refuses_index_pairs_and_a_diameter_without_a_wavelength():
    with pytest.raises(ValueError, match="m_core"):
        quenlite.coated(1.0, 2.0, (1.5, 0.1), 1.33)
    with pytest.raises(ValueError, match="diameter=True needs wavelength"):
        quenlite.coated(1.0, 2.0, 1.5, 1.33, diameter=True)
