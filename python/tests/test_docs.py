"""The examples in the package's docstrings (the ufuncs' included) and in the
README run as shown."""
import doctest
from pathlib import Path

import numpy as np

import kavwumod

README = Path(__file__).resolve().parents[2] / "README.md"


def test_docstrings():
    result = doctest.testmod(kavwumod, extraglobs={"kavwumod": kavwumod, "np": np}, report=True,
                             optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0


def test_readme_examples():
    result = doctest.testfile(str(README), module_relative=False, report=True)
    assert result.attempted > 0 and result.failed == 0
