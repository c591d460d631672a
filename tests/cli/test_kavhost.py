"""kavhost as users run it: identity, results, statuses, and every way a
run can go wrong (bad input and options, refused and damaged modules, module
faults and hangs, drivers that fail), each with its message and exit status.

Usage: test_kavhost.py KAVHOST --dll=PATH --native=PATH --driver=KAVDRIVE --driver32=KAVDRIVE32 --zeroed=PATH
                       --crafted=PATH --cases=DIR [unittest options]

DIR is the source tree's case data (cases/), which the build copies beside
kavhost. The DLL's rows of the tables run twice: as this machine runs the
32-bit driver, and under qemu-i386 forced (KAVHOST_EMULATOR), the way a
machine that cannot run 32-bit programs runs it.
"""
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "damage"))
import pe_damage  # noqa: E402

CONFIG = {}


def process_time(pid):
    """The processor time `pid` has had, in clock ticks (0 once it is gone)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def descendants(pid):
    """The processes below `pid`, parents before their children."""
    out = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(c) for c in f.read().split()]
    except OSError:
        return out
    for child in children:
        out.append(child)
        out.extend(descendants(child))
    return out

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


# 32-bit code for num_abs(double x, double* result) that breaks the rules a
# module keeps (cdecl: x at [esp+4], the result's address at [esp+12]). Each
# returns RC_OK, or ends its process; what it does to the machine, if it gets
# through, the tests look for.
RETURN_OK = bytes.fromhex("31 C0 C3")                 # xor eax, eax; ret
EXIT_0 = bytes.fromhex("B8 01 00 00 00 31 DB CD 80")  # exit(0) by int 0x80


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def with_text(text, body):
    """`call` over `text` (so that the next instruction finds its address on
    the stack), then `body`, which starts by popping it."""
    return b"\xE8" + u32(len(text)) + text + body


def writes(fd, text):
    """write(fd, text) by int 0x80, EBX kept."""
    return (bytes.fromhex("53 B8 04 00 00 00 BB") + u32(fd) +                  # push ebx; mov eax, 4; mov ebx, fd
            with_text(text, b"\x59\xBA" + u32(len(text)) + b"\xCD\x80\x5B"))   # pop ecx; mov edx, len; int 0x80; pop ebx


def opens_file(path):
    """open(path, O_WRONLY | O_CREAT, 0644)."""
    return (b"\x53" + with_text(path.encode() + b"\0", bytes.fromhex(
        "5B B8 05 00 00 00 B9 41 00 00 00 BA A4 01 00 00 CD 80 5B")) + RETURN_OK)


def connects(port):
    """socket(AF_INET, SOCK_STREAM, 0), then connect() to 127.0.0.1:port."""
    address = b"\x02\x00" + struct.pack(">H", port)  # sin_family AF_INET, sin_port
    return (bytes.fromhex("53 56 B8 67 01 00 00 BB 02 00 00 00 B9 01 00 00 00 31 D2 CD 80 89 C6"
                          "68 7F 00 00 01 68") + address +                    # push 127.0.0.1; push port, family
            bytes.fromhex("B8 6A 01 00 00 89 F3 89 E1 BA 10 00 00 00 CD 80 83 C4 08 5E 5B") + RETURN_OK)


FORKS = bytes.fromhex("B8 02 00 00 00 CD 80 85 C0 75 09"   # fork(); the child:
                      "B8 1D 00 00 00 CD 80 EB F7") + RETURN_OK  # pause() for ever
EXITS_3 = bytes.fromhex("B8 01 00 00 00 BB 03 00 00 00 CD 80")   # exit(3)
SETS_ALARM = bytes.fromhex("53 B8 1B 00 00 00 BB 01 00 00 00 CD 80 5B") + RETURN_OK  # alarm(1)
CLEARS_GS = bytes.fromhex("31 C0 8E E8 C3")                       # mov gs, 0
SETS_DIRECTION = bytes.fromhex("FD") + RETURN_OK                  # std
MOVES_STACK_TOP = bytes.fromhex("D9 F7") + RETURN_OK              # fincstp
CLOBBERS_EBX_EBP = bytes.fromhex("31 DB 31 ED") + RETURN_OK
# mprotect(the result's page, 4096, PROT_READ): the host's call records read-only.
PROTECTS_RECORDS = bytes.fromhex("53 8B 5C 24 10 81 E3 00 F0 FF FF B8 7D 00 00 00 B9 00 10 00 00 BA 01 00 00 00"
                                 "CD 80 5B") + RETURN_OK
# A far jump into 64-bit code, which makes the 64-bit system call getpid.
FAR_64 = bytes.fromhex("E8 00 00 00 00 58 05 0A 00 00 00 6A 33 50 CB B8 27 00 00 00 0F 05")
NAN_OK = bytes.fromhex("8B 44 24 0C C7 00 01 00 00 00 C7 40 04 00 00 F8 7F") + RETURN_OK  # result NaN, RC_OK


def loads_mxcsr(word):
    return b"\x68" + u32(word) + bytes.fromhex("0F AE 14 24 83 C4 04") + RETURN_OK  # ldmxcsr [esp]


def from_image_base(at_rva, body):
    """ECX = the image's base (found from the code's own address, as the
    code is placed at `at_rva`), then `body`."""
    return bytes.fromhex("E8 00 00 00 00 59 81 E9") + u32(at_rva + 5) + body


def adds_to_state(at_rva, state_rva):
    """ModuleState.host_context += 4: later calls read the wrong records."""
    return from_image_base(at_rva, b"\x83\x81" + u32(state_rva) + b"\x04") + RETURN_OK


def allocates(at_rva, state_rva, times):
    """The host's allocator called `times` times for 100000 bytes."""
    return (b"\x53\x56" + from_image_base(at_rva + 2, b"\x8B\x99" + u32(state_rva) + bytes.fromhex("8B 5B 28 BE") +
                                          u32(times) + bytes.fromhex("6A 06 68 A0 86 01 00 53 FF 13 83 C4 0C 4E 75 F0"
                                                                     "5E 5B")) + RETURN_OK)


