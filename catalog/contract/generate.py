#!/usr/bin/python3
"""The user's contract of every function, written once in catalog/contract/,
made into each face's documentation.

  generate.py            write every generated file (and region) in place
  generate.py --check SCRATCH [--library LIBRARY]
                         regenerate into the folder SCRATCH and compare with
                         the committed files; exit 1, naming each file that
                         differs and the command that regenerates them

What it writes, from the entries of catalog/contract/ (README.md there
describes their form) and the rows of the catalog (catalog/functions.h):

  include/kavwumod/kavwumod.h   the regions "conventions" and "values": the
                                statuses, missing values and column forms,
                                and each function of one value with its
                                comment
  catalog/descriptions.h        one short description per function
  python/src/kavwumod/_docs.py  the module's docstring and every function's
  python/src/kavwumod/__init__.pyi
                                the package's type stub
  r/man/*.Rd, r/NAMESPACE       the R help pages and exports
  README.md, r/README.md        the regions of the tables of functions and
                                of the rules every face shares

--check also makes sure that a rule stays written once: no tolerance or
domain of the shared blocks (their constants) is stated in the hand-written
parts of those files, and an edit of each such block reaches every face;
with --library (the C library, libkavwumod_api), that the domain of counts
of decimals stated is the one the library applies.
"""
import argparse
import ctypes
import difflib
import re
import shutil
import sys
import textwrap
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CONTRACT = Path("catalog/contract")
GENERATOR = "catalog/contract/generate.py"
COMMAND = f"/usr/bin/python3 {GENERATOR}"

FACES = ("c", "python", "r", "md")
HEADER = Path("include/kavwumod/kavwumod.h")


class ContractError(Exception):
    pass


# --- The entries ----------------------------------------------------------------

@dataclass
class Doc:
    """A file of the contract: `# name`, a first paragraph (the summary),
    then `## section` or `## section (face)` parts."""
    name: str
    summary: str
    sections: dict
    path: Path

    def get(self, name, face=None):
        if face is not None and f"{name} ({face})" in self.sections:
            return self.sections[f"{name} ({face})"]
        return self.sections.get(name)


def read_doc(path):
    text = re.sub(r"<!--.*?-->\n?", "", path.read_text(), flags=re.S)
    title, _, rest = text.partition("\n")
    if not title.startswith("# "):
        raise ContractError(f"{path}: the first line must be `# NAME`")
    parts = re.split(r"^## (.+?)[ \t]*$", rest, flags=re.M)
    sections = {}
    for key, body in zip(parts[1::2], parts[2::2]):
        face = re.fullmatch(r".+ \((\w+)\)", key)
        if face and face.group(1) not in FACES:
            raise ContractError(f"{path}: section `{key}`: no face {face.group(1)} (the faces: {', '.join(FACES)})")
        if key in sections:
            raise ContractError(f"{path}: section `{key}` given twice")
        sections[key] = body.strip("\n")
    return Doc(title[2:].strip(), " ".join(parts[0].split()), sections, path)


@dataclass
class Row:
    """What the contract uses of a row of catalog/functions.h."""
    slot: int
    name: str
    host: bool
    second: str
    python: str
    r: str


# ROW(X, SLOT, CONSTANT, NAME, FORM, FEWEST, MOST, HOST, SECOND, PYTHON, R)
ROW = re.compile(r"^\s*ROW\(X,\s*(\d+),\s*\w+,\s*(\w+),\s*\w+,\s*\d+,\s*\d+,\s*(yes|no),\s*(\w*),\s*(\w*),"
                 r"\s*(\w*)\s*\)", re.M)


def catalog_rows(root):
    text = (root / "catalog/functions.h").read_text()
    rows = [Row(int(m[1]), m[2], m[3] == "yes", m[4], m[5], m[6]) for m in ROW.finditer(text)]
    if not rows:
        raise ContractError("catalog/functions.h: no ROW(X, ...) lines found")
    return rows


@dataclass
class Function:
    """One entry of the contract (catalog/contract/functions/NAME.md), with
    its catalog row where it has one."""
    doc: Doc
    row: "Row | None" = None
    calls: dict = field(default_factory=dict)

    @property
    def name(self):
        return self.doc.name

    def call(self, face):
        return self.calls.get(face)

    def ref(self, face):
        """The function's name in a face, as the text names it."""
        call = self.call(face) or (self.call("c") if face == "md" else None)
        return call.split("(")[0] if call else None


