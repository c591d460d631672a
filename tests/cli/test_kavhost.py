"""kavhost as users run it: identity, results, statuses, and every way a
run can go wrong (bad input and options, refused and damaged modules, module
faults and hangs, drivers that fail), each with its message and exit status.

Usage: test_kavhost.py KAVHOST --dll=PATH --native=PATH --driver=KAVDRIVE --zeroed=PATH --cases=DIR
                       [unittest options]

DIR is the source tree's case data (cases/), which the build copies beside
kavhost.
"""
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "damage"))
import pe_damage  # noqa: E402

CONFIG = {}

# Exit statuses (host/exit_status.h).
OK, BAD_INPUT, USAGE, REFUSED, MODULE_FAULT, HOST_FAILED = range(6)

# Code written over a function's first bytes.
SEGFAULT = bytes.fromhex("31 C0 8B 00")  # xor eax, eax; mov eax, [eax]
ILLEGAL = bytes.fromhex("0F 0B")         # ud2
ENDLESS = bytes.fromhex("EB FE")         # jmp $


def leaves_control_word(word):
    """Code that loads `word` into the x87 control word and returns RC_OK."""
    return (bytes.fromhex("83 EC 04 66 C7 04 24") + struct.pack("<H", word) +  # sub esp, 4; mov word [esp], WORD
            bytes.fromhex("D9 2C 24 83 C4 04 31 C0 C3"))  # fldcw [esp]; add esp, 4; xor eax, eax; ret

def writes_caller_stack(offset):
    """Code that writes 64 bytes of 5A at [esp+offset] (esp as the function
    found it) and returns RC_OK."""
    return (bytes.fromhex("57 8D BC 24") + struct.pack("<I", offset + 4) +  # push edi; lea edi, [esp+OFFSET+4]
            bytes.fromhex("B9 10 00 00 00 B8 5A 5A 5A 5A F3 AB"  # mov ecx, 16; mov eax, 5A5A5A5A; rep stosd
                          "31 C0 5F C3"))  # xor eax, eax; pop edi; ret


SYMBOLS = {"abs": "__ZN3kav7num_absENS_8ValueArgEPd", "sqrt": "__ZN3kav8num_sqrtENS_8ValueArgEPd", "round": "__ZN3kav9num_roundEPNS_8ArgBlockEPd", "mcn_main": "_mcn_main",
           "builder": "__ZN3kav20build_function_tableEv"}

# Fake drivers: a line of shell each. A driver speaks the protocol on
# descriptor 3 (host/driver_protocol.h).
FAKE_DRIVERS = {
    "silent": "exec sleep 60",
    "greets-then-silent": "exec >&3; echo hello; exec sleep 60",
    "stops-after-identity": "exec >&3; echo hello; echo ready; read l; echo 'identity a|b|c|d|e|f'; read l; exec sleep 60",
    "extra-fields": "exec >&3; echo hello; echo ready; read l; echo 'result 0 123 4 5 6 7 extra stuff'; exec sleep 60",
    "garbage": "exec >&3; echo 'Welcome to the shell'; exec sleep 60",
    "dies-at-once": "echo 'driver: cannot map memory' >&2; exit 7",
    # Replies to every call twice, rightly the first time: the second reply
    # must not be taken for the next call's.
    "replies-twice": "exec >&3; echo hello; echo ready; while read l; do case $l in call*) set -- $l; "
                     "echo \"result $2 0 4000000000000000 00 0000 1372 0 -\"; "
                     "echo \"result $2 0 4045000000000000 00 0000 1372 0 -\";; esac; done",
    # Answers every call with the next call's id.
    "wrong-id": "exec >&3; echo hello; echo ready; while read l; do case $l in call*) set -- $l; "
                "echo \"result $(($2 + 1)) 0 4045000000000000 00 0000 1372 0 -\";; esac; done",
    # Writes a line of its own on standard output before each reply, as module
    # code could: it is not taken for a reply.
    "chatty": "echo hello >&3; echo ready >&3; while read l; do case $l in call*) set -- $l; "
              "echo \"result $2 0 4045000000000000 00 0000 1372 0 -\"; "
              "echo \"result $2 0 4000000000000000 00 0000 1372 0 -\" >&3;; esac; done",
}

# Standard input given as one of these instead of bytes: closed, or a
# directory (whose reads fail).
CLOSED, DIRECTORY = "<&-", "< /"
# Standard output or error closed: a word put before the command.
CLOSE_OUTPUT, CLOSE_ERRORS = ">&-", "2>&-"


def run(*args, stdin=None, cwd=None):
    closing = [fd for word, fd in ((CLOSE_OUTPUT, 1), (CLOSE_ERRORS, 2)) if word in args]
    args = [a for a in args if a not in (CLOSE_OUTPUT, CLOSE_ERRORS)]
    if stdin == CLOSED:
        closing.append(0)
    folder = os.open("/", os.O_RDONLY) if stdin == DIRECTORY else None
    if isinstance(stdin, str) and stdin not in (CLOSED, DIRECTORY):
        stdin = stdin.encode()

    def close_them():
        for fd in closing:
            os.close(fd)
    try:
        done = subprocess.run([CONFIG["kavhost"], *args], input=stdin if isinstance(stdin, bytes) else None,
                              stdin=folder, capture_output=True, timeout=120, cwd=cwd,
                              preexec_fn=close_them if closing else None)
    finally:
        if folder is not None:
            os.close(folder)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


