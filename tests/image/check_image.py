#!/usr/bin/python3
"""Checks the built Setup.exe: headers, sections, imports, what was linked,
resources and size.

usage: check_image.py SETUP_EXE [TestClass ...]   run the checks
       check_image.py --sizes SETUP_EXE           print the size report

What the tree's linker makes of the image comes from image.json beside it:
the size limit, and whether the import tables and the resources lie in
read-only sections (GNU ld writes them into writable ones), and whether the
image is pinned (its product definition names a SETUP_PINNED_MEDIUM). Without
it the release image's figures hold.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

RELEASE_IMAGE = {"sizeLimit": 10752, "readOnlyTables": True, "pinned": False}
SIZE_GOAL = 8192
ENGLISH_US = 1033

EXPECTED_IMPORTS = {
    "ADVAPI32.dll": {"RegCloseKey", "RegOpenKeyExW", "RegQueryValueExW"},
    "KERNEL32.dll": {
        "CloseHandle", "CreateProcessW", "ExitProcess", "GetCommandLineW",
        "GetCurrentThreadId", "GetFileAttributesW", "GetFullPathNameW",
        "GetLastError", "GetLocalTime", "GetNativeSystemInfo", "GetStartupInfoW",
        "OutputDebugStringW", "WaitForSingleObject",
        # The stack guard's start value, and its failure routine.
        "GetCurrentProcess", "GetCurrentProcessId", "GetSystemTimeAsFileTime", "GetTickCount",
        "QueryPerformanceCounter", "TerminateProcess",
    },
}

# What a pinned image calls besides (os/*_pinned.def): opening, identifying
# and reading a file, the platform's SHA-256, resuming the child it started
# suspended, and looking up at run time the call that names the child's
# image (Vista on). An unpinned image imports none of them.
PINNED_IMPORTS = {
    "ADVAPI32.dll": {"CryptAcquireContextW", "CryptCreateHash", "CryptDestroyHash",
                     "CryptGetHashParam", "CryptHashData", "CryptReleaseContext"},
    "KERNEL32.dll": {"CreateFileW", "GetFileInformationByHandle", "GetModuleHandleW",
                     "GetProcAddress", "ReadFile", "ResumeThread"},
}


# What an image that passes the setup program's exit code on calls besides
# (os/kernel32_exit_code.def, SETUP_PASS_EXIT_CODE in its definition).
EXIT_CODE_IMPORTS = {"ADVAPI32.dll": set(), "KERNEL32.dll": {"GetExitCodeProcess"}}


def expected_imports():
    """{dll: functions} the image must import, exactly."""
    pinned = expected(PATH).get("pinned", False)
    passes = bool(product().get("passExitCode"))
    return {dll: names | (PINNED_IMPORTS[dll] if pinned else set())
            | (EXIT_CODE_IMPORTS[dll] if passes else set())
            for dll, names in EXPECTED_IMPORTS.items()}


REQUIRED_DLL_CHARACTERISTICS = [
    (0x0040, "dynamic base"),
    (0x0100, "NX compatible"),
    (0x8000, "terminal-server aware"),
    (0x0400, "no SEH"),  # the loader refuses any exception handler an overrun plants
]
FORBIDDEN_DLL_CHARACTERISTICS = [
    (0x0020, "high-entropy VA"),  # 64-bit images only
    (0x0080, "force integrity"),  # the unsigned image would not load
    (0x0200, "no isolation"),  # the loader would not look for the manifest
    (0x0800, "no bind"),
    (0x1000, "AppContainer"),
    (0x2000, "WDM driver"),
]

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"

PATH = None


def product():
    """The product definition the image was built with (product.json of its
    build tree, or the file SETUP_PRODUCT_JSON names)."""
    path = os.environ.get("SETUP_PRODUCT_JSON") or os.path.join(os.path.dirname(PATH),
                                                                 "product.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def version_numbers():
    """The definition's version, "2.4.0.17", as the numbers [2, 4, 0, 17]."""
    return [int(n) for n in product()["version"].split(".")]