def make_functions(root, rows):
    folder = root / CONTRACT / "functions"
    docs = {p.stem: read_doc(p) for p in sorted(folder.glob("*.md"))}
    for stem, doc in docs.items():
        if doc.name != stem:
            raise ContractError(f"{doc.path}: the title names {doc.name}, the file {stem}")
    by_name = {}
    for row in rows:
        if row.name not in docs:
            raise ContractError(f"catalog/functions.h names {row.name}, which has no entry: write "
                                f"{CONTRACT}/functions/{row.name}.md (README.md there says how)")
        second = f", {row.second}" if row.second else ""
        f = Function(docs[row.name], row)
        f.calls["c"] = f"kav_{row.name}(x{second})"
        if row.python:
            f.calls["python"] = f"{row.python}(x{second})"
        if row.r:
            f.calls["r"] = f"{row.r}(x{second})"
        by_name[row.name] = f
    for stem, doc in docs.items():
        f = by_name.setdefault(stem, Function(doc))
        for line in (doc.get("calls") or "").splitlines():
            if not line.strip():
                continue
            face, _, call = line.partition(":")
            if face.strip() not in FACES or not call.strip():
                raise ContractError(f"{doc.path}: calls: `{line}` is not `FACE: call`")
            if call.strip() == "none":
                f.calls.pop(face.strip(), None)
            else:
                f.calls[face.strip()] = call.strip()
        if not f.doc.get("rule"):
            raise ContractError(f"{doc.path}: no `## rule`")
        if not f.doc.summary or len(f.doc.summary) > 100:
            raise ContractError(f"{doc.path}: the first paragraph (the summary) must be one line of at most 100 "
                                f"characters")
    return by_name


class Contract:
    def __init__(self, root):
        self.root = root
        self.rows = catalog_rows(root)
        self.functions = make_functions(root, self.rows)
        self.shared = read_doc(root / CONTRACT / "shared.md")
        self.faces = {face: read_doc(root / CONTRACT / f"{face}.md") for face in ("c", "python", "readme")}
        self.pages = [read_doc(p) for p in sorted((root / CONTRACT / "r").glob("*.md"))]
        header = (root / HEADER).read_text()
        self.status = {name: int(value, 0) for name, value in
                       re.findall(r"#define KAV_(OK|MISSING_OPERAND|INVALID_ARGUMENT) (\S+)", header)}

    def in_face(self, face):
        """The functions a face has, the catalog's first, in its order."""
        return [f for f in self.functions.values() if f.call(face)]


# --- Text: expansion and rendering -----------------------------------------------

PLACEHOLDER = re.compile(r"\{\{([^{}]+)\}\}")
REFERENCE = re.compile(r"\[\[(\w+)\]\]")


def expand(contract, text, face, this=None, depth=0):
    """The text with {{block}}, {{entry.section}}, {{entry.text}} (the
    entry's whole contract), {{self}} and [[entry]] put in for the face."""
    if depth > 8:
        raise ContractError(f"blocks nest too deep (a block that names itself?): {text[:60]}")

    def block(match):
        key = match.group(1).strip()
        if key == "self":
            if this is None:
                raise ContractError("{{self}} outside a function's text")
            return this
        if key in SPECIAL:
            value = SPECIAL[key](contract, face)
        elif "." in key:
            entry, _, part = key.partition(".")
            f = contract.functions.get(entry)
            if f is not None and part == "text":
                value = function_text(contract, f, face, tolerance=False)
            else:
                value = f.doc.get(part, face) if f else None
        else:
            value = contract.shared.get(key, face)
        if value is None:
            raise ContractError(f"{{{{{key}}}}}: no such block for the face {face}")
        value = expand(contract, value, face, this, depth + 1).strip()
        line_end = match.string.find("\n", match.end())
        rest = match.string[match.end():line_end if line_end >= 0 else None]
        if "\n\n" in value and rest.strip():
            raise ContractError(f"{{{{{key}}}}} has several paragraphs: end its line with it")
        return value

    def reference(match):
        f = contract.functions.get(match.group(1))
        if f is None:
            raise ContractError(f"[[{match.group(1)}]]: no such function")
        name = f.ref(face)
        if name is None:
            raise ContractError(f"[[{f.name}]]: the face {face} has no such function (give the text a "
                                f"variant for {face})")
        return {"c": name, "python": f"`{name}`", "r": f"[{name}()]", "md": f"`{name}`"}[face]

    return REFERENCE.sub(reference, PLACEHOLDER.sub(block, text))


def blocks(text):
    """Paragraphs ("p"), bullet lists ("ul") and raw lines (a table, "raw")."""
    out = []
    for chunk in re.split(r"\n\s*\n", text.strip()):
        lines = chunk.split("\n")
        if all(l.startswith("|") for l in lines) or lines[0].startswith(">>> "):
            out.append(("raw", lines))
        elif lines[0].startswith("- "):
            items = []
            for line in lines:
                if line.startswith("- "):
                    items.append(line[2:].strip())
                else:  # an item goes on to the next that starts with "- "
                    items[-1] += " " + line.strip()
            out.append(("ul", items))
        else:
            out.append(("p", " ".join(l.strip() for l in lines)))
    return out


def fill(text, width, first="", rest=""):
    """The text in lines of at most `width` (a word longer than that, or a
    code span, which no line break cuts, may make one longer)."""
    kept = re.sub(r"`[^`]*`|\\code\{[^{}]*\}", lambda m: m.group(0).replace(" ", "\0"), text)
    lines = textwrap.wrap(kept, width, initial_indent=first, subsequent_indent=rest, break_long_words=False,
                          break_on_hyphens=False)
    return [line.replace("\0", " ") for line in lines]