class Fixtures:
    """Files the table's rows name: damaged libraries, fake drivers, odd paths."""

    def __init__(self, folder):
        self.folder = folder
        self.paths = {}
        with open(CONFIG["dll"], "rb") as f:
            dll = f.read()
        layout = pe_damage.Layout(dll)

        def rva(name):
            value = layout.symbol_rva(SYMBOLS[name])
            assert value is not None, "no symbol %s in %s" % (SYMBOLS[name], CONFIG["dll"])
            return value

        self.add("crash-sqrt.dll", pe_damage.patched(dll, rva("sqrt"), SEGFAULT))
        self.add("illegal-mcn_main.dll", pe_damage.patched(dll, rva("mcn_main"), ILLEGAL))
        self.add("hang-round.dll", pe_damage.patched(dll, rva("round"), ENDLESS))
        self.add("hang-mcn_main.dll", pe_damage.patched(dll, rva("mcn_main"), ENDLESS))
        # mcn_main ends "mov eax, IMAGE_INFO; ret" and padding: its ret made
        # one that pops its caller's two arguments, or preceded by a write
        # to ESI.
        mcn_ret = dll.index(b"\xc3", layout.file_offset(rva("mcn_main"))) - layout.file_offset(rva("mcn_main"))
        assert dll[layout.file_offset(rva("mcn_main")) + mcn_ret - 5] == 0xB8, "mcn_main does not end as expected"
        self.add("mcn_main-pops.dll", pe_damage.patched(dll, rva("mcn_main") + mcn_ret, bytes.fromhex("C2 08 00")))
        self.add("mcn_main-esi.dll", pe_damage.patched(dll, rva("mcn_main") + mcn_ret, bytes.fromhex("31 F6 C3")))
        # x87 state left dirty: mcn_main, or the entry notification ("mov
        # eax, 1; ret 0Ch" and padding), loads 1 and leaves it on the stack.
        self.add("mcn_main-x87.dll", pe_damage.patched(dll, rva("mcn_main") + mcn_ret, bytes.fromhex("D9 E8 C3")))
        entry = pe_damage.u32(dll, layout.optional + pe_damage.OPTIONAL_AT["AddressOfEntryPoint"])
        assert dll[layout.file_offset(entry):layout.file_offset(entry) + 8] == bytes.fromhex("B8 01 00 00 00 C2 0C 00")
        self.add("entry-x87.dll", pe_damage.patched(dll, entry, bytes.fromhex("D9 E8 B8 01 00 00 00 C2 0C 00")))
        # Stray writes into the caller's stack, near and far.
        for offset in (0x100, 0x400, 0xF00, 0x1000, 0x3000):
            self.add("abs-stack-%X.dll" % offset, pe_damage.patched(dll, rva("abs"), writes_caller_stack(offset)))
        # The builder begins with a relocated load (5 bytes), left as it is.
        self.add("builder-bogus.dll", pe_damage.patched(dll, rva("builder") + 5, bytes.fromhex("B8 78 56 34 12 C3")))
        for name, word in [("round-up", 0x1B72), ("unmasked", 0x1340), ("precision-24", 0x1072)]:
            self.add("abs-%s.dll" % name, pe_damage.patched(dll, rva("abs"), leaves_control_word(word)))
        stamp = layout.file_header + pe_damage.FILE_AT["TimeDateStamp"]
        self.add("stale-checksum.dll", pe_damage.set_field(dll, stamp, 4, 0x12345678))
        # Values of the undamaged library that the messages name.
        self.paths["text_raw_size"] = "0x%X" % layout.sections[0]["raw_size"]
        optional, section, export = pe_damage.OPTIONAL_AT, pe_damage.SECTION_AT, pe_damage.EXPORT_AT
        self.paths["image_size"] = "0x%X" % pe_damage.u32(dll, layout.optional + optional["SizeOfImage"])
        self.paths["checksum"] = "0x%X" % pe_damage.u32(dll, layout.optional + optional["CheckSum"])
        # Loader fields set to values that once got past it, the checksum
        # recomputed so that only the loader's own checks refuse them.
        text, rdata = layout.sections[0]["header"], layout.sections[1]["header"]
        exports = layout.file_offset(layout.directories[0][0])
        relocs = layout.file_offset(layout.directories[5][0])  # a block: page RVA, then SizeOfBlock
        file_header = layout.file_header
        for name, offset, width, value in [
                ("text-va", text + section["VirtualAddress"], 4, 0xFFFFFFF0),
                ("text-raw", text + section["PointerToRawData"], 4, 0xFFFFFE00),
                ("rdata-va", rdata + section["VirtualAddress"], 4, 0x2100),
                ("text-not-executable", text + section["Characteristics"], 4, 0x40000020),
                ("sections-5", file_header + pe_damage.FILE_AT["NumberOfSections"], 2, 5),
                ("optional-ffff", file_header + pe_damage.FILE_AT["SizeOfOptionalHeader"], 2, 0xFFFF),
                ("headers-size", layout.optional + optional["SizeOfHeaders"], 4, 0x8000),
                ("directories-1", layout.optional + optional["NumberOfRvaAndSizes"], 4, 1),
                ("export-outside", layout.directory(0), 4, 0x10000),
                ("names-outside", exports + export["AddressOfNames"], 4, 0xFFFFFF00),
                ("ordinals-outside", exports + export["AddressOfNameOrdinals"], 4, 0x7FFFFFFF),
                ("reloc-page", relocs, 4, 0xFFFFFFFC), ("reloc-block", relocs + 4, 4, 0xFFF),
                ("reloc-size-1", layout.directory(5) + 4, 4, 1)]:
            self.add(name + ".dll", pe_damage.with_checksum(pe_damage.set_field(dll, offset, width, value)))
        self.add("bad-lfanew.dll", pe_damage.set_field(dll, pe_damage.E_LFANEW, 4, 0xFFFFFFFC))
        self.add("not-executable", b"#!/bin/sh\necho hello\n")
        for name, script in FAKE_DRIVERS.items():
            self.add(name, ("#!/bin/sh\n%s\n" % script).encode(), executable=True)
        fifo = os.path.join(folder, "fifo.dll")
        os.mkfifo(fifo)
        self.paths["fifo.dll"] = fifo
        self.paths["folder"] = folder

    def add(self, name, data, executable=False):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if executable:
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.paths[name] = path

    def expand(self, words):
        """Words with {name} replaced by a fixture's path or a CONFIG entry."""
        table = dict(CONFIG, **self.paths)
        out = []
        for w in words:
            for key, value in table.items():
                w = w.replace("{%s}" % key, value)
            out.append(w)
        return out


