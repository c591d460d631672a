"""Builds the kavwumod package: the C library's sources as a static library,
with the compiler options the library lists for them, and the extension
that makes numpy ufuncs of its functions, linked against it.

The library's sources live outside this folder, in the kavwumod source tree:
by default the folder above this one. A build from a copy of this folder
(pip before 21.3 copied it to a temporary directory; some tools still do)
finds the tree through the environment variable KAVWUMOD_ROOT.
"""
import os
import platform
import re
import shlex
import sysconfig
from pathlib import Path

import numpy
from setuptools import Extension, setup
from setuptools.command.build_clib import build_clib
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
LIBRARY = "kavwumod_api"


def project_root():
    root = Path(os.environ.get("KAVWUMOD_ROOT") or HERE.parent).resolve()
    if not (root / "api" / "sources.txt").is_file():
        raise SystemExit(f"kavwumod: no api/sources.txt under {root}; set KAVWUMOD_ROOT to the kavwumod source tree")
    return root


def processor():
    """The processor as api/sources.txt names it."""
    machine = platform.machine().lower()
    return "x86_64" if machine in ("x86_64", "amd64") else machine


def library_sources(root):
    """The sources of api/sources.txt for this processor, by model, and the
    options they all take."""
    by_model, options = {}, []
    for line in (root / "api" / "sources.txt").read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("options:"):
            options = shlex.split(line[len("options:"):])
            continue
        fields = line.split()
        source, model = fields[0], fields[1]
        if len(fields) > 2:
            wanted = fields[2]
            if wanted.startswith("!") and processor() in wanted[1:].split(","):
                continue
            if not wanted.startswith("!") and wanted != processor():
                continue
        by_model.setdefault(model, []).append(str(root / source))
    return by_model, options


def language_standard(root):
    """-std=c++NN, from the project's CMAKE_CXX_STANDARD."""
    match = re.search(r"set\(CMAKE_CXX_STANDARD (\d+)\)", (root / "CMakeLists.txt").read_text())
    if not match:
        raise SystemExit("kavwumod: CMAKE_CXX_STANDARD not found in CMakeLists.txt")
    return f"-std=c++{match.group(1)}"


ROOT = project_root()
SOURCES_BY_MODEL, OPTIONS = library_sources(ROOT)
INCLUDE_DIRS = [str(ROOT), str(ROOT / "include")]
# Every header of the tree: a change to one rebuilds what an in-place build
# already compiled.
HEADERS = sorted(str(p) for d in ("include", "catalog", "numeric", "api") for p in (ROOT / d).rglob("*.h"))


class BuildLibrary(build_clib):
    """Compiles the library's sources with their own options only: position
    independent, the project's language standard and the options of
    api/sources.txt, none of the interpreter's flags."""

    def build_libraries(self, libraries):
        compiler = os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++"
        self.compiler.set_executable("compiler_so", shlex.split(compiler) + ["-fPIC"])
        super().build_libraries(libraries)

    def get_source_files(self):
        # The sources belong to the kavwumod tree, not to this package's file
        # list (which takes only paths inside this folder).
        return []


class BuildExtension(build_ext):
    """Relinks the extension whenever the static library is newer."""

    def run(self):
        clib = self.get_finalized_command("build_clib")
        archives = [os.path.join(clib.build_clib, f"lib{LIBRARY}_{model}.a") for model in SOURCES_BY_MODEL]
        for ext in self.extensions:
            ext.depends = list(ext.depends) + archives
        super().run()


setup(
    # One static library per arithmetic model, each with its model's folder
    # on the include path.
    libraries=[(f"{LIBRARY}_{model}", {
        "sources": sources,
        "include_dirs": INCLUDE_DIRS + [str(ROOT / "numeric" / "arch" / model)],
        "cflags": [language_standard(ROOT)] + OPTIONS,
        "obj_deps": {"": HEADERS},
    }) for model, sources in SOURCES_BY_MODEL.items()],
    ext_modules=[Extension(
        "kavwumod._core",
        ["ext/core.cpp"],
        # The library's public header, and the list of its functions
        # (catalog/functions.h) that the ufuncs are made from.
        include_dirs=[str(ROOT / "include"), str(ROOT), numpy.get_include()],
        depends=HEADERS,
        extra_compile_args=[language_standard(ROOT), "-fvisibility=hidden"],
        # The library's symbols stay inside the extension.
        extra_link_args=["-Wl,--exclude-libs,ALL"],
    )],
    cmdclass={"build_clib": BuildLibrary, "build_ext": BuildExtension},
)
