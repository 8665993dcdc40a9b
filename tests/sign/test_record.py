"""verify-release.sh on release records that someone else made. A record is
data: one that is not what sign.sh writes is refused with its reason before
anything is checked or built, runs nothing and writes nothing outside the
script's temporary folder; a genuine one is built from its values, under
names of the script's own, and passes."""
import base64
import copy
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import unittest

from signing import ODD_FOLDER, SOURCE_DIR, VERIFY_RELEASE_SH, Git, Keys, Sha256, Snapshot

sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import debian_packages  # noqa: E402

WINDOWS_BUILD = os.path.join(SOURCE_DIR, "build", "windows")
IMAGE = os.environ.get("SETUP_SIGN_IMAGE", os.path.join(WINDOWS_BUILD, "Setup.exe"))
CUSTOM_IMAGE = os.environ.get("SETUP_SIGN_CUSTOM_IMAGE",
                              os.path.join(WINDOWS_BUILD, "custom", "Setup.exe"))
WORK = os.path.join(os.environ.get("SETUP_SIGN_WORK", os.path.join(WINDOWS_BUILD, "sign")),
                    ODD_FOLDER)

# The fixtures' product: what a release engineer's definition and icon hold.
DEFINITION = """\
# The release tests' product.
set(SETUP_PRODUCT_CODE "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")
set(SETUP_LEGAL_COPYRIGHT "Copyright (C) 2026 Example Ltd")

set(SETUP_ICON "icons/setup_icon.txt")
"""
VALUES = {"productCode": "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}",
          "legalCopyright": "Copyright (C) 2026 Example Ltd", "productName": "Setup",
          "fileDescription": "Setup.exe", "version": "1.0.0.1"}
DRAWING = ("................\n" * 15 + "0123456789ABCDEF\n").encode("ascii")
with open(os.path.join(SOURCE_DIR, "tests", "product", "custom_icon.ico"), "rb") as f:
    ICO = f.read()
PINS = {"layout": 1, "files": {"Win7/Install_CD/Setup.exe": "a" * 64,
                               "Win7/Install_CD/setup.iss": "b" * 64}}

# What verify-release.sh writes for the build from DEFINITION's values, less
# its comments.
WRITTEN = """\
set(SETUP_PRODUCT_CODE [[{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}]])
set(SETUP_LEGAL_COPYRIGHT [[Copyright (C) 2026 Example Ltd]])
set(SETUP_PRODUCT_NAME [[Setup]])
set(SETUP_FILE_DESCRIPTION [[Setup.exe]])
set(SETUP_COMPANY_NAME [[]])
set(SETUP_VERSION [[1.0.0.1]])
set(SETUP_ICON icon.txt)
set(SETUP_PASS_EXIT_CODE OFF)
"""

# What the stand-ins do: record their arguments, keep what cmake was told to
# read, and fail, so that nothing is built.
STAND_IN = """\
#!/bin/bash
printf '%s\\n' "${0##*/}" "$@" >>"$RECORD_TEST_CALLS"
for argument; do
  case $argument in
    -DSETUP_PRODUCT_FILE=*)
      cp -- "${argument#*=}" "$RECORD_TEST_SEEN/product.cmake"
      cp -- "$(dirname -- "${argument#*=}")"/icon.* "$RECORD_TEST_SEEN/" ;;
    -DSETUP_PINNED_LISTING=*) cp -- "${argument#*=}" "$RECORD_TEST_SEEN/pinned_medium.json" ;;
  esac
done
echo "${0##*/}: a stand-in of the record tests" >&2
exit 1
"""