R_LINK = re.compile(r"\[([A-Za-z][\w.]*(?:-package)?)(\(\))?\]")


def plain_links(text, code=False):
    """[name()] as name(), in backticks where `code` (a link only in R's
    help)."""
    quote = "`" if code else ""
    return R_LINK.sub(lambda m: quote + m.group(1) + (m.group(2) or "") + quote, text)


def render_text(text, width, bullet="- ", code=True):
    """Paragraphs and lists as plain lines (C comments, docstrings, Markdown)."""
    lines = []
    for kind, content in blocks(plain_links(text, code)):
        if lines:
            lines.append("")
        if kind == "p":
            lines += fill(content, width)
        elif kind == "ul":
            for item in content:
                lines += fill(item, width, bullet, " " * len(bullet))
        else:
            lines += content
    return lines


def rd_inline(text):
    """Text with `code`, [links] and Rd's special characters, as Rd."""
    out, pos = [], 0
    for m in re.finditer(r"`([^`]*)`|" + R_LINK.pattern, text):
        out.append(rd_escape(text[pos:m.start()]))
        if m.group(0).startswith("`"):
            code = m.group(1)
            if code.count("{") != code.count("}"):
                raise ContractError(f"unbalanced braces in `{code}`, which R's help cannot show")
            out.append("\\code{" + code.replace("\\", "\\\\").replace("%", "\\%") + "}")
        elif m.group(3):
            out.append(f"\\code{{\\link{{{m.group(2)}}}()}}")
        else:
            out.append(f"\\link{{{m.group(2)}}}")
        pos = m.end()
    out.append(rd_escape(text[pos:]))
    return "".join(out)


def rd_escape(text):
    return text.replace("\\", "\\\\").replace("%", "\\%").replace("{", "\\{").replace("}", "\\}")


def render_rd(text):
    lines = []
    for kind, content in blocks(text):
        if lines:
            lines.append("")
        if kind == "p":
            lines += fill(rd_inline(content), 76)
        elif kind == "ul":
            lines.append("\\itemize{")
            for item in content:
                lines += fill(rd_inline(item), 76, "\\item ", "")
            lines.append("}")
        else:
            raise ContractError("a table in R's help text")
    return lines


def strip_code(text):
    return plain_links(text).replace("`", "")


# --- What each function says ------------------------------------------------------

def function_text(contract, f, face, tolerance=True):
    """The function's contract in a face: CALL is RULE, then its tolerance,
    signs of zero, failures and the face's note."""
    def part(name):
        text = f.doc.get(name, face)
        return expand(contract, text, face, f.ref(face)) if text else ""

    call = f.call(face) if face == "c" else f"`{f.call(face)}`"
    parts = [f"{call} is {part('rule')}"]
    if tolerance:
        parts.append(part("tolerance"))
    parts.append(" ".join(p for p in (part("zeros"), part("failures")) if p))
    parts.append(part("note"))
    return "\n\n".join(p for p in parts if p)


def summary(contract, f, face):
    return expand(contract, f.doc.summary, face, f.ref(face))


def function_table(contract, face):
    """The README's table: slot, and each face's name and what it computes."""
    lines = ["| slot | C | Python | R | what it computes |", "|---|---|---|---|---|"]
    for f in contract.functions.values():
        host = [r for r in contract.rows if f.row is not None and r.slot == f.row.slot and r.host]
        if not host:
            slot = ""
        elif host[0] is f.row:
            slot = f"{f.row.slot} (`num_{f.name}`)"
        else:
            count = "one operand" if "," not in f.call("c") else "two operands"
            slot = f"{f.row.slot} (`num_{host[0].name}`), {count}"
        cells = [f"`{f.call(g)}`" if f.call(g) else "" for g in ("c", "python", "r")]
        lines.append(f"| {slot} | " + " | ".join(cells) + f" | {summary(contract, f, face)} |")
    return "\n".join(lines)


def r_function_table(contract, face):
    """r/README.md's table: the calls of one R function together."""
    lines = ["| function | computes |", "|---|---|"]
    functions = contract.in_face("r")
    names = list(dict.fromkeys(f.ref("r") for f in functions))
    for f in sorted(functions, key=lambda f: names.index(f.ref("r"))):
        lines.append(f"| `{f.call('r')}` | {summary(contract, f, face)} |")
    return "\n".join(lines)


def r_function_list(contract, face):
    names = [f"[{f.row.r}()]" for f in contract.functions.values() if f.row is not None and f.row.r]
    return ", ".join(names[:-1]) + " and " + names[-1]


def lower_first(text):
    """A summary where a list goes on with it: "Absolute value" as "absolute
    value" (an initialism such as "NaN" kept)."""
    return text[:1].lower() + text[1:] if text[1:2].islower() else text


