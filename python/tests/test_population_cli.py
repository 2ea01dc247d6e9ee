"""The population command line: outputs, and the error conventions of
the single-sphere one (one line on standard error, status 2 for usage,
1 for run-time failures)."""
import csv
import io
import json
import sys

import pytest

from quenlite import _cli_population

BASE = ["--lognormal", "0.1,1.8", "--wavelength", "0.55", "--m", "1.43+0.001i", "--nang", "5"]


def run(capsys, *args):
    status = _cli_population.main(list(args))
    out, err = capsys.readouterr()
    return status, out, err


def test_text_json_and_csv_carry_the_same_values(capsys):
    status, text, _ = run(capsys, *BASE, "--moments", "4")
    assert status == 0
    assert "c_ext" in text and "lidar_ratio" in text and "moments of F11 (discrete_ordinate)" in text
    status, out, _ = run(capsys, *BASE, "--moments", "4", "--json")
    assert status == 0
    obj = json.loads(out)
    assert obj["angles_deg"] == [0.0, 45.0, 90.0, 135.0, 180.0]
    assert obj["moments"][0] == 1.0 and len(obj["moments"]) == 4
    assert obj["phase_normalisation"] == "4pi" and obj["moment_convention"] == "discrete_ordinate"
    assert obj["c_ext"] == pytest.approx(obj["c_sca"] + obj["c_abs"], rel=1e-12)
    status, out, _ = run(capsys, *BASE, "--moments", "4", "--csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    by_name = {(r["quantity"], r["index"]): float(r["value"]) for r in rows}
    assert by_name[("c_ext", "")] == obj["c_ext"]
    assert by_name[("F11", "90.0")] == obj["F11"][2]
    assert by_name[("moment", "1")] == pytest.approx(obj["g"], abs=1e-4)


@pytest.mark.parametrize("args,fragment", [
    (["--lognormal", "0.1", "--wavelength", "0.55", "--m", "1.43"], "expects 2 numbers separated by commas"),
    (["--lognormal", "0.1,0.9", "--wavelength", "0.55", "--m", "1.43"], "sigma_g must be finite and greater than 1"),
    (["--lognormal", "0.1,1.5", "--wavelength", "0.55"], "--m"),
    (["--lognormal", "0.1,1.5", "--gamma", "1,0.1", "--wavelength", "0.55", "--m", "1.43"], "--fractions is required"),
    (BASE + ["--rtol", "1e-12"], "rtol must be at least"),
    (BASE[:-1] + ["1"], "--nang must be between"),
    (BASE + ["--coated", "--core-fraction", "0.2"], "--coated needs --m-core"),
    (BASE + ["--coated", "--m-core", "2+1i"], "--coated needs --core-fraction F or --shell-thickness T"),
    (BASE + ["--m-core", "2+1i"], "--m-core goes with --coated"),
    (BASE + ["--coated", "--m-core", "2+1i", "--core-fraction", "0.2", "--shell-thickness", "0.01"],
     "not allowed with argument"),
    (BASE + ["--coated", "--m-core", "2+1i", "--core-fraction", "1.5"], "core_volume_fraction must be between 0"),
    (BASE + ["--bin-layout", "middle"], "invalid choice: 'middle'"),
])
def test_usage_errors_are_one_line_and_status_2(capsys, args, fragment):
    status, out, err = run(capsys, *args)
    assert status == 2 and out == ""
    assert err.startswith("quenlite: ") and fragment in err and err.count("\n") == 1


def test_an_unmet_tolerance_is_a_run_time_failure(capsys, monkeypatch):
    import quenlite
    population = quenlite.population
    # The engine's best estimates within 1000 spheres fall short of rtol.
    monkeypatch.setattr(quenlite, "population", lambda d, wavelength, m, **k: population(d, wavelength, m,
                                                                                          max_spheres=1000))
    status, _, err = run(capsys, "--lognormal", "0.3,1.5", "--wavelength", "0.55", "--m", "1.43")
    assert status == 1 and "the tolerance cannot be met" in err and err.count("\n") == 1


def test_plot_draws_the_population_and_refuses_an_unwritable_path(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "f11.png"
    status, _, _ = run(capsys, *BASE, "--plot", str(target))
    assert status == 0 and target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    status, _, err = run(capsys, *BASE, "--plot", str(tmp_path / "missing" / "f11.png"))
    assert status == 1 and err.startswith("quenlite: cannot write the plot")


@pytest.mark.parametrize("args, build", [
    (["--lognormal", "0.1,1.8", "--lognormal", "1,1.6", "--fractions", "0.99,0.01", "--m", "1.43+0.001i"],
     lambda q: (0.99 * q.lognormal(0.1, 1.8) + 0.01 * q.lognormal(1, 1.6), 1.43 + 0.001j)),
    (["--lognormal", "0.1,1.8", "--m", "1.43", "--gamma", "1,0.1", "--m", "1.53+0.01j", "--fractions", "0.9,0.1"],
     lambda q: ([(q.lognormal(0.1, 1.8), 1.43, 0.9), (q.gamma(1, 0.1), 1.53 + 0.01j, 0.1)], None)),
    (["--power-law", "-3.5,0.05,2", "--m", "1.5"], lambda q: (q.power_law(-3.5, 0.05, 2), 1.5)),
    (["--modified-gamma", "1,2,3,1", "--m", "1.5"], lambda q: (q.modified_gamma(1, 2, 3, 1), 1.5)),
])
def test_every_family_and_both_mixtures_give_the_bits_of_the_python_call(capsys, args, build):
    import quenlite
    status, out, err = run(capsys, *args, "--wavelength", "0.55", "--angles", "0,90,180", "--json",
                           "--length-unit", "um")
    assert status == 0, err
    obj = json.loads(out)
    distribution, m = build(quenlite)
    r = quenlite.population(distribution, 0.55, m, angles=[0.0, 90.0, 180.0])
    assert (obj["c_ext"], obj["g"], obj["F11"]) == (r.c_ext, r.g, list(r.F11))
    assert obj["length_unit"] == "um" and "cross sections in um^2" in obj["units"]


def test_a_tabulated_distribution_is_read_from_csv(capsys, tmp_path):
    import quenlite
    table = tmp_path / "n.csv"
    table.write_text("radius,dN/dr\n0.1,1\n0.5,2\n1.0,0.5\n")
    status, out, err = run(capsys, "--tabulated", str(table), "--wavelength", "0.55", "--m", "1.5", "--nang", "2",
                           "--csv", "--length-unit", "nm")
    assert status == 0, err
    rows = {r["quantity"]: r for r in csv.DictReader(io.StringIO(out)) if r["index"] == ""}
    expected = quenlite.population(quenlite.tabulated([0.1, 0.5, 1.0], [1, 2, 0.5]), 0.55, 1.5, angles=[0, 180])
    assert float(rows["c_ext"]["value"]) == expected.c_ext and rows["c_ext"]["unit"] == "nm^2"
    assert rows["volume"]["unit"] == "nm^3" and rows["lidar_ratio"]["unit"] == "sr"


SIZER = "# a mobility sizer's scan\nlower,upper,dN/dlogD\n0.02,0.04,300\n0.04,0.08,900\n0.08,0.16,500\n0.16,0.32,40\n"


@pytest.mark.parametrize("text,options,build", [
    (SIZER, ["--bin-size", "diameter"],
     lambda q: q.binned([0.02, 0.04, 0.08, 0.16, 0.32], [300, 900, 500, 40], size="diameter")),
    ("Dp,dN\n0.03,30\n0.06,90\n0.12,50\n", ["--bin-layout", "midpoints", "--bin-size", "diameter", "--bin-values",
                                             "dN"],
     lambda q: q.binned([0.03, 0.06, 0.12], [30, 90, 50], sizes_are="midpoints", size="diameter", values_are="dN")),
], ids=["edges", "midpoints"])
def test_sizer_bins_are_read_from_csv(capsys, tmp_path, text, options, build):
    import quenlite
    table = tmp_path / "bins.csv"
    table.write_text(text)
    status, out, err = run(capsys, "--binned", str(table), *options, "--wavelength", "0.55", "--m", "1.5+0.01i",
                           "--json", "--nang", "2")
    assert status == 0, err
    obj = json.loads(out)
    expected = quenlite.population(build(quenlite), 0.55, 1.5 + 0.01j, angles=[0, 180])
    assert (obj["c_ext"], obj["g"]) == (expected.c_ext, expected.g) and obj["distribution"] == f"binned {table}"


@pytest.mark.parametrize("text,fragment", [
    ("0.02,0.04,300\n0.05,0.08,900\n", "bin 2 starts at 0.05, not where bin 1 ends (0.04)"),
    ("0.02,0.04\n", "line 1 is not 3 numbers (LOWER, UPPER, VALUE)"),
    ("lower,upper,value\n", "no rows of 3 numbers"),
    ("0.02,0.04,-3\n", "values non-negative"),
])
def test_a_bad_sizer_file_is_a_usage_error_naming_the_line(capsys, tmp_path, text, fragment):
    table = tmp_path / "bins.csv"
    table.write_text(text)
    status, out, err = run(capsys, "--binned", str(table), "--wavelength", "0.55", "--m", "1.5")
    assert status == 2 and out == "" and fragment in err and err.count("\n") == 1


def test_coated_particles_give_the_bits_of_the_python_call(capsys):
    import quenlite
    status, out, err = run(capsys, "--lognormal", "0.1,1.5", "--wavelength", "0.55", "--m", "1.43+1e-8i", "--coated",
                           "--m-core", "1.95+0.79i", "--shell-thickness", "0.02", "--json", "--angles", "0,180")
    assert status == 0, err
    obj = json.loads(out)
    r = quenlite.coated_population(quenlite.lognormal(0.1, 1.5), 0.55, 1.95 + 0.79j, 1.43 + 1e-8j,
                                   shell_thickness=0.02, angles=[0.0, 180.0])
    assert (obj["c_ext"], obj["c_abs"], obj["F11"]) == (r.c_ext, r.c_abs, list(r.F11))
    assert obj["coating"] == "shell thickness 0.02 um" and obj["m_core"] == [1.95, 0.79]
    status, text, _ = run(capsys, "--lognormal", "0.1,1.5", "--wavelength", "0.55", "--m", "1.43", "--coated",
                          "--m-core", "1.95+0.79i", "--core-fraction", "0.2", "--nang", "2")
    assert status == 0 and "shell m 1.43+0i, core m 1.95+0.79i, core volume fraction 0.2" in text
