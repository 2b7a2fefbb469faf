"""Builds the Python module vornalt with the project's own CMake build: the
extension target links the library target csvd (add_subdirectory of the
project), so the flags that fix the routine's bits have one definition.

    python3 -m venv --system-site-packages /tmp/venv
    /tmp/venv/bin/pip install --no-build-isolation --no-index .

Needs cmake, g++, pybind11-dev, python3-dev, python3-numpy, python3-setuptools
and python3-wheel (Debian). Everything the build writes goes to build-pip/.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(os.path.abspath(__file__)).parent
BUILD = "build-pip"
# The project's version, from its one definition in CMakeLists.txt.
VERSION = re.search(r"^project\(Vornalt VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b",
                    (ROOT / "CMakeLists.txt").read_text(), re.M).group(1)


class CMakeBuild(build_ext):
    """Configures the project with only the module, builds its target and
    copies the module where setuptools packs the extension."""

    def build_extension(self, ext):
        tree = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
             "-DVORNALT_BUILD_PYTHON=ON", "-DVORNALT_BUILD_TESTS=OFF", "-DVORNALT_BUILD_TOOLS=OFF",
             "-DVORNALT_BUILD_PROGRAM=OFF", "-DVORNALT_INSTALL=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", "_vornalt", "-j", "4"], check=True)
        built = sorted((tree / "python" / "vornalt").glob("_vornalt*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module in {tree / 'python' / 'vornalt'}, found {built}")
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], dest)


os.makedirs(ROOT / BUILD, exist_ok=True)
setup(
    name="vornalt",
    version=VERSION,
    description="Complex singular value decomposition (ACM Algorithm 358) for stacks of small matrices",
    packages=["vornalt"],
    package_dir={"": "python"},
    package_data={"vornalt": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("vornalt._vornalt", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
    options={"build": {"build_base": BUILD}, "egg_info": {"egg_base": BUILD}},
)