def python_functions(contract, face):
    """The module docstring's list of the functions."""
    items = [f"- `{name}`: {lower_first(text)};" for name, text in python_summaries(contract)]
    companions = ", ".join(f"`{name}_status`" for name in sorted(f.ref("python") for f in ufuncs(contract)))
    items.append(f"- beside each ufunc a companion `<name>_status` ({companions}) that returns `(result, status)`, "
                 f"the status an int32 code of `Status` for each result;")
    items.append("- `Status`, `status_name`, `library_version`.")
    return "\n".join(items)


SPECIAL = {"function table": function_table, "r function table": r_function_table,
           "r function list": r_function_list, "python functions": python_functions}


# --- C: the header's regions and the descriptions ------------------------------------

def comment(lines):
    """A C comment of the lines, `/* ... */`."""
    if len(lines) == 1 and len(lines[0]) <= 73:
        return [f"/* {lines[0]} */"]
    out = ["/* " + lines[0]] + [(" * " + l).rstrip() for l in lines[1:]]
    out[-1] += " */"
    return out


def c_declaration(f):
    declared = f.doc.get("declaration", "c")
    if declared:
        return declared.strip().split("\n")
    second = f", double {f.row.second}" if f.row.second else ""
    return [f"KAV_API int32_t kav_{f.name}(double x{second}, double *result);"]


def c_values(contract):
    """The functions of one value, each with its comment; a tolerance that
    several in a row share stands once, before them."""
    face = contract.faces["c"]
    order = (face.get("order") or "").split()
    for name in order:
        if name not in contract.functions or not contract.functions[name].call("c"):
            raise ContractError(f"{face.path}: order names {name}, which is no function of C")
    chosen = [contract.functions[n] for n in order] + [f for f in contract.in_face("c") if f.name not in order]
    lines = comment(face.get("values").split("\n"))
    runs = []  # functions in a row with the same tolerance
    for f in chosen:
        tolerance = f.doc.get("tolerance", "c")
        if runs and tolerance and runs[-1][0] == tolerance:
            runs[-1][1].append(f)
        else:
            runs.append((tolerance, [f]))
    for tolerance, run in runs:
        shared = tolerance and len(run) > 1
        if shared:
            names = ", ".join(f.ref("c") for f in run[:-1]) + " and " + run[-1].ref("c")
            lines += [""] + comment(render_text(f"The tolerance of {names}. " + expand(contract, tolerance, "c"),
                                                74, code=False))
        for f in run:
            text = function_text(contract, f, "c", tolerance=not shared)
            lines += [""] + comment(render_text(text, 74, code=False)) + c_declaration(f)
    return "\n".join(lines)


def c_conventions(contract):
    return "\n".join(comment(render_text(expand(contract, contract.faces["c"].get("conventions"), "c"), 74,
                                          code=False)))


def descriptions_header(contract):
    rows = []
    for f in contract.functions.values():
        text = strip_code(summary(contract, f, "c"))
        if '"' in text or "\\" in text:
            raise ContractError(f"{f.doc.path}: the summary may hold no quote or backslash")
        rows.append(f'    X({f.name}, "{text}")')
    body = " \\\n".join(rows)
    return f"""// Generated by {GENERATOR} from the summary (the first
// paragraph) of each entry of catalog/contract/functions/: do not edit; edit
// the entry and regenerate.
//
// One short description of each function, in plain text, for the faces that
// describe a function in a line (SQL's COMMENT ON FUNCTION, a README's
// table). Every row of the catalog (catalog/functions.h) has one, and so
// have the contract's functions of their own (round_decimals, decimal_unit).
// A script reads the rows as text, one per line:
//
//   X(NAME, "description")
#pragma once

#include <string_view>

#include "catalog/functions.h"

#define KAV_DESCRIPTIONS(X) \\
{body}

namespace kav {{

// The description of the function named `name`, or "" for a name that has none.
constexpr std::string_view description_of(std::string_view name) {{
#define KAV_DESCRIPTION_CASE(function, text) \\
    if (name == #function) return text;
    KAV_DESCRIPTIONS(KAV_DESCRIPTION_CASE)
#undef KAV_DESCRIPTION_CASE
    return "";
}}

constexpr bool every_row_described() {{
    for (const LibraryFunction& f : LIBRARY_FUNCTIONS)
        if (description_of(f.name).empty()) return false;
    return true;
}}
static_assert(every_row_described(), "a row of the catalog has no entry in catalog/contract/functions/");

}}  // namespace kav
"""


# --- Python: the docstrings and the stub -----------------------------------------------

def ufuncs(contract):
    return contract.in_face("python")


def python_summaries(contract):
    out = [("round", "x rounded to a count of decimals, numpy's signature (a plain function over the ufunc "
                     "`round_decimals`), and `round_status`")]
    for f in ufuncs(contract):
        out.append((f.ref("python"), expand(contract, f.doc.summary, "python", f.ref("python"))))
    return out