def case_count(folder):
    """The cases of a folder of case data: the lines of its conformance/ and
    worst/ files that begin with a function's name (cases/README.md)."""
    count = 0
    for part in ("conformance", "worst"):
        for name in os.listdir(os.path.join(folder, part)):
            if name.endswith(".cases"):
                with open(os.path.join(folder, part, name)) as f:
                    count += sum(1 for line in f if line.lstrip()[:1].isalpha())
    return count


class VerifyCases(unittest.TestCase):
    """--verify reads the cases beside kavhost, found from its own folder as
    installed (bin/../share/kavwumod/cases), the build tree laid out alike."""

    def install_like(self, folder, with_cases=True):
        """kavhost copied to folder/bin, and the source's cases to
        folder/share/kavwumod/cases."""
        os.makedirs(os.path.join(folder, "bin"))
        program = os.path.join(folder, "bin", "kavhost")
        shutil.copy2(CONFIG["kavhost"], program)
        if with_cases:
            for part in ("conformance", "worst"):
                shutil.copytree(os.path.join(CONFIG["cases"], part),
                                os.path.join(folder, "share", "kavwumod", "cases", part))
        return program

    def verify(self, program):
        done = subprocess.run([program, "--quiet", "--verify"], capture_output=True, timeout=300)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_the_build_tree_holds_the_cases_where_an_install_does(self):
        code, out, err = run("--quiet", "--verify")
        built = os.path.realpath(os.path.join(os.path.dirname(CONFIG["kavhost"]), "..", "share", "kavwumod", "cases"))
        self.assertEqual(out.strip(), "verify: %d cases of %s (conformance tables and worst cases), 0 differ"
                         % (case_count(CONFIG["cases"]), built), err)
        self.assertEqual(code, OK)

    def test_an_installed_kavhost_finds_the_cases_installed_with_it(self):
        with tempfile.TemporaryDirectory() as folder:
            program = self.install_like(folder)
            code, out, err = self.verify(program)
            self.assertEqual(out.strip(), "verify: %d cases of %s (conformance tables and worst cases), 0 differ"
                             % (case_count(CONFIG["cases"]), os.path.realpath(os.path.join(
                                 folder, "share", "kavwumod", "cases"))), err)
            self.assertEqual(code, OK, err)

    def test_missing_or_unreadable_cases_are_a_failure_of_kavhost(self):
        with tempfile.TemporaryDirectory() as folder:
            program = self.install_like(folder, with_cases=False)
            code, out, err = self.verify(program)
            self.assertIn("verify: cannot read the cases: %s/bin/../share/kavwumod/cases/conformance: no case files"
                          % folder, err)
            self.assertEqual(code, HOST_FAILED, out + err)
        with tempfile.TemporaryDirectory() as folder:
            program = self.install_like(folder)
            with open(os.path.join(folder, "share", "kavwumod", "cases", "worst", "round.cases"), "a") as f:
                f.write("rnd 0 0 2 00 -> 0 0 00\n")
            code, out, err = self.verify(program)
            self.assertIn("worst/round.cases:", err)
            self.assertIn(": cannot read the case: no function rnd", err)
            self.assertEqual(code, HOST_FAILED, out + err)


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
        # A subnormal is read as written, although the C library calls it out of range.
        (["abs", "4e-320"], "abs(4e-320) = 4e-320  0x0000000000001FA0  RC_OK"),
    ]

    def test_results_on_both_vehicles(self):
        for vehicle in ([], ["--native"]):
            for words, line in self.CASES:
                with self.subTest(vehicle=vehicle, call=words):
                    code, out, err = run("--quiet", *vehicle, *words)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(out.strip(), line)

    def test_standard_input_one_call_per_line(self):
        # Tabs separate words; a CR before the line end is a blank.
        code, out, err = run("--quiet", stdin=b"# a comment\nabs -2\n\nfloor\t2.5\r\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["abs(-2) = 2  0x4000000000000000  RC_OK",
                                            "floor(2.5) = 2  0x4000000000000000  RC_OK"])

    def test_a_library_named_without_a_slash_is_the_file_in_the_current_folder(self):
        folder, name = os.path.split(CONFIG["native"])
        code, out, err = run("--quiet", "--native=" + name, "abs", "-1", cwd=folder)
        self.assertEqual((code, out.strip()), (0, "abs(-1) = 1  0x3FF0000000000000  RC_OK"), err)


