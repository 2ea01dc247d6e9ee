"""The plotting helpers for single spheres and sweeps."""
import numpy as np
import pytest

import quenlite

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def test_the_phase_function_is_drawn_as_computed_and_names_the_sphere():
    r = quenlite.mie(m=1.5 + 0.01j, radius=0.5, wavelength=0.55, nang=19)
    fig, ax = plt.subplots()
    assert quenlite.plot_phase_function(r, ax) is ax
    unpolarised = ax.get_lines()[2]
    assert np.array_equal(unpolarised.get_xdata(), r.angles)
    assert np.allclose(unpolarised.get_ydata(), quenlite.phase_function(r), rtol=0)
    assert "r = 0.5 um" in ax.get_title() and "m = 1.5+0.01i" in ax.get_title()
    plt.close(fig)


def test_a_sweep_is_drawn_against_the_radius_or_x_and_refuses_a_grid():
    by_size = quenlite.spheres(m=1.33, radius=np.geomspace(0.1, 2, 30), wavelength=0.55, amplitudes=False)
    ax = quenlite.plot_efficiencies(by_size)
    assert ax.get_xlabel() == "radius (um)" and [l.get_label() for l in ax.get_lines()] == ["qext", "qsca", "qback", "g"]
    assert np.array_equal(ax.get_lines()[0].get_ydata(), by_size.qext)
    plt.close(ax.figure)
    ax = quenlite.plot_efficiencies(quenlite.spheres([1.0, 2.0], 1.5))
    assert ax.get_xlabel() == "size parameter x"
    plt.close(ax.figure)
    with pytest.raises(ValueError, match="one-dimensional sweep"):
        quenlite.plot_efficiencies(quenlite.spheres(np.ones((2, 2)), 1.5))
