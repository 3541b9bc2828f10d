"""The module kestrum for the interpreter that runs pip: configured and built by the project's
own CMake build (target kestrum_python, tests off), then placed where setuptools wants the
extension. The version is read from CMakeLists.txt's project(), where it is written once."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    return re.search(r"project\(kestrum VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DKESTRUM_TESTS=OFF", "-DKESTRUM_PYTHON=ON",
                               "-DPython_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call(["cmake", "--build", build, "--target", "kestrum_python", "-j", jobs])
        built = [f for f in os.listdir(os.path.join(build, "python"))
                 if f.startswith("kestrum.") and f.endswith(".so")]
        if len(built) != 1:
            sys.exit("the CMake build made no Python module: is pybind11 (pybind11-dev) installed?")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build, "python", built[0]), target)


setup(
    version=version(),
    ext_modules=[Extension("kestrum", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside CMake's build/ of `make build`, not inside it, and nothing in the source tree.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
    packages=[],
    py_modules=[],
    zip_safe=False,
)