def python_docstring(contract, f):
    call = f.call("python")
    lines = render_text(summary(contract, f, "python") + ".\n\n" + function_text(contract, f, "python"), 76)
    if "," in call:
        second = call.split(",")[1].strip(" )")
        lines += [""] + fill(f"In numpy's signature line above, x is x1 and {second} is x2.", 76)
    examples = f.doc.get("examples", "python")
    if examples:
        lines += [""] + examples.strip("\n").split("\n")
    return "\n".join(lines) + "\n"


def companion_docstring(contract, f):
    name = f.ref("python")
    text = expand(contract, contract.faces["python"].get("companion"), "python", name)
    lines = render_text(text, 76)
    examples = f.doc.get("status examples", "python")
    if examples:
        lines += [""] + examples.strip("\n").split("\n")
    return "\n".join(lines) + "\n"


def python_literal(text):
    if '"""' in text or text.endswith('"'):
        raise ContractError(f'a docstring may not hold """ or end in a quote: {text[:60]}')
    return '"""' + text.replace("\\", "\\\\") + '"""'


def docs_module(contract):
    face = contract.faces["python"]
    docs = {}
    for f in ufuncs(contract):
        docs[f.ref("python")] = python_docstring(contract, f)
        docs[f.ref("python") + "_status"] = companion_docstring(contract, f)
    for name in ("round", "round_status"):
        docs[name] = "\n".join(render_text(expand(contract, face.get(name), "python", name), 76)) + "\n"
        examples = face.get(f"{name} examples")
        if examples:
            docs[name] += "\n" + examples.strip("\n") + "\n"
    module = "\n".join(render_text(expand(contract, face.get("module"), "python"), 76)) + "\n"
    entries = "\n".join(f'    "{name}": {python_literal(text)},' for name, text in docs.items())
    return f'''# Generated by {GENERATOR} from catalog/contract/: do not edit;
# edit the contract and regenerate.
"""The package's docstrings: the module's (MODULE) and each function's by its
name (DOCS): the ufuncs and their `<name>_status` companions, whose
docstrings numpy shows after the signature line it writes itself, and round
and round_status. The examples run as doctests (kavwumod.__test__)."""

MODULE = {python_literal(module)}

DOCS = {{
{entries}
}}
'''


STUB_PROTOCOLS = '''
class _Ufunc(Protocol):
    """What every function of the package but round and round_status has of
    a numpy ufunc (at run time each is one: numpy.ufunc, final in numpy's
    stubs, cannot be subclassed here)."""
    @property
    def __name__(self) -> str: ...
    @property
    def nargs(self) -> int: ...
    @property
    def ntypes(self) -> int: ...
    @property
    def types(self) -> list[str]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...

class _Unary(_Ufunc, Protocol):
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @overload
    def __call__(self, x: float, /, out: None = ..., **kwargs: Any) -> np.float64: ...
    @overload
    def __call__(self, x: object, /, out: Any = ..., **kwargs: Any) -> Any: ...
    def at(self, a: Any, indices: Any, /) -> None: ...

class _Binary(_Ufunc, Protocol):
    @property
    def nin(self) -> Literal[2]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @overload
    def __call__(self, x: float, y: float, /, out: None = ..., **kwargs: Any) -> np.float64: ...
    @overload
    def __call__(self, x: object, y: object, /, out: Any = ..., **kwargs: Any) -> Any: ...
    def at(self, a: Any, indices: Any, b: Any, /) -> None: ...
    def outer(self, a: object, b: object, /, **kwargs: Any) -> Any: ...
    def reduce(self, array: object, /, *args: Any, **kwargs: Any) -> Any: ...
    def accumulate(self, array: object, /, *args: Any, **kwargs: Any) -> Any: ...
    def reduceat(self, array: object, indices: object, /, *args: Any, **kwargs: Any) -> Any: ...

class _UnaryStatus(_Ufunc, Protocol):
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[2]: ...
    @overload
    def __call__(self, x: float, /, **kwargs: Any) -> tuple[np.float64, np.int32]: ...
    @overload
    def __call__(self, x: object, /, **kwargs: Any) -> tuple[Any, Any]: ...

class _BinaryStatus(_Ufunc, Protocol):
    @property
    def nin(self) -> Literal[2]: ...
    @property
    def nout(self) -> Literal[2]: ...
    @overload
    def __call__(self, x: float, y: float, /, **kwargs: Any) -> tuple[np.float64, np.int32]: ...
    @overload
    def __call__(self, x: object, y: object, /, **kwargs: Any) -> tuple[Any, Any]: ...
    def outer(self, a: object, b: object, /, **kwargs: Any) -> Any: ...
'''

STUB_ROUND = '''
@overload
def round(x: float, decimals: int = ..., out: None = ..., **kwargs: Any) -> np.float64: ...
@overload
def round(x: object, decimals: Any = ..., out: Any = ..., **kwargs: Any) -> Any: ...
@overload
def round_status(x: float, decimals: int = ..., out: None = ..., **kwargs: Any) -> tuple[np.float64, np.int32]: ...
@overload
def round_status(x: object, decimals: Any = ..., out: Any = ..., **kwargs: Any) -> tuple[Any, Any]: ...
'''


