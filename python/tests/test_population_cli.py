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
    (["--lognormal", "0.1,0.9", "--wavelength", "0.55", "--m", "1.43"], "sigma_g must be greater than 1"),
    (["--lognormal", "0.1,1.5", "--wavelength", "0.55"], "--m"),
    (["--lognormal", "0.1,1.5", "--gamma", "1,0.1", "--wavelength", "0.55", "--m", "1.43"], "--fractions is required"),
    (BASE + ["--rtol", "1e-12"], "rtol must be at least"),
    (BASE[:-1] + ["1"], "--nang must be between"),
])
def test_usage_errors_are_one_line_and_status_2(capsys, args, fragment):
    status, out, err = run(capsys, *args)
    assert status == 2 and out == ""
    assert err.startswith("quenlite: ") and fragment in err and err.count("\n") == 1


def test_an_unmet_tolerance_is_a_run_time_failure(capsys, monkeypatch):
    monkeypatch.setattr(sys.modules["quenlite.population"], "_MAX_EVALUATIONS", 100)
    status, _, err = run(capsys, *BASE)
    assert status == 1 and "cannot be met" in err and err.count("\n") == 1


def test_plot_draws_the_population_and_refuses_an_unwritable_path(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "f11.png"
    status, _, _ = run(capsys, *BASE, "--plot", str(target))
    assert status == 0 and target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    status, _, err = run(capsys, *BASE, "--plot", str(tmp_path / "missing" / "f11.png"))
    assert status == 1 and err.startswith("quenlite: cannot write the plot")
