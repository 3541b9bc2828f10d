#!/usr/bin/env bash
# Installs the Debian packages that are missing for `build` (the programs, the C API and the Python
# module) or for `test` (that and what the tests run). `make build` and `make test` call it, and so
# does CI. Without root (and without sudo) it only names the packages, and the build's own messages
# say what is still missing.
set -euo pipefail
what=${1:-build}

missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
[ -x /usr/bin/python3 ] || missing+=(python3)
# The decompressors of compressed input.
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/include/lzma.h ] || missing+=(liblzma-dev)
[ -f /usr/include/bzlib.h ] || missing+=(libbz2-dev)
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)
# The SAT solver of the lower bound: a header and a static library.
[ -f /usr/include/cadical.hpp ] || missing+=(libcadical-dev)
# The Python module, for Debian's python3.
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(pybind11-dev)
dpkg -s python3-dev >/dev/null 2>&1 || missing+=(python3-dev)
if [ "$what" = test ]; then
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    /usr/bin/python3 -c "import pytest" 2>/dev/null || missing+=(python3-pytest)
    # The compressors the end-to-end tests make their compressed inputs with.
    command -v gzip >/dev/null || missing+=(gzip)
    command -v xz >/dev/null || missing+=(xz-utils)
    command -v bzip2 >/dev/null || missing+=(bzip2)
    command -v zstd >/dev/null || missing+=(zstd)
    # Installing as users install: pip install . into a fresh venv, and the C example by pkg-config.
    /usr/bin/python3 -c "import ensurepip" 2>/dev/null || missing+=(python3-venv)
    /usr/bin/python3 -c "import setuptools" 2>/dev/null || missing+=(python3-setuptools)
    /usr/bin/python3 -c "import wheel" 2>/dev/null || missing+=(python3-wheel)
    command -v pkg-config >/dev/null || missing+=(pkg-config)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "missing Debian packages (install them as root): apt-get install ${missing[*]}" >&2
    exit 0
fi
command -v apt-get >/dev/null || { echo "missing packages: ${missing[*]}" >&2; exit 0; }
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}"