def stub(contract):
    s = contract.status
    lines = [f"""# Generated by {GENERATOR} from the catalog of functions
# (catalog/functions.h) and catalog/contract/: do not edit; regenerate.
#
# Types of the kavwumod package. Each function but round and round_status is
# a numpy ufunc: it takes anything numpy takes (numbers, sequences, arrays,
# pandas, Dask and xarray objects through __array_ufunc__, lists holding None
# or text) and numpy's keywords (out=, where=, ...); a number gives a
# numpy.float64. round and round_status are plain functions with numpy's
# signature round(a, decimals=0, out=None) over round_decimals.
import enum
from typing import Any, Literal, Protocol, overload

import numpy as np

__version__: str

class Status(enum.IntEnum):
    OK = {s['OK']}
    MISSING_OPERAND = {s['MISSING_OPERAND']}
    INVALID_ARGUMENT = {s['INVALID_ARGUMENT']}

def status_name(code: int) -> str: ...
def library_version() -> str: ...""", STUB_PROTOCOLS.rstrip(), STUB_ROUND.rstrip(), ""]
    for f in sorted(ufuncs(contract), key=lambda f: f.ref("python")):
        kind = "_Binary" if "," in f.call("python") else "_Unary"
        lines += [f"{f.ref('python')}: {kind}", f"{f.ref('python')}_status: {kind}Status"]
    return "\n".join(lines) + "\n"


# --- R: the help pages and the exports --------------------------------------------------

def r_pages(contract):
    """The pages of catalog/contract/r/, and one of its own for each R
    function that no page names."""
    named = {n for p in contract.pages for n in (p.get("functions") or "").split()}
    pages = list(contract.pages)
    for f in contract.in_face("r"):
        if f.name not in named:
            arguments = {"argument x": "{{r argument x}}"}
            if f.row is not None and f.row.second:
                second = f.doc.get(f"argument {f.row.second}", "r")
                if second is None:
                    raise ContractError(f"{f.doc.path}: R's help needs `## argument {f.row.second} (r)`, or a page "
                                        f"in {CONTRACT}/r/ that names the function")
                arguments[f"argument {f.row.second}"] = second
            arguments["argument status"] = "{{r argument status}}"
            pages.append(Doc(f.ref("r"), f.doc.summary, {"functions": f.name, **arguments}, f.doc.path))
    return pages


def r_usage(f):
    if f.row is None:
        raise ContractError(f"{f.doc.path}: R's usage of {f.ref('r')} is not the catalog's: give its page `## usage`")
    second = f", {f.row.second}" if f.row.second else ""
    return f"{f.row.r}(x{second}, status = FALSE)"


def rd_page(contract, page):
    members = []
    for name in (page.get("functions") or "").split():
        if name not in contract.functions or not contract.functions[name].call("r"):
            raise ContractError(f"{page.path}: functions: {name} is not a function of R")
        members.append(contract.functions[name])
    expand_r = lambda text: expand(contract, text, "r")
    aliases = [page.name] + (page.get("aliases") or "").split()
    for f in members:
        if f.ref("r") not in aliases:
            aliases.append(f.ref("r"))
    sources = [page.path.relative_to(contract.root).as_posix()] if page.path.parent.name == "r" else []
    sources += [f.doc.path.relative_to(contract.root).as_posix() for f in members]
    out = [f"% Generated by {GENERATOR} from"]
    out += [f"% {s}" for s in sources]
    out += ["% Do not edit by hand: edit those and regenerate."]
    if page.get("doctype"):
        out.append(f"\\docType{{{page.get('doctype').strip()}}}")
    out.append(f"\\name{{{page.name}}}")
    out += [f"\\alias{{{a}}}" for a in aliases]
    out.append(f"\\title{{{rd_inline(expand_r(page.summary))}}}")

    def section(tag, lines):
        return [f"\\{tag}{{"] + lines + ["}"]

    if members:
        usage = page.get("usage")
        usage_lines = usage.strip().split("\n") if usage else [r_usage(f) for f in members]
        out += section("usage", [u.replace("%", "\\%") for u in dict.fromkeys(usage_lines)])
        arguments = []
        for key in page.sections:
            if key.startswith("argument "):
                arguments.append(f"\\item{{{key[len('argument '):]}}}{{" +
                                 "\n".join(render_rd(expand_r(page.sections[key]))) + "}")
        out += section("arguments", "\n\n".join(arguments).split("\n"))
        out += section("value", render_rd(expand_r(page.get("value") or contract.shared.get("r value"))))
    description = expand_r(page.get("description") or "")
    texts = [function_text(contract, f, "r", tolerance=False) for f in members]
    details = texts[0] if len(texts) == 1 else "\n".join("- " + " ".join(t.split()) for t in texts)
    if description:
        out += section("description", render_rd(description))
    if details:
        out += section("details" if description else "description", render_rd(details))
    # The tolerance once, unless the page's description tells it.
    for tolerance in dict.fromkeys(f.doc.get("tolerance", "r") for f in members if f.doc.get("tolerance", "r")):
        tolerance = expand_r(tolerance)
        if " ".join(tolerance.split()) not in " ".join(description.split()):
            out += ["\\section{The rule and its tolerance}{"] + render_rd(tolerance) + ["}"]
    for key in page.sections:
        if key.startswith("section "):
            out += [f"\\section{{{key[len('section '):]}}}{{"] + render_rd(expand_r(page.sections[key])) + ["}"]
    examples = page.get("examples") or "\n".join(f.doc.get("examples", "r") or "" for f in members).strip()
    if examples:
        if "\\" in examples:
            raise ContractError(f"{page.path}: an example holds a backslash, which R's help would take for markup")
        out += section("examples", [e.replace("%", "\\%") for e in examples.strip("\n").split("\n")])
    if page.get("see also"):
        out += section("seealso", render_rd(expand_r(page.get("see also"))))
    if page.get("keyword"):
        out.append(f"\\keyword{{{page.get('keyword').strip()}}}")
    return "\n".join(out) + "\n"