def expected(path):
    """What the build tree expects of its image (image.json beside it)."""
    try:
        with open(os.path.join(os.path.dirname(path), "image.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return RELEASE_IMAGE


def load():
    return pefile.PE(PATH)


def resources(pe):
    """{(type, id): [(language, bytes)]} for every resource in the image."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for id_entry in type_entry.directory.entries:
            for lang_entry in id_entry.directory.entries:
                data = pe.get_data(lang_entry.data.struct.OffsetToData,
                                   lang_entry.data.struct.Size)
                found.setdefault((type_entry.id, id_entry.id), []).append(
                    (lang_entry.id, data))
    return found


class HeadersTest(unittest.TestCase):
    def setUp(self):
        self.pe = load()

    def test_machine_and_characteristics(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x14C)  # i386
        characteristics = self.pe.FILE_HEADER.Characteristics
        self.assertTrue(characteristics & 0x0002, "executable image")
        self.assertTrue(characteristics & 0x0100, "32-bit machine")
        self.assertFalse(characteristics & 0x0001, "relocations stripped")
        self.assertFalse(characteristics & 0x2000, "a DLL")
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x10B)  # PE32

    def test_gui_subsystem_and_windows_xp_versions(self):
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(header.Subsystem, 2)  # Windows GUI
        self.assertEqual((header.MajorOperatingSystemVersion,
                          header.MinorOperatingSystemVersion), (5, 1))
        self.assertEqual((header.MajorSubsystemVersion,
                          header.MinorSubsystemVersion), (5, 1))

    def test_dll_characteristics(self):
        # Flag by flag, so that a failure names the flag: each required one
        # (no SEH among them) set, each forbidden one clear. A bit in neither
        # list, such as control-flow guard (0x4000), is not looked at.
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for bit, name in REQUIRED_DLL_CHARACTERISTICS:
            with self.subTest(flag=name):
                self.assertTrue(flags & bit, f"{name} (0x{bit:04X}) must be set")
        for bit, name in FORBIDDEN_DLL_CHARACTERISTICS:
            with self.subTest(flag=name):
                self.assertFalse(flags & bit, f"{name} (0x{bit:04X}) must not be set")

    def test_real_relocation_section(self):
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(directory.Size, 0)
        self.assertIn(b".reloc", [s.Name.rstrip(b"\0") for s in self.pe.sections])
        self.pe.parse_data_directories()
        entries = sum(len(block.entries) for block in self.pe.DIRECTORY_ENTRY_BASERELOC)
        self.assertGreater(entries, 0)

    def test_checksum_is_the_images_own(self):
        # Signing recomputes it and removing the signature again: the
        # unsigned image must carry the true value for a release to compare.
        self.assertEqual(self.pe.OPTIONAL_HEADER.CheckSum, self.pe.generate_checksum())

    def test_nothing_that_changes_between_builds(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_DEBUG"))
        self.assertEqual(self.pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp, 0)

    def test_no_thread_local_storage_or_exports(self):
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_TLS"))
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_EXPORT"))


class ImportsTest(unittest.TestCase):
    def test_only_kernel32_and_advapi32(self):
        pe = load()
        imports = {entry.dll.decode(): {i.name.decode() for i in entry.imports}
                   for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertEqual(imports, expected_imports())


# The medium table's reader (cmake/medium_table.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "cmake"))
import medium_table  # noqa: E402

# Every image's table up to its pins, written out: tag, version 1, its kind
# (last but two), 4 rows in 25 bytes, each its ReleaseCode and its folder.
ROWS_TABLE = (b"SETUP MEDIUM\x01%c\x04\x19"
              b"\x00Win7\x00\x01Win8\x00\x02XP\x00\x03WinBlue\x00")
ROWS = [(0, "Win7"), (1, "Win8"), (2, "XP"), (3, "WinBlue")]
PIN_FILES = ["Setup.exe", "setup.iss", "update.iss"]


class MediumTableTest(unittest.TestCase):
    """Every image holds one medium table, in read-only data that the
    signature covers, with its rows; a pinned image's with the SHA-256 of
    each file of its medium too."""

    def test_the_table_holds_the_rows_and_the_pinned_mediums_pins(self):
        with open(PATH, "rb") as f:
            data = f.read()
        pinned = expected(PATH).get("pinned", False)
        # Read-only initialized data, one tag: the reader's checks of a PE image.
        table = medium_table.read_image(PATH)
        offset = data.find(b"SETUP MEDIUM")
        rows_table = ROWS_TABLE % (1 if pinned else 0)
        self.assertEqual(data[offset:offset + len(rows_table)], rows_table)
        self.assertEqual((table.version, table.pinned), (1, pinned))
        self.assertEqual([(row.code, row.folder) for row in table.rows], ROWS)
        if not pinned:
            self.assertEqual([row.pins for row in table.rows], [{}, {}, {}, {}])
            return
        folder = product()["pinnedMediumFolder"]
        for row in table.rows:
            with self.subTest(row=row.folder):
                files = {}
                for name in PIN_FILES:
                    path = os.path.join(folder, row.folder, "Install_CD", name)
                    if os.path.exists(path):
                        with open(path, "rb") as f:
                            files[name] = hashlib.sha256(f.read()).digest()
                self.assertEqual(row.pins, files)


class SectionsTest(unittest.TestCase):
    WRITABLE, EXECUTABLE = 0x80000000, 0x20000000

    def setUp(self):
        self.pe = load()

    def test_no_section_both_writable_and_executable(self):
        for section in self.pe.sections:
            with self.subTest(section=section.Name.rstrip(b"\0").decode()):
                both = self.WRITABLE | self.EXECUTABLE
                self.assertNotEqual(section.Characteristics & both, both)

    def test_import_tables_and_resources_read_only(self):
        if not expected(PATH)["readOnlyTables"]:
            self.skipTest("this linker writes them into writable sections (GNU ld: .idata, .rsrc)")
        for entry in ["IMPORT", "IAT", "RESOURCE"]:
            directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_" + entry]]
            with self.subTest(directory=entry):
                section = self.pe.get_section_by_rva(directory.VirtualAddress)
                self.assertIsNotNone(section)
                self.assertFalse(section.Characteristics & self.WRITABLE,
                                 section.Name.rstrip(b"\0").decode())


def library_name(path):
    """A library as both maps name it: libkernel32.a, libkernel32.dll (lld)
    and kernel32 (link.exe) are all "kernel32"; objects.a is CMake's archive
    of the target's own objects."""
    return re.sub(r"^lib|(\.dll)?(\.a|\.lib)?$", "", os.path.basename(path))


def linked_inputs(text):
    """(library, object) for what the map says was linked: GNU ld's map, or
    one in link.exe's format, which lld-link writes too. The library is ""
    for an object linked by itself, the object "" for a library that GNU ld
    only loaded."""
    if "Publics by Value" in text:
        symbols = re.findall(r"^ *[0-9a-f]{4}:[0-9a-f]{8} +\S+ +[0-9a-f]{8,16} +(?:f +)?(?:i +)?(\S+)$",
                             text, re.M | re.I)
        return {(library_name(lib), member) for lib, _, member in
                (symbol.rpartition(":") for symbol in symbols)}
    members = {(library_name(archive), member)
               for archive, member in re.findall(r"(\S+\.a)\(([^()\s]+)\)", text)}
    # "dll stuff" is what GNU ld makes itself: the import tables.
    loaded = {(library_name(path), "") if path.endswith(".a") else ("", os.path.basename(path))
              for path in re.findall(r"^LOAD (.+)$", text, re.M) if path != "dll stuff"}
    return members | loaded


class LinkMapTest(unittest.TestCase):
    # libgcc's stack probe: GCC calls ___chkstk_ms, clang __alloca. The MSVC
    # build has its own, in the launcher's objects.
    STACK_PROBES = {"_chkstk_ms.o", "_chkstk.o"}

    def test_nothing_linked_but_the_launcher_and_the_stack_probe(self):
        # No C runtime creeps in through a library or a start-up object:
        # Windows' import libraries and, from libgcc, only the stack probe.
        with open(os.path.join(os.path.dirname(PATH), "Setup.map")) as f:
            inputs = linked_inputs(f.read())
        libraries = {library for library, _ in inputs if library}
        self.assertLessEqual(libraries, {"objects", "kernel32", "advapi32", "gcc"})
        # Every map names the import libraries: a map read wrongly names none.
        self.assertLessEqual({"kernel32", "advapi32"}, libraries)
        self.assertLessEqual({member for library, member in inputs if library == "gcc" and member},
                             self.STACK_PROBES)
        # The target's own objects, which CMake names .obj and .res.
        own = {member for library, member in inputs if library in ("", "objects") and member}
        self.assertTrue(all(re.search(r"\.(obj|res)$", name) or name == "<linker-defined>"
                            for name in own), own)

    def test_the_import_libraries_resolve_exactly_the_imports(self):
        # The import thunks the map shows (__imp__Name@N): a pinned image's
        # twelve more come from its own import libraries, and an unpinned one
        # links none of them.
        with open(os.path.join(os.path.dirname(PATH), "Setup.map")) as f:
            thunks = set(re.findall(r"_imp__([A-Za-z0-9]+)@\d+", f.read()))
        self.assertEqual(thunks, set().union(*expected_imports().values()))


def map_symbols():
    """{name: virtual address} of the symbols in the image's link map: GNU
    ld's, or link.exe's format (lld-link's, and lld's in MinGW mode)."""
    with open(os.path.join(os.path.dirname(PATH), "Setup.map")) as f:
        text = f.read()
    symbols = {}
    # GNU ld: "                0x00401078                LauncherMain(...)"
    for address, name in re.findall(r"^ {16}0x([0-9a-f]{8}) {16}(\S.*)$", text, re.M):
        symbols[name.strip()] = int(address, 16)
    # link.exe: " 0001:000003c3       __Z12LauncherMainPvS_PKDsi 00000000004013c3  ..."
    for name, address in re.findall(r"^ *[0-9a-f]{4}:[0-9a-f]{8} +(\S+) +([0-9a-f]{8,16}) ",
                                    text, re.M | re.I):
        symbols[name] = int(address, 16)
    return symbols


class StackProtectionTest(unittest.TestCase):
    # The names of the guard and of the routine the check calls, as each
    # compiler's stack protector has them (-fstack-protector, /GS).
    GUARDS = ("stack_chk_guard", "security_cookie")
    CHECKS = ("stack_chk_fail", "security_check_cookie")

    def test_launcher_main_checks_its_frame(self):
        # LauncherMain holds the pass's buffers: its code must read the guard
        # and call the check.
        symbols = map_symbols()
        [start] = {a for n, a in symbols.items() if "LauncherMain" in n}
        end = min(a for a in symbols.values() if a > start)
        [guard] = {a for n, a in symbols.items() if any(g in n for g in self.GUARDS)}
        [check] = {a for n, a in symbols.items() if any(c in n for c in self.CHECKS)}
        done = subprocess.run(
            ["i686-w64-mingw32-objdump", "-d", f"--start-address=0x{start:x}",
             f"--stop-address=0x{end:x}", PATH], capture_output=True, text=True, check=True)
        self.assertIn(f"0x{guard:x}", done.stdout)
        self.assertRegex(done.stdout, rf"call +(0x)?{check:x}\b")


# The general registers by each name of any part of them.
REGISTER_NAMES = {name: register for register, names in {
    "eax": ("eax", "ax", "ah", "al"), "ebx": ("ebx", "bx", "bh", "bl"),
    "ecx": ("ecx", "cx", "ch", "cl"), "edx": ("edx", "dx", "dh", "dl"),
    "esi": ("esi", "si"), "edi": ("edi", "di"), "ebp": ("ebp", "bp"), "esp": ("esp", "sp"),
}.items() for name in names}
# Instructions that write no general register (ret and jmp leave the helper).
WRITE_NOTHING = {"cmp", "test", "ret", "jmp", "nop", "int3"}
# Instructions that write their first operand and nothing else but the flags.
WRITE_FIRST = {"mov", "movzx", "movsx", "lea", "add", "adc", "sub", "sbb", "and", "or", "xor",
               "inc", "dec", "neg", "not", "shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr"}
# Instructions that write registers of their own choosing besides an operand.
WRITE_ALSO = {"push": {"esp"}, "pop": {"esp"}, "xchg": set(), "cdq": {"edx"}}


def registers_written(mnemonic, operands):
    """The general registers an instruction (Intel syntax) writes, or None
    for one this check does not know: it is refused rather than guessed."""
    if mnemonic in WRITE_NOTHING or re.fullmatch(r"j(?!mp)[a-z]+", mnemonic):
        return set()
    targets = operands[:2] if mnemonic == "xchg" else operands[:1]
    if mnemonic == "push":
        targets = []
    elif mnemonic not in WRITE_FIRST and mnemonic not in WRITE_ALSO:
        return None
    return WRITE_ALSO.get(mnemonic, set()) | {REGISTER_NAMES[target] for target in targets
                                              if target in REGISTER_NAMES}


class RegisterContractTest(unittest.TestCase):
    """The MSVC build's helpers that compiled code calls with live registers:
    /GS's check right before a return, with the return value in EAX and EDX,
    and the stack probe in a prologue, with fastcall arguments in ECX and
    EDX. Each may write only the registers its callers give up (and the
    flags) whatever the optimiser did; the stack probe moves ESP by design
    and restores ECX, which StackProbeHarness checks."""

    HELPERS = [
        # (symbol in the map, registers it may write)
        ("@__security_check_cookie@4", {"ecx"}),
        ("__chkstk", {"eax", "ecx", "esp"}),
    ]

    def Disassemble(self, symbol):
        symbols = map_symbols()
        start = symbols[symbol]
        end = min(a for a in symbols.values() if a > start)
        done = subprocess.run(
            ["i686-w64-mingw32-objdump", "-d", "-M", "intel", "--no-show-raw-insn",
             f"--start-address=0x{start:x}", f"--stop-address=0x{end:x}", PATH],
            capture_output=True, text=True, check=True)
        instructions = re.findall(r"^ +[0-9a-f]+:\t(\S+)[ \t]*(.*)$", done.stdout, re.M)
        self.assertTrue(instructions, done.stdout)
        return instructions

    def test_helpers_write_only_what_their_callers_give_up(self):
        for symbol, allowed in self.HELPERS:
            with self.subTest(helper=symbol):
                for mnemonic, operands in self.Disassemble(symbol):
                    written = registers_written(
                        mnemonic, [o.strip() for o in operands.split(",") if o.strip()])
                    instruction = f"{mnemonic} {operands}".strip()
                    self.assertIsNotNone(written, f"{symbol}: unknown instruction {instruction}")
                    self.assertLessEqual(written, allowed, f"{symbol}: {instruction}")

    def test_the_cookie_check_compares_ecx_with_the_cookie(self):
        [cookie] = {a for n, a in map_symbols().items() if n == "___security_cookie"}
        compares = [operands for mnemonic, operands in self.Disassemble("@__security_check_cookie@4")
                    if mnemonic == "cmp" and f"0x{cookie:x}" in operands]
        self.assertEqual([sorted(o.split(",")) for o in compares],
                         [sorted(["ecx", f"DWORD PTR ds:0x{cookie:x}"])])


class PesecTest(unittest.TestCase):
    def test_mitigations_as_an_outside_tool_reads_them(self):
        if shutil.which("pesec") is None:
            self.fail("pesec is missing: scripts/install-deps.sh installs Debian's pev")
        done = subprocess.run(["pesec", PATH], capture_output=True, text=True, check=True)
        lines = dict(re.findall(r"^(ASLR|DEP/NX|SEH):\s+(\S+)$", done.stdout, re.M))
        self.assertEqual(lines, {"ASLR": "yes", "DEP/NX": "yes", "SEH": "no"})


class ResourcesTest(unittest.TestCase):
    def test_exactly_these_resources_in_us_english(self):
        found = resources(load())
        # Icon image 1, icon group 129, version 1, manifest 1.
        self.assertEqual(sorted(found), [(3, 1), (14, 129), (16, 1), (24, 1)])
        for key, variants in found.items():
            self.assertEqual([language for language, _ in variants], [ENGLISH_US], key)


class ManifestTest(unittest.TestCase):
    def setUp(self):
        [(_, self.text)] = resources(load())[(24, 1)]

    def test_one_line_without_xml_declaration(self):
        self.assertFalse(self.text.startswith(b"<?xml"))
        self.assertFalse(self.text.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", self.text)
        self.assertNotIn(b"\r", self.text)
        self.assertTrue(self.text.startswith(b"<assembly"))

    def test_elements_attributes_and_namespaces(self):
        root = ElementTree.fromstring(self.text)

        def shape(element):
            return (element.tag, dict(element.attrib), (element.text or "").strip(),
                    [shape(child) for child in element])

        v1, v3, ws = "{%s}" % ASM_V1, "{%s}" % ASM_V3, "{%s}" % WINDOWS_SETTINGS_2005
        expected = (v1 + "assembly", {"manifestVersion": "1.0"}, "", [
            (v1 + "assemblyIdentity", {"version": "1.0.0.0", "processorArchitecture": "X86",
                                       "name": "Setup", "type": "win32"}, "", []),
            (v3 + "trustInfo", {}, "", [
                (v3 + "security", {}, "", [
                    (v3 + "requestedPrivileges", {}, "", [
                        (v3 + "requestedExecutionLevel",
                         {"level": "requireAdministrator", "uiAccess": "false"}, "", []),
                    ]),
                ]),
            ]),
            (v3 + "application", {}, "", [
                (v3 + "windowsSettings", {}, "", [
                    (ws + "dpiAware", {}, "true", []),
                ]),
            ]),
        ])
        self.assertEqual(shape(root), expected)


class VersionBlockTest(unittest.TestCase):
    def setUp(self):
        self.pe = load()

    def test_fixed_part(self):
        [fixed] = self.pe.VS_FIXEDFILEINFO
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        # "2.4.0.17" is 0x00020004, 0x00000011: the high number of each pair
        # in the upper 16 bits.
        numbers = version_numbers()
        self.assertEqual(
            [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
             fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF], numbers)
        self.assertEqual(
            [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
             fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF], numbers)
        self.assertEqual(fixed.FileFlagsMask, 0x17)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x4)  # VOS__WINDOWS32
        self.assertEqual(fixed.FileType, 0x1)  # VFT_APP
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

    def test_string_table_keys_in_order(self):
        [string_info] = [i for i in self.pe.FileInfo[0] if i.Key == b"StringFileInfo"]
        [table] = string_info.StringTable
        self.assertEqual(table.LangID, b"040904b0")
        entries = [(k.decode(), v.decode()) for k, v in table.entries.items()]
        definition = product()
        # The block's own form of the version: "2.4.0.17" reads "2, 4, 0, 17".
        version = ", ".join(str(n) for n in version_numbers())
        # Alphabetical; CompanyName only when the definition names a company.
        expected = ([("CompanyName", definition["companyName"])]
                    if "companyName" in definition else []) + [
            ("FileDescription", definition["fileDescription"]),
            ("FileVersion", version),
            ("InternalName", "Setup.exe"),
            ("LegalCopyright", definition["legalCopyright"]),
            ("OriginalFilename", "Setup.exe"),
            ("ProductName", definition["productName"]),
            ("ProductVersion", version),
        ]
        self.assertEqual([k for k, _ in entries], [k for k, _ in expected])
        self.assertEqual(entries, expected)

    def test_translation_is_us_english_unicode(self):
        [var_info] = [i for i in self.pe.FileInfo[0] if i.Key == b"VarFileInfo"]
        [var] = var_info.Var
        self.assertEqual(var.entry, {b"Translation": "0x0409 0x04b0"})


class IconTest(unittest.TestCase):
    def test_one_16_by_16_16_colour_image(self):
        found = resources(load())
        [(_, group)] = found[(14, 129)]
        reserved, kind, count = (int.from_bytes(group[i:i + 2], "little") for i in (0, 2, 4))
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        entry = group[6:20]
        width, height, colours = entry[0], entry[1], entry[2]
        planes = int.from_bytes(entry[4:6], "little")
        bits = int.from_bytes(entry[6:8], "little")
        size = int.from_bytes(entry[8:12], "little")
        image_id = int.from_bytes(entry[12:14], "little")
        self.assertEqual((width, height, colours, planes, bits, image_id), (16, 16, 16, 1, 4, 1))
        [(_, image)] = found[(3, 1)]
        self.assertEqual(len(image), size)
        header = [int.from_bytes(image[i:i + 4], "little", signed=True) for i in (0, 4, 8)]
        self.assertEqual(header, [40, 16, 32])  # BITMAPINFOHEADER, colour and mask
        self.assertEqual(int.from_bytes(image[14:16], "little"), 4)  # bits per pixel

    def test_the_icon_of_the_product_definition(self):
        # The definition's own drawing or .ico, not the icon the build made
        # of it: a fault in making it shows.
        source = product()["iconSource"]
        [(_, image)] = resources(load())[(3, 1)]
        if source.lower().endswith(".ico"):
            with open(source, "rb") as f:
                ico = f.read()
            size, offset = (int.from_bytes(ico[i:i + 4], "little") for i in (14, 18))
            self.assertEqual(image, ico[offset:offset + size])
        else:
            self.assertEqual(image, drawn_icon(source))

    def test_a_drawing_as_the_icon_holds_it(self):
        # One white pixel at the top left, one maroon at the bottom right,
        # the rest transparent.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "drawing.txt")
            with open(path, "w", encoding="ascii") as f:
                f.write("# a comment\n\nF" + "." * 15 + "\n" + ("." * 16 + "\n") * 14 +
                        "." * 15 + "1\n")
            image = drawn_icon(path)
        self.assertEqual(len(image), 40 + 64 + 128 + 64)
        colour, mask = image[104:232], image[232:]
        self.assertEqual(colour[:8], b"\0\0\0\0\0\0\0\x01")  # bottom row first
        self.assertEqual(colour[120:], b"\xf0\0\0\0\0\0\0\0")
        self.assertEqual(colour[8:120], bytes(112))
        self.assertEqual(mask[:4], b"\xff\xfe\0\0")
        self.assertEqual(mask[60:], b"\x7f\xff\0\0")
        self.assertEqual(mask[4:60], b"\xff\xff\0\0" * 14)


# The 16 colours of the standard Windows palette by hex digit, as a DIB's
# colour table holds them: blue, green, red and a zero.
WINDOWS_PALETTE = bytes.fromhex(
    "00000000" "00008000" "00800000" "00808000" "80000000" "80008000" "80800000" "c0c0c000"
    "80808000" "0000ff00" "00ff0000" "00ffff00" "ff000000" "ff00ff00" "ffff0000" "ffffff00")


def drawn_icon(path):
    """The image a 16x16 text drawing (one character a pixel, top row first,
    "." transparent, 0-F a colour; blank lines and "#" lines left out) makes
    in the icon resource: BITMAPINFOHEADER (its height counts the colour
    bitmap and the mask), the palette, the colour bitmap at 4 bits a pixel
    and the mask at 1 bit a pixel, set where transparent, rows from the
    bottom up, each padded to 4 bytes."""
    with open(path, encoding="ascii") as f:
        rows = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    if len(rows) != 16 or any(len(row) != 16 for row in rows):
        raise AssertionError(f"{path}: not 16 rows of 16 pixels")
    colour, mask = bytearray(), bytearray()
    for row in reversed(rows):
        for left, right in zip(row[0::2], row[1::2]):
            colour.append(int(left.replace(".", "0"), 16) << 4 | int(right.replace(".", "0"), 16))
        bits = int("".join("1" if pixel == "." else "0" for pixel in row), 2)
        mask += bits.to_bytes(2, "big") + bytes(2)
    header = b"".join(n.to_bytes(width, "little") for n, width in [
        (40, 4), (16, 4), (32, 4), (1, 2), (4, 2),  # size, width, height, planes, bits
        (0, 4), (192, 4), (0, 4), (0, 4),  # no compression, image size, resolution
        (16, 4), (0, 4)])  # colours used, important
    return header + WINDOWS_PALETTE + bytes(colour) + bytes(mask)


class SizeTest(unittest.TestCase):
    def test_within_budget(self):
        print(size_report(PATH))
        with open(PATH, "rb") as f:
            self.assertLessEqual(len(f.read()), expected(PATH)["sizeLimit"])


def size_report(path):
    pe = pefile.PE(path)
    total = len(pe.__data__)
    lines = [f"{path}: {total} bytes (limit {expected(path)['sizeLimit']}, goal {SIZE_GOAL})",
             f"  headers  {pe.OPTIONAL_HEADER.SizeOfHeaders:6d} bytes in the file"]
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        lines.append(f"  {name:8s} {section.SizeOfRawData:6d} bytes in the file,"
                     f" {section.Misc_VirtualSize:6d} used")
    return "\n".join(lines)


def main():
    global PATH
    if len(sys.argv) >= 3 and sys.argv[1] == "--sizes":
        print(size_report(sys.argv[2]))
        return
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PATH = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
