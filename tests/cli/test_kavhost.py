"""kavhost as users run it: identity, results, statuses and bad input."""
import subprocess
import sys
import unittest

KAVHOST = None


def run(*args, stdin=None):
    done = subprocess.run([KAVHOST, *args], input=stdin, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


class Identity(unittest.TestCase):
    def test_both_vehicles_identify_the_module(self):
        for vehicle in ([], ["--native"]):
            with self.subTest(vehicle=vehicle):
                code, out, _ = run(*vehicle, "abs", "1")
                self.assertEqual(code, 0)
                first = out.splitlines()[0]
                for part in ("KAV_Image_Information=", "version 8.00", "release 8.01.01M0P050800",
                             "revision 001", "built Oct  9 2000", "descriptor kavwumod"):
                    self.assertIn(part, first)


class Calls(unittest.TestCase):
    CASES = [
        (["sqrt", "2"], "sqrt(2) = 1.4142135623730951  0x3FF6A09E667F3BCD  RC_OK"),
        (["recip", "--", "-0.0"], "recip(-0.0) = missing  0x7FF00BADC0FFEE01  RC_INVALID_ARGUMENT"),
        (["round", "2.675", "0.01"], "round(2.675, 0.01) = 2.68  0x400570A3D70A3D71  RC_OK"),
        (["round", "-0.3"], "round(-0.3) = -0  0x8000000000000000  RC_OK"),
        (["round", "1", "0"], "round(1, 0) = missing  0x7FF00BADC0FFEE01  RC_INVALID_ARGUMENT  flags 0x01"),
        (["mod", "6.7E19", "7"], "mod(6.7E19, 7) = -4  0xC010000000000000  RC_OK"),
        (["ceil", "0"], "ceil(0) = -0  0x8000000000000000  RC_OK"),
        (["snap", "2.9999999999995"], "snap(2.9999999999995) = 3  0x4008000000000000  RC_OK"),
        (["sign", "bits:8000000000000001"], "sign(bits:8000000000000001) = -1  0xBFF0000000000000  RC_OK"),
        (["trunc_len", "3.14159", "4"], "trunc_len(3.14159, 4) = 3.1415882110595703  0x400921F900000000  RC_OK"),
        (["int", "nan"], "int(nan) = missing  0x7FF00BADC0FFEE01  RC_MISSING_OPERAND"),
    ]

    def test_results_on_both_vehicles(self):
        for vehicle in ([], ["--native"]):
            for words, line in self.CASES:
                with self.subTest(vehicle=vehicle, call=words):
                    code, out, err = run("--quiet", *vehicle, *words)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(out.strip(), line)

    def test_standard_input_one_call_per_line(self):
        code, out, err = run("--quiet", stdin="# a comment\nabs -2\n\nfloor 2.5\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["abs(-2) = 2  0x4000000000000000  RC_OK",
                                            "floor(2.5) = 2  0x4000000000000000  RC_OK"])


class BadInput(unittest.TestCase):
    def test_each_error_names_the_input_and_fails(self):
        cases = [
            (["cube", "2"], "unknown function 'cube'"),
            (["sqrt", "two"], "'two' is not a number"),
            (["sqrt", "1", "2"], "sqrt takes 1 argument, not 2"),
            (["round"], "round takes 1 or 2 arguments, not 0"),
            (["mod", "1"], "mod takes 2 arguments, not 1"),
            (["abs", "bits:XYZ"], "'bits:XYZ' is not a number"),
        ]
        for words, message in cases:
            with self.subTest(call=words):
                code, out, err = run("--quiet", *words)
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)

    def test_later_lines_still_run(self):
        code, out, err = run("--quiet", stdin="sqrt 4\nnope 1\nsqrt x\nsqrt 9\n")
        self.assertNotEqual(code, 0)
        self.assertEqual(out.splitlines(), ["sqrt(4) = 2  0x4000000000000000  RC_OK",
                                            "sqrt(9) = 3  0x4008000000000000  RC_OK"])
        self.assertIn("unknown function 'nope'", err)
        self.assertIn("'x' is not a number", err)

    def test_a_module_that_cannot_be_loaded(self):
        code, _, err = run("--native=/nonexistent/libkavwumod.so", "abs", "1")
        self.assertNotEqual(code, 0)
        self.assertIn("cannot load the module", err)


if __name__ == "__main__":
    KAVHOST = sys.argv.pop(1)
    unittest.main(verbosity=2)