def r_namespace(contract):
    exports = sorted({f.row.r for f in contract.functions.values() if f.row is not None and f.row.r})
    lines = [f"# Generated by {GENERATOR} from the catalog of functions: do not edit.", ""]
    lines += [f"export({name})" for name in exports]
    lines.append('useDynLib(kavwumod, .registration = TRUE, .fixes = "C_")')
    return "\n".join(lines) + "\n"


# --- The files and regions --------------------------------------------------------------

def markdown_region(contract, section, face):
    """A section of readme.md, in Markdown, with the names of a face."""
    return "\n".join(render_text(expand(contract, contract.faces["readme"].get(section), face), 76))


# Each region: its file, its name, and its text. The markers stay; what lies
# between them is written.
def regions(contract):
    return [
        (HEADER, "conventions", c_conventions(contract)),
        (HEADER, "values", c_values(contract)),
        (Path("README.md"), "functions", markdown_region(contract, "functions", "md")),
        (Path("r/README.md"), "functions", markdown_region(contract, "r functions", "r")),
        (Path("r/README.md"), "rules", markdown_region(contract, "r rules", "r")),
    ]


def markers(path, name):
    note = f"{GENERATOR} writes it from catalog/contract"
    if path.suffix == ".h":
        return f"/* BEGIN contract:{name} ({note}) */", f"/* END contract:{name} */"
    return f"<!-- BEGIN contract:{name} ({note}) -->", f"<!-- END contract:{name} -->"


def put_region(text, path, name, content):
    begin, end = markers(path, name)
    start, stop = text.find(begin), text.find(end)
    if start < 0 or stop < start:
        raise ContractError(f"{path}: no region {name} (the lines `{begin}` and `{end}`)")
    return text[:start + len(begin)] + "\n" + content + "\n" + text[stop:]


def outputs(contract):
    """Every generated file, relative path to its text."""
    files = {}
    for path, name, content in regions(contract):
        text = files.get(path) or (contract.root / path).read_text()
        files[path] = put_region(text, path, name, content)
    files[Path("catalog/descriptions.h")] = descriptions_header(contract)
    files[Path("python/src/kavwumod/_docs.py")] = docs_module(contract)
    files[Path("python/src/kavwumod/__init__.pyi")] = stub(contract)
    for page in r_pages(contract):
        files[Path("r/man") / f"{page.name}.Rd"] = rd_page(contract, page)
    files[Path("r/NAMESPACE")] = r_namespace(contract)
    return files


def stale(contract, files):
    """Generated files that no longer have a source (a page taken away)."""
    return sorted(p.relative_to(contract.root) for p in (contract.root / "r/man").glob("*.Rd")
                  if p.relative_to(contract.root) not in files)


# --- The checks that keep a rule written once -----------------------------------------------

# The files a user reads the contract in; outside their generated regions no
# constant of a shared rule may appear.
USER_FILES = ["README.md", "r/README.md", str(HEADER), "r/DESCRIPTION", "python/src/kavwumod/*.py",
              "r/R/*.R"]
CONSTANT = re.compile(r"\b\d+(?:\.\d+)?E-\d+\b|\b0x[0-9A-F]{16}\b|-308\b")


def ruled_blocks(contract):
    """The shared blocks whose wording must stay in one place: the
    tolerances and the domain of counts of decimals. None may have a variant
    for a face: one edit changes it in every face."""
    keys = [key for key in contract.shared.sections
            if re.fullmatch(r"[\w ]*tolerance[\w ]*|decimals domain", key)]
    for key in contract.shared.sections:
        base = re.sub(r" \(\w+\)$", "", key)
        if base != key and base in keys:
            raise ContractError(f"{contract.shared.path}: `{key}`: a rule written once has no variant for a face")
    return keys


def hand_written(contract, path, files):
    text = files.get(path) or (contract.root / path).read_text()
    for region_path, name, _ in regions(contract):
        if region_path == path:
            begin, end = markers(path, name)
            start, stop = text.find(begin), text.find(end)
            text = text[:start] + "\n" * text.count("\n", start, stop) + text[stop:]
    return text


