"""The caller's floating-point state: every path of the package (float64
columns long and short, numbers, objects, text, counts of decimals,
refusals) leaves it as it found it and gives the same results under every
exception unmasked, the inexact one included. The calls run in a process of
their own (fp_state_calls.py), so that a SIGFPE fails this test instead of
ending pytest."""
import os
import platform
import signal
import subprocess
import sys
from pathlib import Path

import pytest


@pytest.mark.skipif(platform.machine() != "x86_64", reason="unmasking exceptions is glibc's on x86-64")
def test_every_path_under_unmasked_exceptions():
    program = Path(__file__).with_name("fp_state_calls.py")
    run = subprocess.run([sys.executable, str(program)], capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if run.returncode < 0:
        pytest.fail(f"the calls ended by {signal.Signals(-run.returncode).name}\n{run.stdout}{run.stderr}")
    assert run.returncode == 0, run.stdout + run.stderr
