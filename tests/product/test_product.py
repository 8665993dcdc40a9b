"""A product definition with a wrong value stops the configure step (a
pinned medium: the image's build) with a message that names the value and
the form it must have."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOOD_CODE = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"
GOOD_COPYRIGHT = "Copyright (C) 2027 Example Ltd"


def Ico(images, width=16, bits=4):
    """An .ico file of `images` entries of one size and depth."""
    palette = 4 * (1 << bits) if bits <= 8 else 0
    pixels = width * width * bits // 8 + width * 4
    image = struct.pack("<IiiHHIIiiII", 40, width, 2 * width, 1, bits, 0, pixels, 0, 0, 0, 0)
    image += b"\0" * (palette + pixels)
    directory = struct.pack("<HHH", 0, 1, images)
    offset = 6 + 16 * images
    for i in range(images):
        directory += struct.pack("<BBBBHHII", width % 256, width % 256,
                                 16 if bits == 4 else 0, 0, 1, bits, len(image),
                                 offset + i * len(image))
    return directory + image * images


class ProductDefinitionTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="setup-product.")
        self.addCleanup(shutil.rmtree, self.work)

    def Configure(self, code=GOOD_CODE, copyright=GOOD_COPYRIGHT, icon="icon.ico",
                  icon_bytes=None, icon_text=None, lines="", options=(), **version_block):
        """Configures a definition of these values; version_block holds the
        optional ones by their names without "SETUP_" (PRODUCT_NAME="X"),
        lines what the definition says after them."""
        if icon_bytes is not None:
            with open(os.path.join(self.work, icon), "wb") as f:
                f.write(icon_bytes)
        if icon_text is not None:
            with open(os.path.join(self.work, icon), "w") as f:
                f.write(icon_text)
        product = os.path.join(self.work, "product.cmake")
        with open(product, "w") as f:
            f.write(f'set(SETUP_PRODUCT_CODE "{code}")\n'
                    f'set(SETUP_LEGAL_COPYRIGHT [=[{copyright}]=])\n'
                    f'set(SETUP_ICON "{icon}")\n')
            for name, value in version_block.items():
                f.write(f'set(SETUP_{name} [=[{value}]=])\n')
            f.write(lines)
        done = subprocess.run(
            ["cmake", "-S", SOURCE_DIR, "-B", os.path.join(self.work, "build"),
             "-DSETUP_PRODUCT_FILE=" + product, "-DPython3_EXECUTABLE=" + sys.executable,
             "-DSETUP_TESTS=OFF", *options],
            capture_output=True, text=True)
        return done.returncode, " ".join((done.stdout + done.stderr).split())

    def Generated(self):
        """product_rc.h's lines and product.json of the last configure step."""
        build = os.path.join(self.work, "build")
        with open(os.path.join(build, "generated", "product_rc.h")) as f:
            lines = f.read().splitlines()
        with open(os.path.join(build, "product.json"), encoding="utf-8") as f:
            return lines, json.load(f)

    def test_a_good_definition_configures(self):
        status, output = self.Configure(icon_bytes=Ico(1))
        self.assertEqual(status, 0, output)
        with open(os.path.join(self.work, "build", "generated", "product.h")) as f:
            self.assertIn(f'#define SETUP_PRODUCT_CODE u"{GOOD_CODE}"', f.read())

    def test_version_block_values_left_out_are_the_launchers_own(self):
        status, output = self.Configure(icon_bytes=Ico(1))
        self.assertEqual(status, 0, output)
        lines, product = self.Generated()
        self.assertEqual([line for line in lines if line.startswith("#define")], [
            '#define SETUP_FILE_DESCRIPTION "Setup.exe"',
            f'#define SETUP_LEGAL_COPYRIGHT "{GOOD_COPYRIGHT}"',
            '#define SETUP_PRODUCT_NAME "Setup"',
            "#define SETUP_VERSION_NUMBERS 1, 0, 0, 1",
            '#define SETUP_VERSION_TEXT "1, 0, 0, 1"',
        ])
        self.assertEqual((product["productName"], product["fileDescription"],
                          product["version"]), ("Setup", "Setup.exe", "1.0.0.1"))
        self.assertNotIn("companyName", product)

    def test_every_version_block_value_reaches_the_resources_and_product_json(self):
        # Characters that CMake or a configured file could take for its own
        # (a list separator, a variable reference, a directive) stay as given.
        copyright = "Copyright (C) 2027 @SETUP_ICON@ ${SETUP_VERSION}; #cmakedefine X"
        status, output = self.Configure(
            copyright=copyright, icon_bytes=Ico(1), PRODUCT_NAME="Example Product",
            FILE_DESCRIPTION="Example Product Setup", VERSION="2.4.0.17",
            COMPANY_NAME="Example Ltd; Widgets")
        self.assertEqual(status, 0, output)
        lines, product = self.Generated()
        self.assertEqual([line for line in lines if line.startswith("#define")], [
            '#define SETUP_COMPANY_NAME "Example Ltd; Widgets"',
            '#define SETUP_FILE_DESCRIPTION "Example Product Setup"',
            f'#define SETUP_LEGAL_COPYRIGHT "{copyright}"',
            '#define SETUP_PRODUCT_NAME "Example Product"',
            "#define SETUP_VERSION_NUMBERS 2, 4, 0, 17",
            '#define SETUP_VERSION_TEXT "2, 4, 0, 17"',
        ])
        self.assertEqual({key: product[key] for key in (
            "companyName", "fileDescription", "legalCopyright", "productName", "version")}, {
            "companyName": "Example Ltd; Widgets",
            "fileDescription": "Example Product Setup",
            "legalCopyright": copyright,
            "productName": "Example Product",
            "version": "2.4.0.17",
        })

    def test_an_empty_company_name_is_none(self):
        status, output = self.Configure(icon_bytes=Ico(1), COMPANY_NAME="")
        self.assertEqual(status, 0, output)
        lines, product = self.Generated()
        self.assertFalse([line for line in lines if "#define SETUP_COMPANY_NAME" in line])
        self.assertNotIn("companyName", product)

    def test_the_highest_and_lowest_version_numbers_are_taken(self):
        status, output = self.Configure(icon_bytes=Ico(1), VERSION="65535.0.10.65535")
        self.assertEqual(status, 0, output)
        lines, _ = self.Generated()
        self.assertIn("#define SETUP_VERSION_NUMBERS 65535, 0, 10, 65535", lines)

    def test_wrong_values_are_named_with_their_form(self):
        guid_form = "a product code is a brace-enclosed GUID, 38 characters"
        copyright_form = "1 to 200 characters of printable ASCII without a quotation mark"
        icon_form = "exactly one 16x16, 16-colour (4 bits a pixel) image"
        icon_kind_form = ("an icon is a .ico file or a .txt drawing (16 rows of 16 characters . "
                          "and 0-F)")
        name_form = "1 to 100 characters of printable ASCII without a quotation mark"
        company_form = ("0 to 100 characters of printable ASCII without a quotation mark or a "
                        "backslash (or empty for none)")
        version_form = ("a version is four whole numbers 0 to 65535 separated by dots, "
                        "without leading zeros")
        exit_code_form = ("ON (the launcher exits with the setup program's exit code) or OFF "
                          "(the default: with its own)")
        cases = [
            ("code without braces", dict(code=GOOD_CODE[1:-1]), GOOD_CODE[1:-1], guid_form),
            ("code one digit short", dict(code=GOOD_CODE[:-2] + "}"), GOOD_CODE[:-2] + "}",
             guid_form),
            ("code not hexadecimal", dict(code=GOOD_CODE.replace("A", "G")),
             GOOD_CODE.replace("A", "G"), guid_form),
            ("copyright with a quotation mark", dict(copyright='Copyright "X"'),
             'Copyright "X"', copyright_form),
            ("copyright outside ASCII", dict(copyright="Copyright \u00a9 X"),
             "Copyright \u00a9 X", copyright_form),
            ("empty copyright", dict(copyright=""), 'SETUP_LEGAL_COPYRIGHT', copyright_form),
            ("icon of two images", dict(icon_bytes=Ico(2)), "holds 2 images", icon_form),
            ("icon of 32 by 32", dict(icon_bytes=Ico(1, width=32)), "32x32", icon_form),
            ("icon of 256 colours", dict(icon_bytes=Ico(1, bits=8)), "8 bits a pixel",
             icon_form),
            ("drawing with a bad row", dict(icon="icon.txt", icon_text="xx\n"), "bad row",
             "16 characters of . and 0-F"),
            ("icon missing", dict(icon="missing.ico", icon_bytes=None), "missing.ico",
             "cannot be read"),
            ("icon of another kind", dict(icon="icon.png", icon_bytes=b"\xfe\xff\x00P"),
             'is "icon.png": ', icon_kind_form),
            ("drawing outside ASCII", dict(icon="icon.txt", icon_bytes=b"\xfe\xff\x00."),
             "icon.txt: not a text drawing", icon_kind_form),
            ("product name with a backslash", dict(PRODUCT_NAME="Example\\Product"),
             "Example\\Product", name_form),
            ("product name with a quotation mark", dict(PRODUCT_NAME='The "Product"'),
             'The "Product"', name_form),
            ("empty product name", dict(PRODUCT_NAME=""), "SETUP_PRODUCT_NAME", name_form),
            ("product name of 101 characters", dict(PRODUCT_NAME="P" * 101), "P" * 101,
             name_form),
            ("file description with a tab", dict(FILE_DESCRIPTION="Example\tSetup"),
             "SETUP_FILE_DESCRIPTION", name_form),
            ("file description outside ASCII", dict(FILE_DESCRIPTION="Caf\u00e9 Setup"),
             "Caf\u00e9 Setup", name_form),
            ("company name with a quotation mark", dict(COMPANY_NAME='"Example" Ltd'),
             '"Example" Ltd', company_form),
            ("company name of 101 characters", dict(COMPANY_NAME="C" * 101), "C" * 101,
             company_form),
            ("version of three numbers", dict(VERSION="2.4.0"), '"2.4.0"', version_form),
            ("version of five numbers", dict(VERSION="2.4.0.17.1"), "2.4.0.17.1",
             version_form),
            ("version number above 65535", dict(VERSION="2.4.0.65536"), "2.4.0.65536",
             version_form),
            ("version number of six digits", dict(VERSION="100000.0.0.1"), "100000.0.0.1",
             version_form),
            ("version with a leading v", dict(VERSION="v2.4.0.17"), "v2.4.0.17", version_form),
            ("version with a leading blank", dict(VERSION=" 2.4.0.17"), '" 2.4.0.17"',
             version_form),
            ("version number with a leading zero", dict(VERSION="2.04.0.17"), "2.04.0.17",
             version_form),
            ("version in the block's comma form", dict(VERSION="2, 4, 0, 17"), "2, 4, 0, 17",
             version_form),
            ("version with a negative number", dict(VERSION="2.4.-1.17"), "2.4.-1.17",
             version_form),
            ("empty version", dict(VERSION=""), "SETUP_VERSION", version_form),
            ("exit code passing as a word", dict(PASS_EXIT_CODE="yes"), '"yes"', exit_code_form),
            ("exit code passing in lower case", dict(PASS_EXIT_CODE="on"), '"on"',
             exit_code_form),
        ]
        for name, arguments, value, form in cases:
            with self.subTest(name):
                status, output = self.Configure(**({"icon_bytes": Ico(1)} | arguments))
                self.assertNotEqual(status, 0, output)
                self.assertIn(value, output)
                self.assertIn(" ".join(form.split()), output)

    def test_a_name_no_definition_has_is_refused_with_the_nearest_one(self):
        refused = "in {}/product.cmake is not a name of a product definition; did you mean {}?"
        # (case, what the definition says, the name refused, the name suggested)
        cases = [
            ("a letter swapped", 'set(SETUP_PINNED_MEDUIM "medium")\n', "SETUP_PINNED_MEDUIM",
             "SETUP_PINNED_MEDIUM"),
            ("a separator left out", 'set(SETUP_COMPANYNAME "Example Ltd")\n',
             "SETUP_COMPANYNAME", "SETUP_COMPANY_NAME"),
            ("a separator left out of an option", "set(SETUP_PASS_EXITCODE ON)\n",
             "SETUP_PASS_EXITCODE", "SETUP_PASS_EXIT_CODE"),
            ("the prefix in another case", "set(Setup_Version 2.4.0.17)\n", "Setup_Version",
             "SETUP_VERSION"),
            ("the build's option, its value unchanged",
             'set(SETUP_PRODUCT_FILE "${SETUP_PRODUCT_FILE}")\n', "SETUP_PRODUCT_FILE",
             "SETUP_PRODUCT_CODE"),
            ("the rebuild's option, empty as it is", 'set(SETUP_PINNED_LISTING "")\n',
             "SETUP_PINNED_LISTING", "SETUP_PINNED_MEDIUM"),
            ("a variable of the build given another value",
             'set(SETUP_DEFAULT_PRODUCT_FILE "/elsewhere/product.cmake")\n',
             "SETUP_DEFAULT_PRODUCT_FILE", "SETUP_PRODUCT_CODE"),
            ("a cache entry of its own", 'set(SETUP_ICONS "a.ico" CACHE STRING "")\n',
             "SETUP_ICONS", "SETUP_ICON"),
        ]
        for name, lines, value, nearest in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.work, "build"), ignore_errors=True)
                status, output = self.Configure(icon_bytes=Ico(1), lines=lines)
                self.assertNotEqual(status, 0, output)
                self.assertIn(f"{value} {refused.format(self.work, nearest)}", output)

    def test_each_name_refused_is_named(self):
        status, output = self.Configure(
            icon_bytes=Ico(1), lines='set(SETUP_COMPANYNAME "X")\nset(SETUP_VERSON 2.4.0.17)\n')
        self.assertNotEqual(status, 0, output)
        for value, nearest in [("SETUP_COMPANYNAME", "SETUP_COMPANY_NAME"),
                               ("SETUP_VERSON", "SETUP_VERSION")]:
            self.assertIn(f"{value} in {self.work}/product.cmake is not a name of a product "
                          f"definition; did you mean {nearest}?", output)

    def test_names_of_its_own_and_the_builds_it_only_reads_are_taken(self):
        status, output = self.Configure(
            icon_bytes=Ico(1),
            lines='set(label "Example")\n'
                  'get_filename_component(default "${SETUP_DEFAULT_PRODUCT_FILE}" NAME)\n'
                  'set(SETUP_PRODUCT_NAME "${label} after ${default}")\n')
        self.assertEqual(status, 0, output)
        self.assertEqual(self.Generated()[1]["productName"], "Example after product.cmake")


