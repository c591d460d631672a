#!/usr/bin/env bash
# Installs the Debian packages that kavwumod needs.
#
#   scripts/install-deps.sh          everything that building and testing
#                                    need (scripts/test.sh)
#   scripts/install-deps.sh --demo   only what the demo builds and runs
#                                    (scripts/demo.sh): kavwumod.dll, the
#                                    native library, kavhost and its drivers
set -euo pipefail
case "${1:-}" in
    "") demo=false ;;
    --demo) demo=true ;;
    *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

# The demo's build: CMake and Ninja; the native compilers with the 32-bit
# libraries, for the static 32-bit driver kavdrive32 and its test host;
# mingw-w64 for the DLL, in the flavour the build uses (win32; the posix
# flavour, which g++-mingw-w64-i686 adds, is never chosen).
demo_packages=(
    cmake ninja-build g++ gcc-multilib g++-multilib
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686)

# The rest of the build and the tests: qemu-user for the 32-bit and aarch64
# programs; Python for the structure checks, the command-line tests and the
# Python package (with hypothesis, Dask, distributed and xarray for its tests,
# build, which makes its sdist and wheel, and mypy for its type stub);
# GoogleTest, Google Benchmark and MPFR (the reference model); clang and
# Debian's arm64 cross libraries for the aarch64 build; mingw-w64 for x86-64
# Windows, for the C library's Windows build (cmake/x86_64-w64-mingw32.cmake),
# in the posix flavour: its tests run columns from several threads with
# std::thread, which GCC 12's win32 flavour lacks; Wine, which runs the DLL
# under the system's own loader (tests/wine), and wine64 for the 64-bit
# programs (tests/win64); R with testthat, dplyr, bit64 and units for the R
# package's check (r/), which runs its tests and, with --as-cran, needs every
# package the package suggests, and remotes, whose install_local is one of
# the ways R users install it. The SQL extensions (sql/): PostgreSQL 15's
# server and PGXS, libpq for the test's client and iproute2's ss for its
# check that no socket is left listening; SQLite's headers and command-line
# program, and RSQLite. npm, which brings DuckDB (below), comes with Node.js
# where that is installed from elsewhere (whose nodejs package conflicts
# with Debian's npm), else from Debian.
test_packages=(
    ca-certificates make pkg-config
    qemu-user
    python3 python3-pefile
    python3-venv python3-pip python3-setuptools python3-numpy python3-pandas python3-pytest
    python3-dev python3-hypothesis python3-dask python3-distributed python3-xarray python3-build python3-mypy
    googletest libgtest-dev libbenchmark-dev
    libmpfr-dev libgmp-dev
    clang libclang-rt-14-dev
    libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross binutils-aarch64-linux-gnu
    r-base-dev r-cran-testthat r-cran-dplyr r-cran-bit64 r-cran-units r-cran-remotes
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine32 wine64
    postgresql-15 postgresql-server-dev-15 libpq-dev iproute2
    libsqlite3-dev sqlite3 r-cran-rsqlite)
if ! command -v npm >/dev/null; then test_packages+=(npm); fi

if "$demo"; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${demo_packages[@]}"
    # kavhost runs kavdrive32 under qemu-i386 only where the kernel refuses
    # 32-bit programs: a static 32-bit program that does nothing tells.
    probe=$(mktemp -d)
    trap 'rm -rf "$probe"' EXIT
    echo 'int main(void) { return 0; }' >"$probe/probe.c"
    gcc -m32 -static -o "$probe/probe" "$probe/probe.c"
    if ! "$probe/probe" 2>/dev/null && ! command -v qemu-i386 >/dev/null; then
        $SUDO apt-get install -y --no-install-recommends qemu-user
    fi
    exit 0
fi

# Wine is a 32-bit program: it needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${demo_packages[@]}" "${test_packages[@]}"

# DuckDB from the npm registry, into KAV_DUCKDB_DIR (the build's default):
# the headers of the C API and of extensions from the duckdb package (never
# installed: its install script downloads from elsewhere), and libduckdb.so
# of two releases from @duckdb/node-bindings-linux-x64, each checked
# against the digest pinned here. The extension is built once and tested in
# both releases.
duckdb_dir=${KAV_DUCKDB_DIR:-/opt/kavwumod/duckdb}
duckdb_headers="duckdb@1.4.4 5bb967dcbcd517670ba5f169f238fb9d6787e53752c60ebe24386169d76941ed"
duckdb_engines=(
    "@duckdb/node-bindings-linux-x64@1.4.4-r.4 732fac4dc6b8f198870b9c4bb6ddf13544466daca00ad28ba2f1d80de5d7aa4b"
    "@duckdb/node-bindings-linux-x64@2.0.0-r.1 2f9b6e86ad150db10be37ba9488840ef80d13e5bc19cc9c38a67f0969ef3e556")
if [ "$(uname -m)" = x86_64 ]; then
    # fetch SPEC DIGEST FOLDER MEMBER...: the package's tarball, checked,
    # its members extracted into FOLDER (skipped when FOLDER holds them
    # from the same tarball).
    fetch() {
        local spec=$1 digest=$2 folder=$3 scratch tarball
        shift 3
        if [ "$(cat "$folder/.sha256" 2>/dev/null)" = "$digest" ]; then return; fi
        scratch=$(mktemp -d)
        (cd "$scratch" && npm pack --silent "$spec" >/dev/null)
        tarball=$(echo "$scratch"/*.tgz)
        if [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$digest" ]; then
            echo "install-deps.sh: $spec does not have the pinned digest $digest" >&2
            rm -rf "$scratch"
            exit 1
        fi
        tar -xzf "$tarball" -C "$scratch" "$@"
        $SUDO mkdir -p "$folder"
        for member in "$@"; do $SUDO cp "$scratch/$member" "$folder/"; done
        echo "$digest" | $SUDO tee "$folder/.sha256" >/dev/null
        rm -rf "$scratch"
    }
    # shellcheck disable=SC2086
    fetch $duckdb_headers "$duckdb_dir/include" \
        package/src/duckdb/src/include/duckdb.h package/src/duckdb/src/include/duckdb_extension.h
    for engine in "${duckdb_engines[@]}"; do
        # shellcheck disable=SC2086
        set -- $engine
        fetch "$1" "$2" "$duckdb_dir/${1##*@}" package/libduckdb.so
    done
fi

