"""Marshalling, conventions and error mapping of quenlite.mie."""
import math
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import quenlite


def test_worked_example_values_reach_python_in_the_right_order():
    r = quenlite.mie(1.0, 1.5, nang=3)
    assert r.qext == pytest.approx(0.215097, abs=5e-7)
    assert r.qsca == pytest.approx(0.215097, abs=5e-7)
    assert r.qback == pytest.approx(0.186586, abs=5e-7)
    assert r.g == pytest.approx(0.198942, abs=5e-7)


def test_extinction_and_scattering_are_not_swapped():
    # The library returns qsca fifth and qext sixth; an absorbing sphere
    # tells them apart by three orders of magnitude.
    r = quenlite.mie(0.1, 1.33 + 0.1j, nang=10)
    assert r.qext == pytest.approx(0.022574, abs=5e-7)
    assert r.qsca == pytest.approx(1.21e-5, rel=1e-2)
    assert r.qabs > 0 and 0 < r.albedo < 1e-3


def test_grid_layout_and_symmetries():
    r = quenlite.mie(5.0, 1.33 + 0.01j, nang=7)
    assert len(r.angles) == len(r.S1) == len(r.S2) == 13
    assert r.angles[0] == 0 and r.angles[6] == 90 and r.angles[-1] == 180
    assert r.S1.dtype == np.complex64
    assert r.S1[0] == r.S2[0]
    assert r.S2[-1] == -r.S1[-1]
    # qext from the forward amplitude, qback from the backward one.
    assert r.qext == pytest.approx(4 / r.x ** 2 * float(r.S1[0].real), rel=1e-6)
    assert r.qback == pytest.approx(4 / r.x ** 2 * abs(complex(r.S1[-1])) ** 2, rel=1e-5)


def test_inputs_are_passed_as_float32():
    r = quenlite.mie(0.1, 1.33 + 0.1j, nang=2)
    assert r.x == np.float32(0.1) and r.m == complex(np.float32(1.33), np.float32(0.1))


@pytest.mark.parametrize("x, m, nang, message", [
    (1.0, 1.5, 1, "nang must be between 2"),
    (1.0, 1.5, 20001, "nang must be between 2"),
    (1.0, 1.5, 2.5, "nang must be an integer"),
    (1.0, 1.5, True, "nang must be an integer"),
    (0.0, 1.5, 2, "x must be positive"),
    (-1.0, 1.5, 2, "x must be positive"),
    (math.nan, 1.5, 2, "x must be positive"),
    (math.inf, 1.5, 2, "x must be positive"),
    (1e39, 1.5, 2, "x must be positive"),
    (1e-7, 1.5, 2, "x must be at least"),
    ("big", 1.5, 2, "x must be a real number"),
    (1.0, complex(math.nan, 0), 2, "m must be finite"),
    (1.0, complex(1.5, math.inf), 2, "m must be finite"),
    (1.0, 0.0, 2, "|m| must be at least"),
    (1.0, "glass", 2, "m must be a complex number"),
    (29.86, 100.0, 2, "series terms, more than the limit"),
])
def test_requests_the_library_would_reject_raise_before_the_call(x, m, nang, message, capfd):
    with pytest.raises(ValueError, match=message.replace("|", r"\|")):
        quenlite.mie(x, m, nang)
    assert capfd.readouterr().out == ""


def test_the_term_limit_boundary_is_the_librarys_own():
    r = quenlite.mie(29.85, 100.0, nang=2)
    assert math.isfinite(r.qext)


def test_a_missing_library_named_by_the_environment_is_not_replaced_by_another(tmp_path):
    code = "import quenlite; quenlite.mie(1.0, 1.5)"
    env = dict(os.environ, QUENLITE_LIBRARY=str(tmp_path / "nothing.so"),
               PYTHONPATH=str(pathlib.Path(__file__).resolve().parents[1]))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.returncode != 0
    assert "LibraryNotFound" in out.stderr
    assert str(tmp_path / "nothing.so") in out.stderr
    assert "beside the package" not in out.stderr and "system search path" not in out.stderr


def test_sweep_matches_single_calls_and_broadcasts():
    xs = [0.5, 2.0, 10.0]
    s = quenlite.sweep(xs, 1.5 + 0.01j)
    for k, x in enumerate(xs):
        r = quenlite.mie(x, 1.5 + 0.01j, 2)
        assert (s.qext[k], s.qsca[k], s.qback[k], s.g[k]) == (r.qext, r.qsca, r.qback, r.g)
    spectrum = quenlite.sweep(3.0, [1.33, 1.5 + 0.1j])
    assert spectrum.qext.shape == (2,) and spectrum.qext[1] != spectrum.qext[0]