def writes_missing_value(at_rva, state_rva):
    """A write into the host's constants record."""
    return from_image_base(at_rva, b"\x8B\x81" + u32(state_rva) + bytes.fromhex("8B 40 24 C7 80 70 01 00 00"
                                                                                  "00 00 00 00")) + RETURN_OK


def writes_at(address):
    return b"\xC7\x05" + u32(address) + u32(0) + RETURN_OK


SYMBOLS = {"abs": "__ZN3kav7num_absENS_8ValueArgEPd", "sqrt": "__ZN3kav8num_sqrtENS_8ValueArgEPd",
           "round": "__ZN3kav9num_roundEPNS_8ArgBlockEPd", "mcn_main": "_mcn_main",
           "builder": "__ZN3kav20build_function_tableEv", "state": "_kav_module_state"}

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
    # Says "lost", which drivers said once of a worker they lost: no reply.
    "says-lost": "exec >&3; echo hello; echo ready; read l; read l; echo 'lost it exited with status 4'; exec sleep 60",
}

# Standard input given as one of these instead of bytes: closed, or a
# directory (whose reads fail).
CLOSED, DIRECTORY = "<&-", "< /"
# Standard output or error closed: a word put before the command.
CLOSE_OUTPUT, CLOSE_ERRORS = ">&-", "2>&-"