def check_written_once(contract, files):
    faults = []
    constants = set()
    for key in ruled_blocks(contract):
        constants |= set(CONSTANT.findall(contract.shared.sections[key]))
    for pattern in USER_FILES:
        for full in sorted(contract.root.glob(pattern)):
            path = full.relative_to(contract.root)
            if path in files and not any(p == path for p, _, _ in regions(contract)):
                continue  # wholly generated
            for number, line in enumerate(hand_written(contract, path, files).split("\n"), 1):
                found = [c for c in CONSTANT.findall(line) if c in constants]
                if found:
                    faults.append(f"{path}:{number}: states {', '.join(found)}, a constant of a rule of "
                                  f"{CONTRACT}/shared.md, outside the generated text: name the rule there instead")
    # An edit of each such block reaches every face.
    where = {"c": lambda p: p == HEADER, "python": lambda p: p.parts[:1] == ("python",),
             "r": lambda p: p.parts[:2] == ("r", "man"), "README.md": lambda p: p == Path("README.md"),
             "r/README.md": lambda p: p == Path("r/README.md")}
    for key in ruled_blocks(contract):
        marker = f"EDITED{abs(hash(key)) % 10**8}"
        original = contract.shared.sections[key]
        contract.shared.sections[key] = original.rstrip() + f" {marker}"
        try:
            edited = outputs(contract)
        finally:
            contract.shared.sections[key] = original
        for face, holds in where.items():
            if not any(marker in text for path, text in edited.items() if holds(path)):
                faults.append(f"{CONTRACT}/shared.md: an edit of `{key}` does not reach {face}'s documentation")
    return faults


def check_domain(contract, library):
    """The domain of counts of decimals that every face states is the one
    the C library applies (Python and R take their units from it)."""
    text = contract.shared.sections["decimals domain"]
    source = contract.shared.path.relative_to(contract.root)
    bounds = re.search(r"(-?\d+) <= d <= (-?\d+)", text)
    if not bounds:
        return [f"{source}: `decimals domain` does not read `LOW <= d <= HIGH`: {text}"]
    low, high = int(bounds[1]), int(bounds[2])
    unit = ctypes.CDLL(str(library)).kav_decimal_unit
    unit.restype, unit.argtypes = ctypes.c_double, [ctypes.c_int32]
    applied = [d for d in range(low - 50, high + 51) if unit(d) != 0.0]
    if applied != list(range(low, high + 1)):
        return [f"{source}: the domain of counts of decimals is {low}..{high}, but {library}'s "
                f"kav_decimal_unit gives a unit for {applied[0]}..{applied[-1]}" if applied else "for none"]
    return []


# --- Main ---------------------------------------------------------------------------------

def write(contract):
    files = outputs(contract)
    for path, text in files.items():
        full = contract.root / path
        if not full.exists() or full.read_text() != text:
            full.write_text(text)
            print(f"wrote {path}")
    for path in stale(contract, files):
        (contract.root / path).unlink()
        print(f"removed {path}")
    faults = check_written_once(contract, files)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def check(contract, scratch, library=None):
    files = outputs(contract)
    if scratch.exists():
        shutil.rmtree(scratch)
    differ = []
    for path, text in files.items():
        (scratch / path).parent.mkdir(parents=True, exist_ok=True)
        (scratch / path).write_text(text)
        committed = contract.root / path
        old = committed.read_text() if committed.exists() else ""
        if old != text:
            differ.append(path)
            diff = difflib.unified_diff(old.splitlines(), text.splitlines(), f"committed/{path}",
                                        f"regenerated/{path}", lineterm="")
            print("\n".join(list(diff)[:40]))
    for path in stale(contract, files):
        print(f"{path}: generated by nothing in catalog/contract any more")
        differ.append(path)
    faults = check_written_once(contract, files) + (check_domain(contract, library) if library else [])
    for fault in faults:
        print(fault)
    if differ:
        print(f"\nNot as catalog/contract makes them ({len(differ)}): " + ", ".join(map(str, differ)))
        print(f"regenerate them with: {COMMAND}   (the regenerated files: {scratch})")
    if not differ and not faults:
        domain = "; the C library applies the domain of counts stated" if library else ""
        print(f"contract: {len(files)} generated files as committed; every shared rule written once{domain}")
    return 1 if differ or faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", metavar="SCRATCH", type=Path,
                        help="regenerate into SCRATCH and compare with the committed files")
    parser.add_argument("--library", type=Path,
                        help="with --check: the C library, whose domain of counts of decimals must be the stated one")
    parser.add_argument("--root", type=Path, default=ROOT, help=argparse.SUPPRESS)
    args = parser.parse_args()
    try:
        contract = Contract(args.root.resolve())
        return check(contract, args.check.resolve(), args.library) if args.check else write(contract)
    except ContractError as error:
        print(f"{GENERATOR}: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
