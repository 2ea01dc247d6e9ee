"""Builds the package with both shared libraries inside it.

The metadata is in pyproject.toml; this file adds one build step: CMake
configures the checkout this folder belongs to (its parent holds
CMakeLists.txt), builds libquenlite.so and libquenlite_batch.so in
Release, and copies them, under their versioned names, into the
package's folder of the wheel, where quenlite finds them with no
environment variables. Nothing is downloaded: CMake and a C++ compiler
must be installed (Debian: cmake g++ make).

QUENLITE_CMAKE_ARGS adds arguments to the CMake configuration (split at
spaces), e.g. QUENLITE_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++".
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
# (CMake target, the file it builds, relative to the build tree)
LIBRARIES = (("quenlite", "lib/libquenlite.so.1"), ("quenlite_batch", "batch/libquenlite_batch.so.1"))


def build_libraries(build_dir: str, package_dir: str) -> None:
    """Configures and builds both libraries in build_dir and copies them
    into package_dir."""
    if not os.path.exists(os.path.join(CHECKOUT, "CMakeLists.txt")):
        sys.exit(f"quenlite: {CHECKOUT} holds no CMakeLists.txt: the package is built from a quenlite checkout "
                 "(pip install ./python, or pip install . at its top)")
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("quenlite: building the package needs CMake and a C++ compiler (Debian: apt-get install cmake g++ make)")
    configure = [cmake, "-S", CHECKOUT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DQUENLITE_BUILD_TESTS=OFF", "-DQUENLITE_BUILD_DEMO=OFF", "-DQUENLITE_BUILD_BENCH=OFF"]
    configure += shlex.split(os.environ.get("QUENLITE_CMAKE_ARGS", ""))
    subprocess.run(configure, check=True)
    targets = [t for t, _ in LIBRARIES]
    subprocess.run([cmake, "--build", build_dir, "--parallel", str(os.cpu_count() or 1), "--target", *targets],
                   check=True)
    os.makedirs(package_dir, exist_ok=True)
    for _, relative in LIBRARIES:
        built = os.path.join(build_dir, relative)
        if not os.path.exists(built):
            found = glob.glob(os.path.join(build_dir, "**", os.path.basename(relative)), recursive=True)
            if not found:
                sys.exit(f"quenlite: CMake built no {relative} in {build_dir}")
            built = found[0]
        # The versioned name, the first the package looks for; the file
        # itself, not the link the build tree has under that name.
        shutil.copyfile(os.path.realpath(built), os.path.join(package_dir, os.path.basename(relative)))


class BuildPyWithLibraries(build_py):
    """build_py, then the shared libraries into the built package."""

    def run(self) -> None:
        super().run()
        build_temp = self.get_finalized_command("build").build_temp
        build_libraries(os.path.join(os.path.abspath(build_temp), "cmake"),
                        os.path.join(os.path.abspath(self.build_lib), "quenlite"))


class BinaryDistribution(Distribution):
    """The wheel carries machine code: tag it for this platform, not as
    pure Python."""

    def has_ext_modules(self) -> bool:
        return True


# The build's bookkeeping (the egg-info folder) goes under build/ with the
# rest, not beside the sources.
os.makedirs(os.path.join(HERE, "build"), exist_ok=True)
setup(cmdclass={"build_py": BuildPyWithLibraries}, distclass=BinaryDistribution,
      options={"egg_info": {"egg_base": os.path.relpath(os.path.join(HERE, "build"))}})
