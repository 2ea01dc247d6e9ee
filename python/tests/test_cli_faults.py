"""Every command line under bad input: the exit status and the first line
on standard error, one row per fault, each run in a child process with its
address space limited, so that a request that would take all the memory
fails the row instead of the machine."""
import os
import re
import resource
import subprocess
import sys

import pytest

from conftest import PACKAGE_ROOT

MEMORY_LIMIT = 4 << 30  # bytes of address space: the interpreter, numpy and the libraries use well under 1 GiB

POP = ["population", "--lognormal", "0.1,1.8", "--wavelength", "0.55", "--nang", "3"]


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run(argv, launcher=("-m", "quenlite")):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    return subprocess.run([sys.executable, *launcher, *argv], capture_output=True, text=True, env=env,
                          preexec_fn=limit_memory, timeout=120)


@pytest.mark.parametrize("argv, status, first_line", [
    # the single sphere and the sweep
    ([], 2, "one of --x, --radius or --diameter is required"),
    (["--x", "1"], 2, "the argument --m is required"),
    (["--x", "1", "--m", "1.5,0.01"], 2, r"not a complex number: '1\.5,0\.01' \(write n \+ ik as 1\.5\+0\.01j\)"),
    (["--x", "1", "--m", "0"], 2, "was rejected: the modulus of the refractive index"),
    (["--x", "1", "--m", "1e30"], 2, "was rejected: the series would need more than 3000 terms"),
    (["--x", "-1", "--m", "1.5"], 2, "was rejected: the size parameter x is not positive"),
    (["--x", "1e-46", "--m", "1.5"], 2, "was rejected: the size parameter x is below 1e-6"),
    (["--radius", "0.1", "--wavelength", "1e300", "--m", "1.5"], 2,
     "warning: every size parameter .* is below 0.001.*same length unit"),
    (["--radius", "0.1", "--m", "1.5"], 2, "--radius needs --wavelength"),
    (["--x", "1", "--wavelength", "0.5", "--m", "1.5"], 2, "--wavelength goes with --radius or --diameter"),
    (["--x", "1", "--radius", "0.1", "--m", "1.5"], 2, "not allowed with argument"),
    (["--x", "1:2:1", "--m", "1.5"], 2, "needs a count of at least 2"),
    (["--x", "1:2:100000000", "--m", "1.5"], 2, "asks for more than 1000000 values"),
    (["--x", "1,nan", "--m", "1.5"], 2, "'nan' is not a finite number"),
    (["--x", "0.1:1e6:20log", "--m", "1.5"], 0, "warning: 8 of 20 spheres rejected .* more than 3000 terms"),
    (["--x", "1", "--m", "1.5", "--nang", "1"], 2, "nang must be between 2"),
    (["--x", "1", "--m", "1.5-0.1i"], 2, "positive imaginary part absorbs"),
    # the population
    (["population", "--version"], 0, None),
    (POP[:1] + ["--lognormal", "-0.1,1.5", "--wavelength", "0.55", "--m", "1.43"], 2,
     "--lognormal -0.1,1.5: r_median must be positive"),
    (POP[:1] + ["--lognormal", "0.1,1.5", "--m", "1.43"], 2, "the argument --wavelength is required"),
    (POP[:1] + ["--wavelength", "0.55", "--m", "1.43"], 2, "a distribution is required"),
    (POP, 2, "the argument --m is required"),
    (POP + ["--m", "0"], 2, r"the library computes no sphere of relative index 0\+0i"),
    (POP + ["--m", "1e30"], 2, r"the library computes no sphere of relative index 1e\+30\+0i"),
    (POP[:3] + ["--wavelength", "1e300", "--m", "1.43"], 2, ""),
    (POP + ["--m", "1.43", "--lognormal", "1,1.6"], 2, "--fractions is required for a mixture of 2 modes"),
    (POP + ["--m", "1.43", "--lognormal", "1,1.6", "--fractions", "1"], 2, "--fractions expects 2 numbers"),
    (POP + ["--m", "1.43", "--lognormal", "1,1.6", "--fractions", "1,-1"], 2, "must be non-negative"),
    (POP + ["--m", "1.43", "--m", "1.5", "--m", "1.6", "--lognormal", "1,1.6", "--fractions", "1,1"], 2,
     r"once per mode \(2 modes\), got 3"),
    (POP + ["--m", "1.43", "--modified-gamma", "1,2,3"], 2, "--modified-gamma expects 4 numbers"),
    (POP[:1] + ["--tabulated", "/nonexistent/n.csv", "--wavelength", "0.55", "--m", "1.5"], 1, "cannot read"),
    (POP[:-2] + ["--m", "1.43", "--angles", "0,200"], 2, "--angles must lie between 0 and 180"),
    (POP + ["--m", "1.43", "--angles", "0,90"], 2, "not allowed with argument --nang"),
    (POP + ["--m", "(1.43, 0.01)"], 2, "not a complex number"),
    (POP[:1] + ["--power-law", "-3,0.1,1", "--wavelength", "0.55", "--m", "1.5", "--nang", "2"], 0, None),
])
def test_a_fault_gives_its_status_and_one_clear_line(argv, status, first_line):
    out = run(argv)
    lines = out.stderr.splitlines()
    assert out.returncode == status, out.stderr
    assert "Traceback" not in out.stderr and "RuntimeWarning" not in out.stderr, out.stderr
    assert all(line.startswith("quenlite: ") for line in lines), out.stderr
    if first_line is None:
        assert lines == []
    else:
        assert lines and re.search(first_line, lines[0]), out.stderr
    if status == 2:
        assert out.stdout == ""


@pytest.mark.parametrize("launcher, shown", [
    (("-m", "quenlite"), f"{os.path.basename(sys.executable)} -m quenlite"),
    (("-c", "import sys; sys.argv[0] = '/usr/local/bin/quenlite'; from quenlite.__main__ import main; "
            "sys.exit(main())"), "quenlite"),
])
@pytest.mark.parametrize("tool", ["", "population", "table"])
def test_usage_names_the_command_as_it_was_started(launcher, shown, tool):
    out = run([tool, "--help"] if tool else ["--help"], launcher)
    assert out.returncode == 0, out.stderr
    first = out.stdout.splitlines()[0]
    assert first.startswith(f"usage: {shown} {tool}".rstrip() + " "), first
    if not tool:
        usage = out.stdout.split("\n\n")[0]
        assert f"{shown} population" in usage and f"{shown} table" in usage