# The SHA-256 of the few contents the pinned media below hold, written out.
SHA256_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
SHA256_ABD = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9"
SHA256_EMPTY = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
SHA256_UPDATE = "c4abf16319e2a9c4b49b27ee673c9c0b4a0d8f6047e716df031f7e62819dcce9"


class PinnedMediumTest(unittest.TestCase):
    """SETUP_PINNED_MEDIUM: checked like the other values, pinned when the
    image is linked, and pinned again when a pinned file changes."""

    setUp = ProductDefinitionTest.setUp
    Generated = ProductDefinitionTest.Generated

    def Configure(self, **values):
        # A tree of the release toolchain, of which only the image is built.
        return ProductDefinitionTest.Configure(self, options=[
            "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE_DIR, "cmake", "clang-mingw-i686.cmake"),
            "-DSETUP_TOOLS_DIR=" + os.path.join(self.work, "no-tools")], **values)

    def Build(self):
        done = subprocess.run(["cmake", "--build", os.path.join(self.work, "build"), "--target",
                               "Setup"], capture_output=True, text=True)
        return done.returncode, " ".join((done.stdout + done.stderr).split())

    def Lay(self, files):
        for name, content in files.items():
            path = os.path.join(self.work, "medium", *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)

    def Listing(self):
        _, product = self.Generated()
        with open(product["pinnedMedium"], encoding="utf-8") as f:
            return product, json.load(f)

    def Pins(self):
        """The image's pins by row, as hex."""
        sys.path.insert(0, os.path.join(SOURCE_DIR, "cmake"))
        try:
            import medium_table
        finally:
            sys.path.pop(0)
        table = medium_table.read_image(os.path.join(self.work, "build", "Setup.exe"))
        return {row.folder: {name: digest.hex() for name, digest in row.pins.items()}
                for row in table.rows if row.pins}

    def test_a_pinned_medium_is_listed_beside_product_json_and_pinned_in_the_image(self):
        self.Lay({"Win7/Install_CD/Setup.exe": b"abc", "Win7/Install_CD/setup.iss": b""})
        status, output = self.Configure(icon_bytes=Ico(1), PINNED_MEDIUM="medium")
        self.assertEqual(status, 0, output)
        status, output = self.Build()
        self.assertEqual(status, 0, output)
        product, listing = self.Listing()
        self.assertEqual(product["pinnedMedium"],
                         os.path.join(self.work, "build", "pinned_medium.json"))
        self.assertEqual(listing, {"layout": 1, "files": {
            "Win7/Install_CD/Setup.exe": SHA256_ABC, "Win7/Install_CD/setup.iss": SHA256_EMPTY}})
        self.assertEqual(self.Pins(), {"Win7": {"Setup.exe": SHA256_ABC,
                                                "setup.iss": SHA256_EMPTY}})

    def test_a_changed_added_or_removed_file_is_pinned_by_the_next_build(self):
        self.Lay({"Win7/Install_CD/Setup.exe": b"abc"})
        status, output = self.Configure(icon_bytes=Ico(1), PINNED_MEDIUM="medium")
        self.assertEqual(status, 0, output)
        status, output = self.Build()
        self.assertEqual(status, 0, output)
        update = os.path.join(self.work, "medium", "Win7", "Install_CD", "update.iss")
        for name, change, files in [
                ("Win7/Install_CD/Setup.exe", lambda: self.Lay({
                    "Win7/Install_CD/Setup.exe": b"abd"}),
                 {"Win7/Install_CD/Setup.exe": SHA256_ABD}),
                ("Win7/Install_CD/update.iss", lambda: self.Lay({
                    "Win7/Install_CD/update.iss": b"[update]\r\n"}),
                 {"Win7/Install_CD/Setup.exe": SHA256_ABD,
                  "Win7/Install_CD/update.iss": SHA256_UPDATE}),
                ("XP/Install_CD/Setup.exe", lambda: self.Lay({
                    "XP/Install_CD/Setup.exe": b"abc"}),
                 {"Win7/Install_CD/Setup.exe": SHA256_ABD,
                  "Win7/Install_CD/update.iss": SHA256_UPDATE,
                  "XP/Install_CD/Setup.exe": SHA256_ABC}),
                ("update.iss removed", lambda: os.remove(update),
                 {"Win7/Install_CD/Setup.exe": SHA256_ABD,
                  "XP/Install_CD/Setup.exe": SHA256_ABC})]:
            with self.subTest(name):
                # A file time the build can tell from the image's.
                time.sleep(1.1)
                change()
                status, output = self.Build()
                self.assertEqual(status, 0, output)
                self.assertEqual(self.Listing()[1]["files"], files)
                self.assertEqual(self.Pins(), {
                    path.split("/")[0]: {p.split("/")[2]: d for p, d in files.items()
                                         if p.startswith(path.split("/")[0] + "/")}
                    for path in files})

    def test_rows_in_another_case_and_files_beside_them_are_taken(self):
        self.Lay({"win7/install_cd/SETUP.EXE": b"abc", "readme.txt": b"abd"})
        status, output = self.Configure(icon_bytes=Ico(1), PINNED_MEDIUM="medium")
        self.assertEqual(status, 0, output)
        status, output = self.Build()
        self.assertEqual(status, 0, output)
        self.assertEqual(self.Listing()[1]["files"], {"win7/install_cd/SETUP.EXE": SHA256_ABC})

    def test_a_folder_added_that_is_no_row_stops_the_build(self):
        self.Lay({"Win7/Install_CD/Setup.exe": b"abc"})
        status, output = self.Configure(icon_bytes=Ico(1), PINNED_MEDIUM="medium")
        self.assertEqual(status, 0, output)
        status, output = self.Build()
        self.assertEqual(status, 0, output)
        self.Lay({"Win10/Install_CD/Setup.exe": b"abc"})
        # A folder time the build can tell from the image's.
        later = time.time() + 10
        os.utime(os.path.join(self.work, "medium"), (later, later))
        status, output = self.Build()
        self.assertNotEqual(status, 0, output)
        self.assertIn("Win10 is not a row of this launcher (rows: Win7, Win8, XP, WinBlue)",
                      output)

    def test_without_it_nothing_is_pinned(self):
        status, output = ProductDefinitionTest.Configure(self, icon_bytes=Ico(1))
        self.assertEqual(status, 0, output)
        _, product = self.Generated()
        self.assertNotIn("pinnedMedium", product)
        self.assertFalse(os.path.exists(os.path.join(self.work, "build", "pinned_medium.json")))

    def test_wrong_media_stop_the_build_named_with_their_form(self):
        form = "it must be a folder laid out as the medium, relative to the definition or absolute"
        cases = [
            ("no such folder", {}, "missing", "is not a folder"),
            ("a file, not a folder", {"file": b"x"}, "medium/file", "is not a folder"),
            ("no row", {"Win7/readme.txt": b"x"}, "medium", "nothing to pin"),
            ("a response file without its program", {
                "Win7/Install_CD/Setup.exe": b"abc", "XP/Install_CD/setup.iss": b""}, "medium",
             "without the row's XP/Install_CD/Setup.exe"),
            ("a folder that is no row", {
                "Win7/Install_CD/Setup.exe": b"abc", "Win10/Install_CD/Setup.exe": b"abc"},
             "medium", "Win10 is not a row of this launcher (rows: Win7, Win8, XP, WinBlue)"),
            ("a folder that is no row, without a setup program", {
                "Win7/Install_CD/Setup.exe": b"abc", "Win 7/.keep": b""}, "medium",
             "Win 7 is not a row of this launcher (rows: Win7, Win8, XP, WinBlue)"),
        ]
        for name, files, value, reason in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.work, "medium"), ignore_errors=True)
                os.makedirs(os.path.join(self.work, "medium"))
                self.Lay(files)
                status, output = self.Configure(icon_bytes=Ico(1), PINNED_MEDIUM=value)
                self.assertEqual(status, 0, output)
                status, output = self.Build()
                self.assertNotEqual(status, 0, output)
                self.assertIn(f'SETUP_PINNED_MEDIUM in {self.work}/product.cmake is "{value}"',
                              output)
                self.assertIn(reason, output)
                self.assertIn(form, output)


if __name__ == "__main__":
    unittest.main()
