#!/usr/bin/env bash
# Installs every Debian package that building and testing kavwumod needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
# Wine, which runs the DLL under the system's own loader (tests/wine), is a
# 32-bit program: it needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update
# R with testthat and dplyr: the R package's check (r/) runs its tests and,
# with --as-cran, needs every package it suggests.
$SUDO apt-get install -y --no-install-recommends \
    ca-certificates cmake ninja-build make g++ gcc gcc-multilib g++-multilib \
    g++-mingw-w64-i686 binutils-mingw-w64-i686 \
    qemu-user \
    python3 python3-pefile \
    python3-venv python3-pip python3-setuptools python3-numpy python3-pandas python3-pytest \
    python3-dev python3-pybind11 pybind11-dev \
    googletest libgtest-dev libbenchmark-dev \
    libmpfr-dev libgmp-dev \
    clang libclang-rt-14-dev \
    libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross binutils-aarch64-linux-gnu \
    pkg-config \
    r-base-dev r-cran-testthat r-cran-dplyr \
    wine wine32