def run(*args, stdin=None, cwd=None, env=None, pass_fds=()):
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
                              env=dict(os.environ, **(env or {})), pass_fds=pass_fds,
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
        # Misbehaving copies of num_abs, each in a file of its own (its name
        # tells a process that is still running).
        at, state = rva("abs"), rva("state")
        driver_variable = int(subprocess.run(["nm", CONFIG["driver32"]], capture_output=True, text=True, check=True)
                              .stdout.split(" D kav_call_scratch")[0].split()[-1], 16)
        self.escape_file = os.path.join(folder, "escaped")
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.setblocking(False)
        self.paths["escape_file"] = self.escape_file
        for name, code in [
                ("abs-opens", opens_file(self.escape_file)),
                ("abs-connects", connects(self.listener.getsockname()[1])),
                ("abs-forks", FORKS),
                ("abs-writes-7", writes(7, b"escaped\n") + RETURN_OK),
                ("abs-forges", writes(3, b"result 0 0 4045000000000000 00 0000 1372 0 -\n") + EXIT_0),
                ("abs-hello", writes(3, b"hello\n") + RETURN_OK),
                ("abs-says-done", writes(1, b"d") + RETURN_OK),
                ("abs-exits", EXITS_3),
                ("abs-alarm", SETS_ALARM),
                ("abs-gs", CLEARS_GS),
                ("abs-state", adds_to_state(at, state)),
                ("abs-mxcsr-9FC0", loads_mxcsr(0x9FC0)),
                ("abs-mxcsr-0000", loads_mxcsr(0x0000)),
                ("abs-mxcsr-5F80", loads_mxcsr(0x5F80)),
                ("abs-direction", SETS_DIRECTION),
                ("abs-top", MOVES_STACK_TOP),
                ("abs-allocates", allocates(at, state, 100000)),
                ("abs-records", writes_missing_value(at, state)),
                ("abs-driver-memory", writes_at(driver_variable)),
                ("abs-protects", PROTECTS_RECORDS),
                ("abs-clobbers", CLOBBERS_EBX_EBP),
                ("abs-far-64", FAR_64),
                ("abs-nan", NAN_OK)]:
            self.add(name + ".dll", pe_damage.patched(dll, at, code))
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
        (["--timeout=0", "sqrt", "2"], None, "--timeout needs a decimal number of seconds from 0.1 to 3600, not '0'",
         USAGE),
        (["--timeout=0x1p-20", "sqrt", "2"], None, "--timeout needs a decimal number of seconds from 0.1 to 3600",
         USAGE),
        (["--timeout= 5", "sqrt", "2"], None, "not ' 5'", USAGE),
        (["--timeout=5e0", "sqrt", "2"], None, "not '5e0'", USAGE),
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
        # another call's id, puts the driver out of step (only the driver
        # writes the protocol: its failure, exit 5); what the driver writes on
        # its standard output is not a reply.
        (["--quiet", "--driver={replies-twice}"], "sqrt 4\nsqrt 2\n",
         "line 2: sqrt(2): the driver's replies are out of step: a reply for call 0 where call 1's was due",
         HOST_FAILED),
        (["--quiet", "--driver={wrong-id}", "sqrt", "2"], None,
         "sqrt(2): the driver's replies are out of step: a reply for call 1 where call 0's", HOST_FAILED),
        (["--quiet", "--driver={says-lost}", "sqrt", "2"], None, "the driver's reply is not one: 'lost it exited",
         HOST_FAILED),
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
        (["--quiet", "--verify"], None, " (conformance tables and worst cases), 0 differ", OK),
        (["--quiet", "--native", "--verify"], None, " (conformance tables and worst cases), 0 differ", OK),
        (["--quiet", "--verify", "--dll={abs-round-up.dll}"], None,
         " (abs of -0): abs(bits:8000000000000000): module fault: x87 control word left changed", MODULE_FAULT),
        (["--verify", "sqrt", "2"], None, "--verify takes no call", USAGE),
        # A native library's functions that make system calls: stopped by
        # the worker's filter, in either architecture.
        (["--quiet", "--native={crafted}"], "abs 1\nsqrt 2\nceil 1.5\n",
         "line 1: abs(1): module fault in num_abs: module code made system call 20 (getpid) of 32-bit code (int 0x80) "
         "at code address libkav_crafted_module.so+0x", MODULE_FAULT),
        (["--quiet", "--native={crafted}"], "abs 1\nsqrt 2\nceil 1.5\n",
         "line 2: sqrt(2): module fault in num_sqrt: module code made system call 2 (open)", MODULE_FAULT),
        (["--quiet", "--native={crafted}"], "abs 1\nsqrt 2\nceil 1.5\n", "ceil(1.5) = 2", MODULE_FAULT),
        # Hangs: a timeout on every reply.
        # (Drivers under an emulator on a busy machine take a while to start.)
        (["--timeout=3", "--dll={hang-round.dll}", "--quiet"], "round 2.5\nabs -3\n",
         "line 1: round(2.5): module fault in num_round: no reply within 3 s; the worker was stopped", MODULE_FAULT),
        (["--timeout=3", "--dll={hang-round.dll}", "--quiet"], "round 2.5\nabs -3\n", "abs(-3) = 3", MODULE_FAULT),
        (["--timeout=3", "--dll={hang-mcn_main.dll}", "abs", "1"], None, "the module did not start within 3 s",
         MODULE_FAULT),
        # A driver that falls silent has failed (it stops a call that takes
        # too long itself): it gets twice the timeout and a second more.
        (["--timeout=2", "--driver={stops-after-identity}", "abs", "1"], None,
         "abs(1): the driver did not answer within 5 s; it was stopped", HOST_FAILED),
        (["--timeout=2", "--driver={greets-then-silent}", "abs", "1"], None,
         "did not answer within 5 s while starting the module", HOST_FAILED),
        # Drivers that do not come up or do not speak the protocol: exit 5,
        # with what they said on their standard error.
        (["--timeout=2", "--driver={silent}", "abs", "1"], None, "did not answer within 5 s", HOST_FAILED),
        # The native driver given the DLL says what the file is.
        (["--driver={driver}", "abs", "1"], None, "kavwumod.dll is a 32-bit Windows library (PE), which this "
         "driver, for native libraries, cannot load", REFUSED),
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
        # The rows that run the DLL's driver run both ways (where the machine
        # runs 32-bit programs only under the emulator, the first way is the
        # emulated one).
        unavailable = way_unavailable(WAYS[1][1])
        for words, stdin, fragment, status in self.TABLE:
            dll_driver = not any(w.startswith(("--native", "--driver", "DRIVE")) for w in words)
            for way, env in WAYS if dll_driver else WAYS[:1]:
                with self.subTest(command=words, stdin=stdin[:40] if stdin else None, way=way):
                    if env and unavailable:
                        self.skipTest("%s: %s" % (way, unavailable))
                    args = self.fixtures.expand(words)
                    data = stdin.encode() if isinstance(stdin, str) and stdin not in (CLOSED, DIRECTORY) else stdin
                    self.assertNotIn("{", " ".join(args))
                    if args and args[0] == "DRIVE":
                        done = subprocess.run([CONFIG["driver"], *args[1:]], input=data or b"", capture_output=True,
                                              timeout=60)
                        code, out, err = done.returncode, done.stdout.decode(), done.stderr.decode()
                    else:
                        code, out, err = run(*args, stdin=data, env=env)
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

    def test_verify_refuses_to_run_fewer_cases_than_it_was_built_with(self):
        # A folder of cases cut short (one file of worst cases gone): nothing
        # is run, and it says how many it found where.
        with tempfile.TemporaryDirectory() as folder:
            for part in ("conformance", "worst"):
                shutil.copytree(os.path.join(CONFIG["cases"], part), os.path.join(folder, part))
            os.remove(os.path.join(folder, "worst", "round.cases"))
            found = case_count(folder)
            code, out, err = run("--quiet", "--verify", env={"KAVHOST_CASES": folder})
            self.assertEqual(code, HOST_FAILED, err)
            self.assertIn("verify: found %d cases in %s, fewer than the %d kavhost was built with: the case files "
                          "are missing or cut short; nothing was run" % (found, folder, case_count(CONFIG["cases"])),
                          err)
            self.assertEqual(out, "")

    def test_a_worker_killed_from_outside_is_the_fault_of_its_call(self):
        # Its driver names the call it was at; the next line runs.
        for way, env in WAYS:
            with self.subTest(way=way):
                proc = subprocess.Popen([CONFIG["kavhost"], "--quiet", "--timeout=60",
                                         "--dll=" + self.fixtures.paths["hang-round.dll"]],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=dict(os.environ, **env))
                # A first call answered, a moment for the standby beside the
                # worker to settle, then the endless call: the worker in it
                # is the process that keeps running.
                proc.stdin.write(b"abs -2\n")
                proc.stdin.flush()
                self.assertEqual(proc.stdout.readline(), b"abs(-2) = 2  0x4000000000000000  RC_OK\n")
                time.sleep(1)
                proc.stdin.write(b"round 2.5\nabs -3\n")
                proc.stdin.close()
                proc.stdin = None
                # (Busy through two half seconds running: a standby's setting
                # up, under the emulator, takes a moment too.)
                worker, last = None, None
                for _ in range(60):
                    before = {pid: process_time(pid) for pid in descendants(proc.pid)[1:]}
                    time.sleep(0.5)
                    busy = sorted((process_time(pid) - t, pid) for pid, t in before.items())
                    now = busy[-1][1] if busy and busy[-1][0] > 10 else None  # clock ticks of the half second
                    if now is not None and now == last:
                        worker = now
                        break
                    last = now
                self.assertIsNotNone(worker, "no worker")
                os.kill(worker, signal.SIGKILL)
                out, err = proc.communicate(timeout=120)
                self.assertIn(b"line 2: round(2.5): module fault in num_round: the worker ended during the call (it "
                              b"was killed by SIGKILL)", err)
                self.assertEqual(out.strip(), b"abs(-3) = 3  0x4008000000000000  RC_OK")
                self.assertEqual(proc.returncode, MODULE_FAULT)

    def test_a_driver_killed_from_outside_is_kavhosts_failure(self):
        # No module code runs in the driver: its end is not a module fault.
        proc = subprocess.Popen([CONFIG["kavhost"], "--quiet"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdin.write(b"abs 1\n")
        proc.stdin.flush()
        self.assertEqual(proc.stdout.readline(), b"abs(1) = 1  0x3FF0000000000000  RC_OK\n")
        os.kill(descendants(proc.pid)[0], signal.SIGKILL)
        time.sleep(0.2)
        out, err = proc.communicate(b"abs 2\n", timeout=120)
        self.assertIn(b"abs(2): the driver ended without a reply (it was killed by SIGKILL)", err)
        self.assertEqual(proc.returncode, HOST_FAILED)

    def test_help_lists_the_exit_statuses(self):
        code, out, _ = run("--help")
        self.assertEqual(code, OK)
        for line in ("3  the module was refused", "4  a module fault", "5  kavhost failed"):
            self.assertIn(line, out)


# The two ways a 32-bit driver runs: as this machine runs it, and under the
# emulator (forced here, as on a machine that cannot run 32-bit programs).
WAYS = [("natively", {}), ("under qemu-i386", {"KAVHOST_EMULATOR": "qemu-i386"})]


def runs_32_bit_programs():
    try:
        subprocess.run([CONFIG["driver32"]], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return True
    except OSError:
        return False


def way_unavailable(env):
    """Why a way cannot hold module code on this machine (the note kavhost
    gives), or None."""
    if not env and not runs_32_bit_programs():
        return "this machine runs 32-bit programs under qemu-i386 only: the native way is the emulated one"
    code, _, err = run("--quiet", "abs", "1", env=env)
    for note in ("user namespaces are not available", "system-call filter for the emulator is not available",
                 "runs without the worker's system-call filter"):
        if note in err:
            return err.strip()
    return None if code == OK else "kavhost does not run: " + err.strip()


class Containment(unittest.TestCase):
    """Module code that breaks the rules a module keeps (a copy of num_abs
    that makes a system call, leaves state the caller must find as it was,
    or writes where it may not): a module fault of its own line, named, and
    the next line runs. Natively the worker's filter names the 32-bit call;
    under the emulator, kavhost's filter names the emulator's."""

    # fixture, the fault (natively, and under the emulator when it differs)
    REFUSED = "kavhost refused it and stopped the worker"
    TABLE = [
        # System calls: refused, and named (the one module code made, or
        # the emulator's for it).
        ("abs-opens", "module code made system call 5 (open) at code address abs-opens.dll+0x", REFUSED),
        ("abs-connects", "module code made system call 359 (socket)", REFUSED),
        ("abs-forks", "module code made system call 2 (fork)", REFUSED),
        ("abs-writes-7", "module code made system call 4 (write)", "system call 1 (write) to descriptor 7 for it"),
        ("abs-alarm", "module code made system call 27 (alarm)", REFUSED),
        ("abs-protects", "module code made system call 125 (mprotect)",
         "after the call, the worker failed: SIGSEGV"),
        ("abs-far-64", "module code made system call 39 (getpid) of 64-bit code", "SIGSEGV"),
        # A reply forged on the protocol's old descriptor, other words on
        # it, and a "done" of its own on the worker's: never a result.
        ("abs-forges", "module code made system call 4 (write)", "system call 1 (write) to descriptor 3 for it"),
        ("abs-hello", "module code made system call 4 (write)", "system call 1 (write) to descriptor 3 for it"),
        ("abs-says-done", "module code wrote to the worker's reply channel ('d", None),
        # A worker that ends without a word: its call's fault.
        ("abs-exits", "the worker ended during the call (it exited with status 3)", None),
        # State the caller must find as it was.
        ("abs-state", "SIGSEGV (invalid memory access at 0x3A004000: a write into abs-state.dll+0x4000, the "
                      "module's own data, which only mcn_main may change)", None),
        ("abs-mxcsr-9FC0", "MXCSR changed (00001F80 -> 00009FC0)", None),
        ("abs-mxcsr-0000", "MXCSR changed (00001F80 -> 00000000)", None),
        ("abs-mxcsr-5F80", "MXCSR changed (00001F80 -> 00005F80)", None),
        ("abs-direction", "direction flag left set", None),
        ("abs-top", "x87 stack top moved (0 -> 1)", None),
        ("abs-gs", "segment registers changed (gs)", None),
        ("abs-clobbers", "callee-saved registers not preserved (ebx, ebp)", None),
        ("abs-allocates", "the host's allocator called 100000 times (first for 100000 bytes, kind 6), which a "
                          "numeric function never does", None),
        # Writes outside the call's own records.
        ("abs-records", "a write into the host's records at arena offset 0x970, which a call may only read", None),
        ("abs-driver-memory", "a write into the driver's memory, which is read-only while module code runs", None),
    ]

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.fixtures = Fixtures(cls.folder.name)
        cls.unavailable = {way: way_unavailable(env) for way, env in WAYS}

    @classmethod
    def tearDownClass(cls):
        cls.fixtures.listener.close()
        cls.folder.cleanup()

    def nothing_escaped(self, path):
        self.assertFalse(os.path.exists(self.fixtures.escape_file), "the module made a file")
        with self.assertRaises(BlockingIOError, msg="the module connected to 127.0.0.1"):
            self.fixtures.listener.accept()[0].close()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    self.assertNotIn(path.encode(), f.read(), "a process of the module outlived kavhost")
            except OSError:
                pass

    def test_each_breach_is_a_fault_of_its_own_line(self):
        for way, env in WAYS:
            for fixture, native, emulated in self.TABLE:
                with self.subTest(way=way, fixture=fixture):
                    if self.unavailable[way]:
                        self.skipTest("%s: %s" % (way, self.unavailable[way]))
                    path = self.fixtures.paths[fixture + ".dll"]
                    reader, writer = os.pipe()
                    os.set_inheritable(writer, True)
                    if writer != 7:
                        os.dup2(writer, 7)
                        os.close(writer)
                    try:
                        code, out, err = run("--quiet", "--dll=" + path, stdin="abs 1\nsqrt 4\n", env=env,
                                             pass_fds=(7,))
                    finally:
                        os.close(7)
                    os.set_blocking(reader, False)
                    try:
                        written = os.read(reader, 100)
                    except BlockingIOError:
                        written = b""
                    os.close(reader)
                    fault = emulated if way != "natively" and emulated else native
                    self.assertEqual(err.count("kavhost: "), 1, err)
                    self.assertIn("kavhost: line 1: abs(1): module fault in num_abs: ", err)
                    self.assertIn(fault, err)
                    self.assertEqual(out.strip(), "sqrt(4) = 2  0x4000000000000000  RC_OK", err)
                    self.assertEqual(code, MODULE_FAULT, err)
                    self.assertEqual(written, b"", "the module wrote to the caller's descriptor 7")
                    self.nothing_escaped(path)

    def test_every_worker_that_ends_is_the_fault_of_its_own_line_alone(self):
        # A worker that ends in every other call, in batches: each end is
        # its own line's fault, and every other line has its result.
        lines = "".join("abs %d\nsqrt 4\n" % i for i in range(1, 301))
        for way, env in WAYS:
            with self.subTest(way=way):
                if self.unavailable[way]:
                    self.skipTest("%s: %s" % (way, self.unavailable[way]))
                code, out, err = run("--quiet", "--max-faults=0", "--dll=" + self.fixtures.paths["abs-exits.dll"],
                                     stdin=lines, env=env)
                self.assertEqual(code, MODULE_FAULT, err)
                self.assertEqual(out.splitlines(), ["sqrt(4) = 2  0x4000000000000000  RC_OK"] * 300)
                self.assertEqual(err.splitlines(), ["kavhost: line %d: abs(%d): module fault in num_abs: the worker "
                                                    "ended during the call (it exited with status 3)" % (2 * i - 1, i)
                                                    for i in range(1, 301)])

    def test_a_nan_with_rc_ok_is_printed_as_the_nan_it_is(self):
        for way, env in WAYS:
            with self.subTest(way=way):
                code, out, err = run("--quiet", "--dll=" + self.fixtures.paths["abs-nan.dll"], "abs", "1", env=env)
                self.assertEqual((code, out.strip()), (OK, "abs(1) = nan  0x7FF8000000000001  RC_OK"), err)


if __name__ == "__main__":
    CONFIG["kavhost"] = sys.argv.pop(1)
    while len(sys.argv) > 1 and sys.argv[1].startswith("--") and "=" in sys.argv[1]:
        key, _, value = sys.argv.pop(1)[2:].partition("=")
        CONFIG[key] = value
    unittest.main(verbosity=2)