def Listing(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


class RecordTestCase(unittest.TestCase):
    """A folder of the group's own, gone when the group ends."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(WORK, cls.__name__)
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.tmp = os.path.join(cls.folder, "tmp")
        os.makedirs(cls.tmp)

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [], "a temporary file was left")


class HostileRecords(RecordTestCase):
    """verify-release.sh of this checkout on records made by hand, beside an
    unsigned copy of the tree's image, with cmake, osslsigncode and
    dpkg-query stood in for: no row builds anything."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = os.path.join(cls.folder, "release", "Setup.exe")
        os.makedirs(os.path.dirname(cls.image))
        shutil.copy2(IMAGE, cls.image)
        cls.record_path = cls.image + ".release.json"
        cls.stand_ins = os.path.join(cls.folder, "stand-ins")
        os.makedirs(cls.stand_ins)
        for program in ("cmake", "osslsigncode", "dpkg-query"):
            path = os.path.join(cls.stand_ins, program)
            with open(path, "w") as f:
                f.write(STAND_IN)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        cls.calls = os.path.join(cls.folder, "calls.log")
        cls.seen = os.path.join(cls.folder, "seen")
        # What a hostile definition's command would make, were it run.
        cls.witness = os.path.join(cls.folder, "witness")
        cls.commit = Git(SOURCE_DIR, "rev-parse", "HEAD")

    def Record(self, definition=DEFINITION, values=None, icon=DRAWING,
               icon_path="/home/release/product/icons/setup_icon.txt", pins=None):
        """A record as sign.sh writes it for this definition, its values
        (VALUES, with these changed) and icon, of the image copy at the
        checkout's HEAD."""
        record = {
            "image": "Setup.exe",
            "signedAt": "2026-03-01T12:00:00Z",
            "commit": self.commit,
            "treeClean": True,
            "product": {
                "values": dict(VALUES, **(values or {})),
                "file": {"path": "/home/release/product/product.cmake",
                         "sha256": hashlib.sha256(definition.encode("utf-8")).hexdigest(),
                         "text": definition},
                "icon": {"path": icon_path, "sha256": hashlib.sha256(icon).hexdigest(),
                         "base64": base64.b64encode(icon).decode("ascii")},
            },
            "tags": ["v1.0.0.1"],
            "tools": {
                "compiler": {"path": "/usr/lib/llvm-17/bin/clang++",
                             "version": "Debian clang version 17.0.6 (++20231208)",
                             "package": "clang-17", "packageVersion": "1:17.0.6-5"},
                "linker": {"path": "/usr/lib/llvm-17/bin/ld.lld",
                           "version": "Debian LLD 17.0.6 (compatible with GNU linkers)",
                           "package": "lld-17", "packageVersion": "1:17.0.6-5"},
                "resourceCompiler": {"path": "/opt/llvm/bin/llvm-windres", "version": None,
                                     "package": None, "packageVersion": None},
            },
            "toolchain": {"clang-17": "1:17.0.6-5", "lld-17": None},
            "unsigned": {"size": 11776, "sha256": "c" * 64},
            "signed": {"size": os.path.getsize(self.image), "sha256": Sha256(self.image),
                       "digests": ["sha256"]},
            "certificate": {"subject": "CN=Example Signer", "issuer": "CN=Example CA",
                            "serial": "6CFEAD5E", "notBefore": "2026-01-01T00:00:00Z",
                            "notAfter": "2027-01-01T00:00:00Z"},
            "timestampServer": None,
        }
        if pins:
            record["pinnedMedium"] = pins
        return record

    def VerifyRelease(self, record):
        """verify-release.sh on the image with record (an object, or the
        record file's bytes) beside it: (status, stdout, stderr, the
        stand-ins' calls). Nothing outside its temporary folder changed, and a
        command of the definition made no file."""
        with open(self.record_path, "wb") as f:
            f.write(record if isinstance(record, bytes)
                    else json.dumps(record, indent=2).encode("utf-8"))
        for path in (self.calls, self.witness):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(self.seen, ignore_errors=True)
        os.makedirs(self.seen)
        before = Listing(self.folder)
        env = dict(os.environ, TMPDIR=self.tmp, RECORD_TEST_CALLS=self.calls,
                   RECORD_TEST_SEEN=self.seen,
                   PATH=self.stand_ins + os.pathsep + os.environ["PATH"])
        done = subprocess.run(["bash", VERIFY_RELEASE_SH, self.image], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        calls = ""
        if os.path.exists(self.calls):
            with open(self.calls, encoding="utf-8") as f:
                calls = f.read()
            os.remove(self.calls)
        self.assertFalse(os.path.exists(self.witness), "the definition's command ran")
        after = [name for name in Listing(self.folder) if not name.startswith("seen" + os.sep)]
        self.assertEqual(after, [name for name in before if not name.startswith("seen" + os.sep)],
                         "a file was written outside the temporary folder")
        return done.returncode, done.stdout, done.stderr, calls

    def AssertRefused(self, record, reason):
        status, stdout, stderr, calls = self.VerifyRelease(record)
        self.assertEqual(stderr, "verify-release.sh: %s is not a release record that sign.sh "
                         "wrote: %s\n" % (self.record_path, reason))
        self.assertEqual((status, stdout, calls), (1, "", ""), stderr)

    def test_a_record_as_sign_sh_writes_it_is_built_from_its_values(self):
        """The build reads a definition made from the values, with the icon
        and the pins, under names of the script's own; the recorded paths
        name nothing it reads."""
        every_value = ("# Every value, each way a definition writes one.\r\n"
                       "SET(SETUP_PRODUCT_CODE {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D})  # plain\r\n"
                       "set(SETUP_LEGAL_COPYRIGHT [=[Copyright ]] (C) 2027 ${NAME}; @X@]=])\r\n"
                       "set(SETUP_PRODUCT_NAME\r\n    \"Example Product\"\r\n)\r\n"
                       "#[[ Not read:\r\nset(SETUP_VERSION \"9.9.9.9\")\r\n]]\r\n"
                       "set(SETUP_FILE_DESCRIPTION \"Example Product Setup\")\r\n"
                       "set(SETUP_COMPANY_NAME \"Example Ltd\")\r\n"
                       "set(SETUP_VERSION \"2.4.0.17\")\r\n"
                       "set(SETUP_ICON /opt/art/setup.ico)\r\n"
                       "set(SETUP_PASS_EXIT_CODE ON)\r\n")
        every_values = {"productCode": "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
                        "legalCopyright": "Copyright ]] (C) 2027 ${NAME}; @X@",
                        "productName": "Example Product",
                        "fileDescription": "Example Product Setup", "version": "2.4.0.17",
                        "companyName": "Example Ltd", "passExitCode": "yes"}
        every_written = ("set(SETUP_PRODUCT_CODE [[{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}]])\n"
                         "set(SETUP_LEGAL_COPYRIGHT [=[Copyright ]] (C) 2027 ${NAME}; @X@]=])\n"
                         "set(SETUP_PRODUCT_NAME [[Example Product]])\n"
                         "set(SETUP_FILE_DESCRIPTION [[Example Product Setup]])\n"
                         "set(SETUP_COMPANY_NAME [[Example Ltd]])\n"
                         "set(SETUP_VERSION [[2.4.0.17]])\n"
                         "set(SETUP_ICON icon.ico)\n"
                         "set(SETUP_PASS_EXIT_CODE ON)\n")
        pinned = DEFINITION + 'set(SETUP_PINNED_MEDIUM "../../pinned medium")\n'
        # A definition changed after its SHA-256 was recorded, its values
        # with it.
        stale = self.Record()
        stale["product"]["file"]["text"] = DEFINITION.replace("Example Ltd",
                                                              "Example Ltd, changed")
        stale["product"]["values"]["legalCopyright"] = "Copyright (C) 2026 Example Ltd, changed"
        # As sign.sh wrote it before it named the tags and the tools.
        older = self.Record()
        del older["tags"], older["tools"]
        # (case, record, the definition written, its icon, the checks that fail)
        for name, record, written, icon, failing in [
                ("the values it sets, the others left out", self.Record(), WRITTEN,
                 ("icon.txt", DRAWING), {"signature", "build"}),
                ("every value, in brackets, quoted and plain, between comments", self.Record(
                    every_value, every_values, ICO, "/opt/art/setup.ico"),
                 every_written, ("icon.ico", ICO), {"signature", "build"}),
                ("a record without tags and tools, as older ones are", older, WRITTEN,
                 ("icon.txt", DRAWING), {"signature", "build"}),
                ("a pinned release", self.Record(pinned, pins=PINS),
                 WRITTEN + "set(SETUP_PINNED_MEDIUM pinned)\n", ("icon.txt", DRAWING),
                 {"signature", "build"}),
                # The integrity of the record stays a check of its own.
                ("a definition changed after its SHA-256 was recorded", stale,
                 WRITTEN.replace("Example Ltd", "Example Ltd, changed"), ("icon.txt", DRAWING),
                 {"signature", "record", "build"})]:
            with self.subTest(name):
                status, stdout, stderr, calls = self.VerifyRelease(record)
                checks = dict((check, verdict) for verdict, check
                              in re.findall(r"^(ok|FAILED) +(\w+):", stdout, re.M))
                self.assertEqual(sorted(checks), ["build", "checksum", "record", "signature"],
                                 stdout + stderr)
                self.assertEqual({c for c, v in checks.items() if v == "FAILED"}, failing,
                                 stdout + stderr)
                self.assertIn("FAILED  build: cannot configure commit " + self.commit, stdout)
                self.assertEqual(status, 1, stderr)
                configure = calls.splitlines()
                self.assertEqual(configure[0], "cmake", calls)
                work = re.escape(self.tmp) + r"/verify-release\.[^/]+/"
                self.assertRegex(
                    [a for a in configure if a.startswith("-DSETUP_PRODUCT_FILE=")][0],
                    "^-DSETUP_PRODUCT_FILE=" + work + "definition/product.cmake$")
                with open(os.path.join(self.seen, "product.cmake"), encoding="utf-8") as f:
                    self.assertEqual("".join(line for line in f if not line.startswith("#")),
                                     written)
                self.assertEqual(sorted(os.listdir(self.seen)),
                                 sorted(["product.cmake", icon[0]] +
                                        (["pinned_medium.json"] if "pinnedMedium" in record
                                         else [])))
                with open(os.path.join(self.seen, icon[0]), "rb") as f:
                    self.assertEqual(f.read(), icon[1])
                listing = [a for a in configure if a.startswith("-DSETUP_PINNED_LISTING=")]
                if "pinnedMedium" in record:
                    self.assertRegex(listing[0],
                                     "^-DSETUP_PINNED_LISTING=" + work + "pinned_medium.json$")
                    with open(os.path.join(self.seen, "pinned_medium.json")) as f:
                        self.assertEqual(json.load(f), PINS)
                else:
                    self.assertEqual(listing, [])
                if "record" in failing:
                    self.assertIn("its product file or icon is not the one whose SHA-256 it "
                                  "holds", stdout)

    def test_each_record_that_sign_sh_does_not_write_is_refused(self):
        good = self.Record()
        command = 'execute_process(COMMAND sh -c "id > %s")\n' % self.witness

        def Changed(record, where, value=None, drop=False):
            """record with the field at the dotted where set to value, or
            dropped."""
            record = copy.deepcopy(record)
            *parents, last = where.split(".")
            inner = record
            for key in parents:
                inner = inner[key]
            if drop:
                del inner[last]
            else:
                inner[last] = value
            return record

        pinned = DEFINITION + 'set(SETUP_PINNED_MEDIUM "pinned")\n'
        # (case, record, the reason given)
        for name, record, reason in [
                ("a command in the definition, its SHA-256 recorded anew",
                 self.Record(DEFINITION + command),
                 "the recorded definition's line 6: execute_process() is a command other "
                 "than set(); a recorded definition only sets its values"),
                ("a command behind a set() on its line",
                 self.Record(DEFINITION + 'set(SETUP_VERSION "1.0.0.1") ' + command),
                 "the recorded definition's line 6: another command on the line of a set()"),
                ("a command in upper case", self.Record("EXECUTE_PROCESS(COMMAND true)\n"),
                 "the recorded definition's line 1: EXECUTE_PROCESS() is a command other than "
                 "set(); a recorded definition only sets its values"),
                ("a variable reference", self.Record(DEFINITION.replace(
                    '"Copyright (C) 2026 Example Ltd"', '"${CMAKE_COMMAND}"')),
                 'the recorded definition\'s line 3: the value "${CMAKE_COMMAND}" holds a '
                 "backslash or a variable reference; a recorded definition's values stand as "
                 "they are"),
                ("a variable of the environment", self.Record(DEFINITION.replace(
                    '"Copyright (C) 2026 Example Ltd"', '"$ENV{HOME}"')),
                 'the recorded definition\'s line 3: the value "$ENV{HOME}" holds a backslash '
                 "or a variable reference; a recorded definition's values stand as they are"),
                ("an escape", self.Record(DEFINITION.replace("Example Ltd", "Example\\nLtd")),
                 'the recorded definition\'s line 3: the value "Copyright (C) 2026 '
                 'Example\\\\nLtd" holds a backslash or a variable reference; a recorded '
                 "definition's values stand as they are"),
                ("a variable that is no value of a definition",
                 self.Record(DEFINITION + 'set(CMAKE_C_COMPILER "/tmp/cc")\n'),
                 "the recorded definition's line 6: set(CMAKE_C_COMPILER): CMAKE_C_COMPILER "
                 "is no value of a product definition"),
                ("a value set into the cache",
                 self.Record(DEFINITION + 'set(SETUP_VERSION "1.0.0.1" CACHE STRING "")\n'),
                 "the recorded definition's line 6: set(SETUP_VERSION) with 4 values, not one"),
                ("a value set twice", self.Record(DEFINITION + 'set(SETUP_ICON "other.txt")\n'),
                 "the recorded definition's line 6: SETUP_ICON is set a second time"),
                ("an unknown key", dict(good, installer="x"),
                 "installer is no field that sign.sh writes"),
                ("an unknown key among the values", Changed(good, "product.values.installDir",
                                                            "C:\\"),
                 "product.values.installDir is no field that sign.sh writes"),
                ("an icon path with ..",
                 Changed(good, "product.icon.path", "../../../elsewhere/x"),
                 'product.icon.path is "../../../elsewhere/x", not an absolute path without '
                 '"." or ".." in it, as the build names a file'),
                ("a definition path with .. after its root",
                 Changed(good, "product.file.path", "/home/release/../../etc/product.cmake"),
                 'product.file.path is "/home/release/../../etc/product.cmake", not an absolute '
                 'path without "." or ".." in it, as the build names a file'),
                ("an absolute image name", Changed(good, "image", "/etc/cron.d/setup"),
                 'image is "/etc/cron.d/setup", not the name of a file without a folder, such '
                 "as Setup.exe"),
                ("a pinned file with ..", self.Record(pinned, pins={
                    "layout": 1, "files": {"Win7/../../x": "a" * 64}}),
                 'pinnedMedium.files names "Win7/../../x", not a file on the medium by its '
                 "name relative to the medium's root, such as Win7/Install_CD/Setup.exe"),
                ("an absolute pinned file", self.Record(pinned, pins={
                    "layout": 1, "files": {"/tmp/Setup.exe": "a" * 64}}),
                 'pinnedMedium.files names "/tmp/Setup.exe", not a file on the medium by its '
                 "name relative to the medium's root, such as Win7/Install_CD/Setup.exe"),
                ("a pinned file of no row", self.Record(pinned, pins={
                    "layout": 1, "files": {"Win7/Install_CD/evil.exe": "a" * 64}}),
                 "pinnedMedium: Win7/Install_CD/evil.exe is no file of a row"),
                ("pins without SETUP_PINNED_MEDIUM", self.Record(pins=PINS),
                 "the record holds a pinnedMedium and its definition names no "
                 "SETUP_PINNED_MEDIUM"),
                ("SETUP_PINNED_MEDIUM without pins", self.Record(pinned),
                 "the recorded definition names a SETUP_PINNED_MEDIUM and the record holds no "
                 "pinnedMedium"),
                ("an icon other than the definition's",
                 Changed(good, "product.icon.path", "/etc/shadow.txt"),
                 'product.icon.path is "/etc/shadow.txt", but the recorded definition\'s '
                 'SETUP_ICON "icons/setup_icon.txt" names '
                 '"/home/release/product/icons/setup_icon.txt"'),
                ("an icon the build refuses", self.Record(icon=b"0123\n"),
                 "product.icon: bad row '0123': 16 characters of . and 0-F"),
                ("a value other than the definition's",
                 self.Record(values={"productName": "Other"}),
                 'product.values.productName is "Other", but the recorded definition gives '
                 '"Setup"'),
                ("a commit that is a git option", Changed(good, "commit", "--output=/tmp/x"),
                 'commit is "--output=/tmp/x", not a git commit in full'),
                ("a tag that is a git option", Changed(good, "tags", ["v1", "--output=/tmp/x"]),
                 'tags is "--output=/tmp/x", not the name of a tag'),
                ("a tag with a blank", Changed(good, "tags", ["v1 rc"]),
                 'tags is "v1 rc", not the name of a tag'),
                ("tags that are not a list", Changed(good, "tags", "v1.0.0.1"),
                 'tags is "v1.0.0.1", not a list of tags'),
                ("a tool of no role", Changed(good, "tools.assembler", good["tools"]["linker"]),
                 "tools.assembler is no field that sign.sh writes"),
                ("no compiler", Changed(good, "tools.compiler", drop=True),
                 "the record has no tools.compiler"),
                ("a tool without its package's version",
                 Changed(good, "tools.linker.packageVersion", drop=True),
                 "the record has no tools.linker.packageVersion"),
                ("a tool by a relative path", Changed(good, "tools.compiler.path", "clang++"),
                 'tools.compiler.path is "clang++", not an absolute path without "." or ".." '
                 "in it, as the build names a file"),
                ("a tool's version that clears the terminal",
                 Changed(good, "tools.compiler.version", "clang\u001b[2J"),
                 'tools.compiler.version is "clang\\u001b[2J", not a line of text'),
                ("a tool's package that is no package name",
                 Changed(good, "tools.linker.package", "lld 17"),
                 'tools.linker.package is "lld 17", not a Debian package name'),
                ("a tool's package version that is an option",
                 Changed(good, "tools.linker.packageVersion", "--help"),
                 'tools.linker.packageVersion is "--help", not a Debian package version'),
                ("a size that is text", Changed(good, "signed.size", "14560"),
                 'signed.size is "14560", not a size in bytes'),
                ("a signer that clears the terminal",
                 Changed(good, "certificate.subject", "CN=x\u001b[2J"),
                 'certificate.subject is "CN=x\\u001b[2J", not a line of text'),
                ("a missing icon", Changed(good, "product.icon", drop=True),
                 "the record has no product.icon"),
                ("a missing commit", Changed(good, "commit", drop=True),
                 "the record has no commit"),
                ("a definition without its icon",
                 self.Record(DEFINITION.replace('set(SETUP_ICON "icons/setup_icon.txt")', "")),
                 "the recorded definition sets no SETUP_ICON"),
                ("not JSON", b'{"image": ', "not JSON: Expecting value: line 1 column 11 "
                 "(char 10)"),
                ("not UTF-8", b'{"image": "Setup\xff.exe"}', "not UTF-8: byte 0xFF at offset 16"),
                ("a key twice", b'{"image": "a", "image": "b"}',
                 'the key "image" stands twice in one object'),
                ("not a number", b'{"image": NaN}', "NaN is not a JSON number"),
                ("not an object", b"[]", "the record is [], not a JSON object")]:
            with self.subTest(name):
                self.AssertRefused(record, reason)

    def test_each_value_the_build_refuses_is_refused(self):
        """The build's rules for each value (cmake/Product.cmake), on the
        recorded definition; its values agree, as a careful forger's would."""
        guid = "a product code is a brace-enclosed GUID, 38 characters, such as " \
               "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}"
        text = ("characters of printable ASCII without a quotation mark or a backslash%s, such "
                "as \"%s\"")
        copyright = "it must be 1 to 200 " + text % ("", "Copyright (C) 2026 Example Ltd")
        name = "it must be 1 to 100 " + text % ("", "Example Product")
        description = "it must be 1 to 100 " + text % ("", "Example Product Setup")
        company = "it must be 0 to 100 " + text % (" (or empty for none)", "Example Ltd")
        version = ("a version is four whole numbers 0 to 65535 separated by dots, without "
                   "leading zeros, such as \"2.4.0.17\"")
        switch = ("ON (the launcher exits with the setup program's exit code) or OFF (the "
                  "default: with its own)")
        # (case, the value, set to, the value's key in product.values, as the
        #  reason shows it, the form named)
        for case, value, setting, key, shown, form in [
                ("code without braces", "SETUP_PRODUCT_CODE",
                 "5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58", "productCode",
                 '"5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58"', guid),
                ("code one digit short", "SETUP_PRODUCT_CODE",
                 "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B5}", "productCode",
                 '"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B5}"', guid),
                ("code not hexadecimal", "SETUP_PRODUCT_CODE",
                 "{5E0D7B94-21C6-4F3A-9D82-6G17C40E3B58}", "productCode",
                 '"{5E0D7B94-21C6-4F3A-9D82-6G17C40E3B58}"', guid),
                ("copyright with a quotation mark", "SETUP_LEGAL_COPYRIGHT", 'Copyright "X"',
                 "legalCopyright", '"Copyright \\"X\\""', copyright),
                ("copyright outside ASCII", "SETUP_LEGAL_COPYRIGHT", "Copyright \u00a9 X",
                 "legalCopyright", '"Copyright \\u00a9 X"', copyright),
                ("empty copyright", "SETUP_LEGAL_COPYRIGHT", "", "legalCopyright", '""',
                 copyright),
                ("copyright of 201 characters", "SETUP_LEGAL_COPYRIGHT", "C" * 201,
                 "legalCopyright", '"' + "C" * 100 + '"...', copyright),
                ("product name with a line break", "SETUP_PRODUCT_NAME", "Example\nProduct",
                 "productName", '"Example\\nProduct"', name),
                ("product name of 101 characters", "SETUP_PRODUCT_NAME", "P" * 101,
                 "productName", '"' + "P" * 100 + '"...', name),
                ("file description with a tab", "SETUP_FILE_DESCRIPTION", "Example\tSetup",
                 "fileDescription", '"Example\\tSetup"', description),
                ("company name with a backslash", "SETUP_COMPANY_NAME", "Example\\Ltd",
                 "companyName", '"Example\\\\Ltd"', company),
                ("version of three numbers", "SETUP_VERSION", "2.4.0", "version", '"2.4.0"',
                 version),
                ("version number above 65535", "SETUP_VERSION", "2.4.0.65536", "version",
                 '"2.4.0.65536"', version),
                ("version number with a leading zero", "SETUP_VERSION", "2.04.0.17", "version",
                 '"2.04.0.17"', version),
                ("version with a leading v", "SETUP_VERSION", "v2.4.0.17", "version",
                 '"v2.4.0.17"', version),
                ("exit code passing in lower case", "SETUP_PASS_EXIT_CODE", "on", None, '"on"',
                 switch)]:
            with self.subTest(case):
                # The value set once, in brackets, which take it as it stands.
                definition = "".join(line for line in DEFINITION.splitlines(keepends=True)
                                     if not line.startswith("set(%s " % value))
                definition += "set(%s [==[%s]==])\n" % (value, setting)
                self.AssertRefused(self.Record(definition, {key: setting} if key else {}),
                                   "%s in the recorded definition is %s: %s" % (value, shown,
                                                                               form))


class GenuineRecord(RecordTestCase):
    """The second product's image (every value set, an .ico icon, the exit
    code passed on) signed by sign.sh of a checkout of its sources, and
    checked by that checkout's verify-release.sh from the record alone: the
    one case here that builds."""

    def test_a_genuine_record_passes(self):
        checkout = os.path.join(self.folder, "checkout")
        commit = Snapshot(checkout)
        keys = Keys(os.path.join(self.folder, "keys"))
        unsigned = os.path.join(self.folder, "unsigned", "Setup.exe")
        os.makedirs(os.path.dirname(unsigned))
        shutil.copy2(CUSTOM_IMAGE, unsigned)
        shutil.copy2(os.path.join(os.path.dirname(CUSTOM_IMAGE), "product.json"),
                     os.path.dirname(unsigned))
        signed = os.path.join(self.folder, "signed", "Setup.exe")
        subprocess.run(["bash", os.path.join(checkout, "scripts", "sign.sh"), "--pkcs12",
                        keys.pkcs12, "--password-file", keys.password_file, "--in", unsigned,
                        "--out", signed], check=True, stdin=subprocess.DEVNULL,
                       capture_output=True)
        done = subprocess.run(["bash", os.path.join(checkout, "scripts", "verify-release.sh"),
                               signed, "--ca", keys.ca], env=dict(os.environ, TMPDIR=self.tmp),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        output = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, output)
        self.assertIn("ok      build: without its signature it is commit %s's build"
                      % commit[:12], output)
        self.assertEqual(done.stdout.splitlines()[-1],
                         "verify-release.sh: PASS: %s is signed, its checksum is right, and it "
                         "is the build of commit %s: {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D} "
                         "\"Example Product\" version 2.4.0.17, not pinned" % (signed, commit))
        self.assertNotIn("note: ", output)


class DpkgQueryAnswers(RecordTestCase):
    """The packages in the record from dpkg-query's output for all the
    tools at once: each path's owner and each package's version as one
    dpkg-query for it alone gave them."""

    def test_owners(self):
        rows = [
            ("one package", "clang-14: /usr/lib/llvm-14/bin/clang\n",
             ["/usr/lib/llvm-14/bin/clang"], {"/usr/lib/llvm-14/bin/clang": "clang-14"}),
            ("the architecture left off", "lld-14:amd64: /usr/bin/ld.lld-14\n",
             ["/usr/bin/ld.lld-14"], {"/usr/bin/ld.lld-14": "lld-14"}),
            ("the first of several packages",
             "libc6:i386, libc6:amd64: /usr/share/doc/libc6\n", ["/usr/share/doc/libc6"],
             {"/usr/share/doc/libc6": "libc6"}),
            ("several without architectures", "dpkg, dpkg-dev: /usr/share/dpkg\n",
             ["/usr/share/dpkg"], {"/usr/share/dpkg": "dpkg"}),
            ("a diversion names no owner",
             "diversion by dash from: /bin/sh\ndiversion by dash to: /bin/sh.distrib\n"
             "dash: /bin/sh\n", ["/bin/sh"], {"/bin/sh": "dash"}),
            ("only a diversion", "diversion by dash from: /bin/sh\n", ["/bin/sh"],
             {"/bin/sh": None}),
            ("an unknown path among known ones",
             "binutils-mingw-w64-i686: /usr/bin/i686-w64-mingw32-ld\n",
             ["/usr/bin/i686-w64-mingw32-ld", "/opt/llvm/bin/clang"],
             {"/usr/bin/i686-w64-mingw32-ld": "binutils-mingw-w64-i686",
              "/opt/llvm/bin/clang": None}),
            ("the first line naming the path",
             "clang-14: /usr/bin/clang\nclang-15: /usr/bin/clang\n", ["/usr/bin/clang"],
             {"/usr/bin/clang": "clang-14"}),
            ("a line for another path is not this one's",
             "clang-14: /usr/bin/clang-14\n", ["/usr/bin/clang"], {"/usr/bin/clang": None}),
            ("a path with \": \" in it", "odd: /opt/a: b/cc\n", ["/opt/a: b/cc"],
             {"/opt/a: b/cc": "odd"}),
            ("nothing at all", "", ["/usr/bin/cc"], {"/usr/bin/cc": None}),
            ("a line with no owner", "no owner here\n", ["/usr/bin/cc"], {"/usr/bin/cc": None}),
        ]
        for what, text, paths, owners in rows:
            with self.subTest(what):
                self.assertEqual(debian_packages.ParseOwners(text, paths), owners)

    def test_versions(self):
        rows = [
            ("one each", "clang-14\t1:14.0.6-12\nlld-14\t1:14.0.6-12\n", ["lld-14", "clang-14"],
             {"lld-14": "1:14.0.6-12", "clang-14": "1:14.0.6-12"}),
            ("every architecture's, one after the other",
             "libc6\t2.36-9+deb12u4\nlibc6\t2.36-9+deb12u4\n", ["libc6"],
             {"libc6": "2.36-9+deb12u42.36-9+deb12u4"}),
            ("a package not installed", "dash\t0.5.12-2\n", ["dash", "clang-17"],
             {"dash": "0.5.12-2", "clang-17": ""}),
            ("known without a version", "clang-17\t\n", ["clang-17"], {"clang-17": ""}),
            ("another package's line", "clang-14-doc\t1:14.0.6-12\n", ["clang-14"],
             {"clang-14": ""}),
            ("a line without a version", "clang-14\n", ["clang-14"], {"clang-14": ""}),
        ]
        for what, text, packages, versions in rows:
            with self.subTest(what):
                self.assertEqual(debian_packages.ParseVersions(text, packages), versions)

    def test_one_query_for_all(self):
        """Owners asks for each path and the file its link points to, and
        Versions for each package once, each in one dpkg-query."""
        folder = self.folder
        calls = os.path.join(folder, "calls")
        stand_in = os.path.join(folder, "dpkg-query")
        with open(stand_in, "w") as f:
            f.write("#!/bin/bash\nprintf '%s\\n' \"$*\" >>\"$DPKG_CALLS\"\n"
                    "case $1 in\n"
                    "  -S) printf 'clang-14: /usr/lib/llvm-14/bin/clang\\n';;\n"
                    "  -W) printf 'clang-14\\t1:14.0.6-12\\n';;\n"
                    "esac\nexit 1\n")
        os.chmod(stand_in, 0o755)
        os.symlink("/usr/lib/llvm-14/bin/clang", os.path.join(folder, "cc"))
        env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"], DPKG_CALLS=calls)
        code = ("import debian_packages, sys\n"
                "print(debian_packages.Owners(sys.argv[1:]))\n"
                "print(debian_packages.Versions(['clang-14', 'lld-14', 'clang-14']))\n")
        done = subprocess.run(["/usr/bin/python3", "-B", "-c", code,
                               os.path.join(folder, "cc"), "/usr/lib/llvm-14/bin/clang"],
                              cwd=os.path.join(SOURCE_DIR, "scripts"), env=env,
                              capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout.splitlines(), [
            "{'%s': 'clang-14', '/usr/lib/llvm-14/bin/clang': 'clang-14'}"
            % os.path.join(folder, "cc"),
            "{'clang-14': '1:14.0.6-12', 'lld-14': ''}"])
        with open(calls) as f:
            self.assertEqual(f.read(), "-S -- %s /usr/lib/llvm-14/bin/clang\n"
                             "-W -f=${Package}\t${Version}\n -- clang-14 lld-14\n"
                             % os.path.join(folder, "cc"))


if __name__ == "__main__":
    unittest.main()
