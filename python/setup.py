"""Builds the kavwumod package: the C library's sources as a static library,
with the compiler options the library lists for them, and the extension
that makes numpy ufuncs of its functions, linked against it.

The library's sources live in the kavwumod source tree, the folder above
this one. The sdist carries copies of what the build reads from there (the
library's sources of api/sources.txt, every header of its folders, and
CMakeLists.txt for the language standard) under library/, so that it
builds on its own.

Everything the build writes goes to a temporary folder (build_base,
egg_base), removed when it ends, so that installing from the tree leaves
nothing in it; only an editable install keeps its extension module in
src/kavwumod/, beside the code it runs with.
"""
import os
import platform
import re
import shlex
import shutil
import sysconfig
import tempfile
from pathlib import Path

import numpy
from setuptools import Extension, setup
from setuptools.command.build_clib import build_clib
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
LIBRARY = "kavwumod_api"
# Where an sdist keeps the copies of the tree's files.
COPIES = "library"
# Folders whose headers are the library's.
HEADER_FOLDERS = ("include", "catalog", "numeric", "api")


def project_root():
    for root in (HERE / COPIES, HERE.parent):
        if (root / "api" / "sources.txt").is_file():
            return root
    raise SystemExit(f"kavwumod: no api/sources.txt in {HERE / COPIES} (an sdist) or {HERE.parent} (the "
                     "kavwumod source tree): build from the source tree's python/ folder or from an sdist")


def processor():
    """The processor as api/sources.txt names it."""
    machine = platform.machine().lower()
    return "x86_64" if machine in ("x86_64", "amd64") else machine


def source_list(root):
    """The lines of api/sources.txt: the options all sources take, and each
    source with its model and processor ("" for every one)."""
    options, sources = [], []
    for line in (root / "api" / "sources.txt").read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("options:"):
            options = shlex.split(line[len("options:"):])
            continue
        fields = line.split()
        sources.append((fields[0], fields[1], fields[2] if len(fields) > 2 else ""))
    return options, sources


def library_sources(root):
    """The sources of api/sources.txt for this processor, by model, and the
    options they all take. A processor field names one processor, or with
    "!" the processors (separated by commas) that do not take the source."""
    options, sources = source_list(root)
    by_model = {}
    for source, model, wanted in sources:
        if wanted.startswith("!") and processor() in wanted[1:].split(","):
            continue
        if wanted and not wanted.startswith("!") and wanted != processor():
            continue
        by_model.setdefault(model, []).append(str(root / source))
    return by_model, options


def tree_files(root):
    """What the build reads from the tree, relative to it: every source of
    api/sources.txt (for any processor), every header of the library's
    folders, the list and CMakeLists.txt."""
    headers = [p.relative_to(root) for d in HEADER_FOLDERS for p in (root / d).rglob("*.h")]
    sources = [Path(source) for source, _, _ in source_list(root)[1]]
    return sorted(set(headers + sources + [Path("api/sources.txt"), Path("CMakeLists.txt")]))


def language_standard(root):
    """-std=c++NN, from the project's CMAKE_CXX_STANDARD."""
    match = re.search(r"set\(CMAKE_CXX_STANDARD (\d+)\)", (root / "CMakeLists.txt").read_text())
    if not match:
        raise SystemExit("kavwumod: CMAKE_CXX_STANDARD not found in CMakeLists.txt")
    return f"-std=c++{match.group(1)}"


ROOT = project_root()
SOURCES_BY_MODEL, OPTIONS = library_sources(ROOT)
INCLUDE_DIRS = [str(ROOT), str(ROOT / "include")]
# The build's own folder, outside the tree, removed when the interpreter
# exits: every build starts afresh. A command-line --build-base or
# --egg-base still wins.
SCRATCH = tempfile.TemporaryDirectory(prefix="kavwumod-build-")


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


class SourceDistribution(sdist):
    """Adds to the sdist copies of the tree's files that the build reads,
    under library/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        for name in tree_files(ROOT):
            copy = Path(base_dir, COPIES, name)
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ROOT / name, copy)


setup(
    # One static library per arithmetic model, each with its model's folder
    # on the include path.
    libraries=[(f"{LIBRARY}_{model}", {
        "sources": sources,
        "include_dirs": INCLUDE_DIRS + [str(ROOT / "numeric" / "arch" / model)],
        "cflags": [language_standard(ROOT)] + OPTIONS,
    }) for model, sources in SOURCES_BY_MODEL.items()],
    ext_modules=[Extension(
        "kavwumod._core",
        ["ext/core.cpp"],
        # The library's public header, and the list of its functions
        # (catalog/functions.h) that the ufuncs are made from.
        include_dirs=[str(ROOT / "include"), str(ROOT), numpy.get_include()],
        extra_compile_args=[language_standard(ROOT), "-fvisibility=hidden"],
        # The library's symbols stay inside the extension.
        extra_link_args=["-Wl,--exclude-libs,ALL"],
    )],
    cmdclass={"build_clib": BuildLibrary, "sdist": SourceDistribution},
    options={"build": {"build_base": str(Path(SCRATCH.name, "build"))}, "egg_info": {"egg_base": SCRATCH.name}},
)