def bits(value):
    return "0x%016X" % struct.unpack("<Q", struct.pack("<d", value))[0]


class Streaming(unittest.TestCase):
    def test_long_input_comes_out_in_order_alike_on_both_vehicles(self):
        # More lines than a batch, with bad lines and comments between them:
        # results and messages in input order, the same through either driver.
        words = ["abs -%d.5", "floor %d.25", "round %d.675 0.01", "mod %d 7", "nope %d", "sqrt x%d", "# %d",
                 "trunc_len %d.14159 4", "snap %d.9999999999995", ""]
        text = "".join(words[i % len(words)].replace("%d", str(i)) + "\n" for i in range(3000))
        outcomes = []
        for vehicle in ([], ["--native"]):
            code, out, err = run("--quiet", *vehicle, stdin=text)
            self.assertEqual(code, BAD_INPUT, err)
            outcomes.append((out, err))
        self.assertEqual(outcomes[0], outcomes[1])
        out, err = outcomes[0]
        self.assertEqual(len(out.splitlines()), 3000 * 6 // 10)
        self.assertEqual(out.splitlines()[:2], ["abs(-0.5) = 0.5  0x3FE0000000000000  RC_OK",
                                                "floor(1.25) = 1  0x3FF0000000000000  RC_OK"])
        numbers = [int(line.split()[2].rstrip(":")) for line in err.splitlines()]
        self.assertEqual(numbers, sorted(numbers))
        self.assertEqual(len(numbers), 600)


class Failures(unittest.TestCase):
    """Every way a run goes wrong: the command (words with {fixture}
    placeholders; DRIVE runs the native driver itself instead of kavhost),
    its standard input, a fragment of its messages, and its exit status."""

    TABLE = [
        # Bad input: named, later lines still run, exit 1.
        (["cube", "2"], None, "unknown function 'cube'", BAD_INPUT),
        (["sqrt", "two"], None, "'two' is not a number (argument 1 of sqrt)", BAD_INPUT),
        (["sqrt", "1", "2"], None, "sqrt takes 1 argument, not 2", BAD_INPUT),
        (["round"], None, "round takes 1 or 2 arguments, not 0", BAD_INPUT),
        (["mod", "1"], None, "mod takes 2 arguments, not 1", BAD_INPUT),
        (["abs", "bits:XYZ"], None, "'bits:XYZ' is not a number", BAD_INPUT),
        (["sqrt", "1e999"], None, "'1e999' is too large for a double (it would read as infinity)", BAD_INPUT),
        (["sqrt", "--", "-1e-999"], None, "'-1e-999' is too small for a double (it would read as zero)", BAD_INPUT),
        ([], b"sqrt 3\0\n", "line 1: control character 0x00 (NUL) at column 7", BAD_INPUT),
        ([], b"sqrt\x0b3\n", "line 1: control character 0x0B at column 5", BAD_INPUT),
        ([], b"sqrt 3\r4\n", "line 1: control character 0x0D (carriage return) at column 7", BAD_INPUT),
        ([], b"sqrt " + b"1" * 5000 + b"\n", "line 1: longer than 4096 bytes", BAD_INPUT),
        # Options: exactly what they say, or exit 2.
        (["--cw=ZZZZ", "sqrt", "2"], None, "--cw needs 1 to 4 hex digits, not 'ZZZZ'", USAGE),
        (["--cw=", "sqrt", "2"], None, "--cw needs 1 to 4 hex digits, not ''", USAGE),
        (["--cw=123456", "sqrt", "2"], None, "--cw needs 1 to 4 hex digits, not '123456'", USAGE),
        (["--flags=1FF", "sqrt", "2"], None, "--flags needs 1 or 2 hex digits, not '1FF'", USAGE),
        (["--timeout=0", "sqrt", "2"], None, "--timeout needs a number of seconds above 0", USAGE),
        (["--dll=", "sqrt", "2"], None, "--dll= needs a path", USAGE),
        (["--verbose", "sqrt", "2"], None, "unknown option '--verbose'", USAGE),
        # Module files that are refused before anything is read or mapped.
        (["--dll={folder}", "sqrt", "2"], None, "is a directory, not a regular file", REFUSED),
        (["--dll={fifo.dll}", "sqrt", "2"], None, "is a FIFO, not a regular file", REFUSED),
        (["--dll=/dev/zero", "sqrt", "2"], None, "is a character device, not a regular file", REFUSED),
        (["--dll=/nonexistent/kavwumod.dll", "sqrt", "2"], None, "cannot load the module: cannot open", REFUSED),
        (["--native=/nonexistent/libkavwumod.so", "abs", "1"], None, "cannot load the module: cannot open", REFUSED),
        (["--dll={bad-lfanew.dll}", "sqrt", "2"], None, "e_lfanew 0xFFFFFFFC: the PE signature", REFUSED),
        (["--dll={text-va.dll}"], "", "section 1 (.text) VirtualAddress 0xFFFFFFF0: not a multiple of", REFUSED),
        (["--dll={text-raw.dll}"], "", "PointerToRawData 0xFFFFFE00, SizeOfRawData {text_raw_size}: the raw data runs past",
         REFUSED),
        (["--dll={rdata-va.dll}"], "", "section 2 (.rdata) VirtualAddress 0x2100: not a multiple of", REFUSED),
        (["--dll={text-not-executable.dll}"], "", "AddressOfEntryPoint 0x10B0: not inside an executable section",
         REFUSED),
        (["--dll={sections-5.dll}"], "", "SizeOfImage {image_size}: the sections end at 0x", REFUSED),
        (["--dll={optional-ffff.dll}"], "", "SizeOfOptionalHeader 0xFFFF: the optional header at offset", REFUSED),
        (["--dll={headers-size.dll}"], "", "SizeOfHeaders 0x8000: ", REFUSED),
        (["--dll={directories-1.dll}"], "", "NumberOfRvaAndSizes 1: no base relocation directory", REFUSED),
        (["--dll={export-outside.dll}"], "", "export directory (RVA 0x10000, size 0x48): not within one section",
         REFUSED),
        (["--dll={names-outside.dll}"], "", "export directory AddressOfNames 0xFFFFFF00 (1 entries): not within",
         REFUSED),
        (["--dll={ordinals-outside.dll}"], "", "export directory AddressOfNameOrdinals 0x7FFFFFFF", REFUSED),
        (["--dll={reloc-page.dll}"], "", "VirtualAddress 0xFFFFFFFC: not a page of the image", REFUSED),
        (["--dll={reloc-block.dll}"], "", "SizeOfBlock 0xFFF: not a multiple of 4", REFUSED),
        (["--dll={reloc-size-1.dll}"], "", "its header runs past the end of the directory (size 0x1)", REFUSED),
        (["--dll={stale-checksum.dll}", "sqrt", "2"], None,
         "CheckSum {checksum}: the file sums to", REFUSED),
        (["--dll={stale-checksum.dll}", "sqrt", "2"], None, "(--ignore-checksum loads it all the same)", REFUSED),
        (["--ignore-checksum", "--dll={stale-checksum.dll}", "sqrt", "2"], None, "sqrt(2) = 1.4142135623730951", OK),
        # Module faults: reported against the call, exit 4; kavhost lives on.
        (["--cw=0", "sqrt", "2"], None, "sqrt(2): module fault in num_sqrt: ", MODULE_FAULT),
        (["--native", "--cw=0", "sqrt", "2"], None, "sqrt(2): module fault in num_sqrt: SIGFPE", MODULE_FAULT),
        (["--dll={crash-sqrt.dll}", "sqrt", "2"], None,
         "sqrt(2): module fault in num_sqrt: SIGSEGV (invalid memory access at 0x0) at code address crash-sqrt.dll+0x",
         MODULE_FAULT),
        (["--dll={crash-sqrt.dll}", "--quiet"], "sqrt 2\nsqrt 4\nsqrt 9\nabs 1\n", "abs(1) = 1", MODULE_FAULT),
        (["--dll={illegal-mcn_main.dll}", "abs", "1"], None,
         "the module failed while starting: in mcn_main: SIGILL (illegal instruction) at code address", MODULE_FAULT),
        (["--native={zeroed}", "abs", "1"], None,
         "the module failed while starting: the image information at 0x", MODULE_FAULT),
        # An x87 control word left other than a call may leave it (unchanged,
        # or after a directed rounding step rounding to nearest with 64-bit
        # precision) is a module fault naming the fields that changed.
        (["--quiet", "--dll={abs-round-up.dll}", "abs", "1"], None,
         "abs(1): module fault in num_abs: x87 control word left changed (1372 -> 1B72: rounding control)", MODULE_FAULT),
        (["--quiet", "--dll={abs-unmasked.dll}", "abs", "1"], None,
         "x87 control word left changed (1372 -> 1340: exception masks)", MODULE_FAULT),
        (["--quiet", "--dll={abs-precision-24.dll}", "abs", "1"], None,
         "x87 control word left changed (1372 -> 1072: precision control)", MODULE_FAULT),
        # Every reply is tied to its call: a repeated reply, or one with
        # another call's id, puts the driver out of step (a module fault);
        # what the driver writes on its standard output is not a reply.
        (["--quiet", "--driver={replies-twice}"], "sqrt 4\nsqrt 2\n",
         "line 2: sqrt(2): module fault in num_sqrt: the driver's replies are out of step: a reply for call 0 where "
         "call 1's was due", MODULE_FAULT),
        (["--quiet", "--driver={wrong-id}", "sqrt", "2"], None,
         "sqrt(2): module fault in num_sqrt: the driver's replies are out of step: a reply for call 1 where call 0's",
         MODULE_FAULT),
        (["--quiet", "--driver={chatty}", "sqrt", "4"], None, "sqrt(4) = 2  0x4000000000000000  RC_OK", OK),
        # Standard input, output and error: a closed input with a call on the
        # command line is no error; a closed or failing one without is; so is
        # a closed output; with errors closed, the exit status still tells.
        (["--quiet", "sqrt", "2"], CLOSED, "sqrt(2) = 1.4142135623730951", OK),
        (["--quiet"], CLOSED, "kavhost: cannot read standard input: it is closed", HOST_FAILED),
        (["--quiet"], DIRECTORY, "kavhost: cannot read standard input: Is a directory", HOST_FAILED),
        ([CLOSE_OUTPUT, "--quiet", "sqrt", "2"], None, "kavhost: cannot write the results: Bad file descriptor",
         HOST_FAILED),
        ([CLOSE_OUTPUT, "--help"], None, "kavhost: cannot write the help", HOST_FAILED),
        ([CLOSE_ERRORS, "--quiet", "--dll=/nonexistent/kavwumod.dll", "sqrt", "2"], None, "", REFUSED),
        ([CLOSE_ERRORS, "--quiet", "--dll={crash-sqrt.dll}", "sqrt", "2"], None, "", MODULE_FAULT),
        # The fault budget: past it kavhost stops, saying how many lines were
        # not run.
        (["--quiet", "--max-faults=2", "--dll={crash-sqrt.dll}"], "sqrt 2\nsqrt 3\n# c\nsqrt 4\nabs 1",
         "kavhost: stopped at line 2 after 2 module faults (--max-faults); 3 lines after it were not run",
         MODULE_FAULT),
        (["--quiet", "--max-faults=1", "--native", "--cw=0", "sqrt", "2"], None,
         "kavhost: stopped after 1 module fault (--max-faults)", MODULE_FAULT),
        (["--max-faults=-1", "sqrt", "2"], None, "--max-faults needs a number from 0 to 1000000000, not '-1'", USAGE),
        # 10^4 faulting lines under the default budget end with its message.
        (["--quiet", "--native", "--cw=0"], "sqrt 2\n" * 10000,
         "kavhost: stopped at line 100 after 100 module faults (--max-faults); 9900 lines after it were not run",
         MODULE_FAULT),
        # The discipline of mcn_main and the builder is checked as every
        # function's: a fault while starting (exit 4), named.
        (["--dll={mcn_main-pops.dll}", "abs", "1"], None,
         "the module failed while starting: mcn_main left stack pointer moved by 8", MODULE_FAULT),
        (["--dll={mcn_main-esi.dll}", "abs", "1"], None,
         "the module failed while starting: mcn_main left callee-saved registers not preserved", MODULE_FAULT),
        # x87 state left by mcn_main or the entry notification: one fault,
        # while starting, not one on every call.
        (["--dll={mcn_main-x87.dll}"], "abs 1\nabs 2\n",
         "the module failed while starting: mcn_main left x87 register stack not empty (tag word 3FFF)", MODULE_FAULT),
        (["--dll={entry-x87.dll}", "abs", "1"], None,
         "the module failed while starting: the entry notification left x87 register stack not empty (tag word 3FFF)",
         MODULE_FAULT),
        # A write into the caller's stack, wherever it lands above the
        # arguments: seen after the call, or a signal past the bytes kept;
        # either way a fault of the call, and the next line runs.
        (["--quiet", "--dll={abs-stack-100.dll}"], "abs 1\nsqrt 4\n",
         "line 1: abs(1): module fault in num_abs: the caller's stack changed at esp+0x100 (F2 -> 5A)", MODULE_FAULT),
        (["--quiet", "--dll={abs-stack-400.dll}"], "abs 1\nsqrt 4\n",
         "abs(1): module fault in num_abs: the caller's stack changed at esp+0x400 (F4 -> 5A), esp+0x401", MODULE_FAULT),
        (["--quiet", "--dll={abs-stack-400.dll}"], "abs 1\nsqrt 4\n", "sqrt(4) = 2  0x4000000000000000  RC_OK",
         MODULE_FAULT),
        (["--quiet", "--dll={abs-stack-F00.dll}", "abs", "1"], None,
         "module fault in num_abs: the caller's stack changed at esp+0xF00 (", MODULE_FAULT),
        (["--quiet", "--dll={abs-stack-1000.dll}", "abs", "1"], None, "module fault in num_abs: SIGSEGV (invalid memory "
         "access at 0x", MODULE_FAULT),
        (["--quiet", "--dll={abs-stack-3000.dll}"], "abs 1\nsqrt 4\n", "sqrt(4) = 2  0x4000000000000000  RC_OK",
         MODULE_FAULT),
        (["--dll={builder-bogus.dll}", "abs", "1"], None,
         "the module failed while starting: the builder returned 0x12345678, not a table the host's allocator "
         "handed out", MODULE_FAULT),
        # --verify: the conformance tables and the worst cases through the
        # module; a difference or a fault is a module fault.
        (["--quiet", "--verify"], None, "conformance tables and worst cases), 0 differ", OK),
        (["--quiet", "--native", "--verify"], None, "conformance tables and worst cases), 0 differ", OK),
        (["--quiet", "--verify", "--dll={abs-round-up.dll}"], None,
         " (abs of -0): abs(bits:8000000000000000): module fault: x87 control word left changed", MODULE_FAULT),
        (["--verify", "sqrt", "2"], None, "--verify takes no call", USAGE),
        # Hangs: a timeout on every reply.
        # (Drivers under an emulator on a busy machine take a while to start.)
        (["--timeout=3", "--dll={hang-round.dll}", "--quiet"], "round 2.5\nabs -3\n",
         "line 1: round(2.5): module fault in num_round: no reply within 3 s; the driver was stopped", MODULE_FAULT),
        (["--timeout=3", "--dll={hang-round.dll}", "--quiet"], "round 2.5\nabs -3\n", "abs(-3) = 3", MODULE_FAULT),
        (["--timeout=3", "--dll={hang-mcn_main.dll}", "abs", "1"], None, "the module did not start within 3 s",
         MODULE_FAULT),
        (["--timeout=2", "--driver={stops-after-identity}", "abs", "1"], None,
         "abs(1): module fault in num_abs: no reply within 2 s", MODULE_FAULT),
        (["--timeout=2", "--driver={greets-then-silent}", "abs", "1"], None, "the module did not start within 2 s",
         MODULE_FAULT),
        # Drivers that do not come up or do not speak the protocol: exit 5,
        # with what they said on their standard error.
        (["--timeout=2", "--driver={silent}", "abs", "1"], None, "did not answer within 2 s", HOST_FAILED),
        (["--driver=/nonexistent/kavdrive32", "abs", "1"], None,
         "cannot run the driver /nonexistent/kavdrive32: No such file or directory", HOST_FAILED),
        (["--driver={not-executable}", "abs", "1"], None, "not-executable: not executable", HOST_FAILED),
        (["--driver={dies-at-once}", "abs", "1"], None,
         "ended at once (it exited with status 7); its standard error: driver: cannot map memory", HOST_FAILED),
        (["--timeout=2", "--driver={garbage}", "abs", "1"], None,
         "does not speak the driver protocol: it wrote 'Welcome to the shell'", HOST_FAILED),
        (["--timeout=2", "--quiet", "--driver={extra-fields}", "abs", "1"], None,
         "the driver's reply is not one: 'result 0 123 4 5 6 7 extra stuff'", HOST_FAILED),
        # The driver answers every request, malformed or not.
        (["DRIVE", "--module={native}"], "batch 4294967295\n", "error batch N '4294967295' is not a number from 1 to",
         OK),
        (["DRIVE", "--module={native}"], "call 1 zz\n", "error 1 a call request has 9 fields", OK),
        (["DRIVE", "--module={native}"], "call x 1 zz\n", "error - a call request has 9 fields", OK),
        (["DRIVE", "--module={native}"], "call 5 12 0 0 1 00 1372 0\n",
         "error 5 SLOT '12' is not a number from 1 to 11", OK),
        (["DRIVE", "--module={native}"], "call 5 1 3FF0000000000000 0000000000000000 1 0 1372 0\n",
         "error 5 FLAGS '0' is not 2 hex digits", OK),
        (["DRIVE", "--module={native}"], "call 4294967296 1 3FF0000000000000 0000000000000000 1 00 1372 0\n",
         "error - ID '4294967296' is not a number from 0 to 4294967295", OK),
        (["DRIVE", "--module={native}"], "call 4294967295 10 4010000000000000 0000000000000000 1 00 1372 0\n",
         "result 4294967295 0 4000000000000000 00 ", OK),
        (["DRIVE", "--module={native}"], "x" * 2000 + "\n", "error a request longer than 1024 bytes", OK),
        (["DRIVE", "--module={folder}"], "", "refused", REFUSED),
        (["DRIVE"], "", "error usage", USAGE),
    ]

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.fixtures = Fixtures(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_failure_is_named_and_exits_with_its_status(self):
        for words, stdin, fragment, status in self.TABLE:
            with self.subTest(command=words, stdin=stdin[:40] if stdin else None):
                args = self.fixtures.expand(words)
                data = stdin.encode() if isinstance(stdin, str) and stdin not in (CLOSED, DIRECTORY) else stdin
                self.assertNotIn("{", " ".join(args))
                if args and args[0] == "DRIVE":
                    done = subprocess.run([CONFIG["driver"], *args[1:]], input=data or b"", capture_output=True,
                                          timeout=60)
                    code, out, err = done.returncode, done.stdout.decode(), done.stderr.decode()
                else:
                    code, out, err = run(*args, stdin=data)
                self.assertIn(self.fixtures.expand([fragment])[0], out + err)
                self.assertEqual(code, status, out + err)

    def test_bad_lines_do_not_stop_the_others(self):
        code, out, err = run("--quiet", stdin="sqrt 4\nnope 1\nsqrt x\nsqrt 9\n")
        self.assertEqual(code, BAD_INPUT)
        self.assertEqual(out.splitlines(), ["sqrt(4) = 2  0x4000000000000000  RC_OK",
                                            "sqrt(9) = 3  0x4008000000000000  RC_OK"])
        self.assertIn("line 2: unknown function 'nope'", err)
        self.assertIn("line 3: 'x' is not a number", err)

    def test_every_line_after_a_fault_goes_to_a_new_driver(self):
        code, out, err = run("--quiet", "--dll=" + self.fixtures.paths["crash-sqrt.dll"],
                             stdin="abs -1\nsqrt 2\nabs -2\nsqrt 3\nbad\nabs -4\n")
        self.assertEqual(code, MODULE_FAULT, err)
        self.assertEqual([l.split(" =")[0] for l in out.splitlines()], ["abs(-1)", "abs(-2)", "abs(-4)"])
        self.assertEqual(err.count("module fault in num_sqrt: SIGSEGV"), 2, err)
        self.assertIn("line 5: unknown function 'bad'", err)

    def test_a_fault_or_a_hang_inside_a_batch_is_its_own_lines(self):
        # Long inputs go to the driver in batches: a fault or a hang is still
        # reported against its line, and every other line has its result.
        lines = ["abs -%d" % i for i in range(1, 601)]
        for broken, fixture, function in [(150, "crash-sqrt.dll", "sqrt"), (420, "hang-round.dll", "round")]:
            with self.subTest(fixture=fixture):
                calls = list(lines)
                calls[broken - 1] = "%s 2" % function
                code, out, err = run("--quiet", "--timeout=3", "--dll=" + self.fixtures.paths[fixture],
                                     stdin="\n".join(calls) + "\n")
                self.assertEqual(code, MODULE_FAULT, err)
                self.assertEqual(out.splitlines(), ["abs(-%d) = %d  %s  RC_OK" % (i, i, bits(i)) for i in
                                                    range(1, 601) if i != broken])
                self.assertEqual(err.strip().splitlines(),
                                 ["kavhost: line %d: %s(2): module fault in num_%s: " % (broken, function, function)
                                  + err.split("num_%s: " % function, 1)[1].strip()])

    def test_the_module_file_is_read_once_per_run(self):
        # A hang costs the driver; the next one loads the bytes read at the
        # start, not the file as it is now (replaced by one whose sqrt faults).
        path = os.path.join(self.folder.name, "replaced.dll")
        with open(self.fixtures.paths["hang-round.dll"], "rb") as f:
            original = f.read()
        with open(path, "wb") as f:
            f.write(original)
        proc = subprocess.Popen([CONFIG["kavhost"], "--quiet", "--timeout=3", "--dll=" + path], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(b"round 2.5\n")
        proc.stdin.flush()
        self.assertIn(b"no reply within 3 s", proc.stderr.readline())
        with open(self.fixtures.paths["crash-sqrt.dll"], "rb") as f, open(path + ".new", "wb") as new:
            new.write(f.read())
        os.replace(path + ".new", path)
        out, err = proc.communicate(b"sqrt 2\n", timeout=120)
        self.assertEqual(out.decode().strip(), "sqrt(2) = 1.4142135623730951  0x3FF6A09E667F3BCD  RC_OK", err)
        self.assertEqual(proc.returncode, MODULE_FAULT)

    def test_a_closed_output_is_reported_not_a_silent_sigpipe(self):
        proc = subprocess.Popen([CONFIG["kavhost"], "--quiet"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.close()
        _, err = proc.communicate(b"abs 1\n" * 2000, timeout=120)
        self.assertNotEqual(proc.returncode, -signal.SIGPIPE)
        self.assertEqual(proc.returncode, HOST_FAILED)
        self.assertIn(b"cannot write the results", err)

    def test_help_lists_the_exit_statuses(self):
        code, out, _ = run("--help")
        self.assertEqual(code, OK)
        for line in ("3  the module was refused", "4  a module fault", "5  kavhost failed"):
            self.assertIn(line, out)


if __name__ == "__main__":
    CONFIG["kavhost"] = sys.argv.pop(1)
    while len(sys.argv) > 1 and sys.argv[1].startswith("--") and "=" in sys.argv[1]:
        key, _, value = sys.argv.pop(1)[2:].partition("=")
        CONFIG[key] = value
    unittest.main(verbosity=2)
