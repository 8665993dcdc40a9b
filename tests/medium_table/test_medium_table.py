"""cmake/medium_table.py against tables written out here byte by byte: what
it reads of a row, a pin and an unpinned table, what it refuses, where a PE
image must hold the table, and how it writes pins."""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE = os.path.join(SOURCE_DIR, "cmake", "medium_table.py")
sys.path.insert(0, os.path.join(SOURCE_DIR, "cmake"))
import medium_table  # noqa: E402
from medium_table import MediumTableError, Row  # noqa: E402

# Two rows, Win7 (ReleaseCode 0) and XP (2), in 10 bytes; version 1.
ROWS = b"\x00Win7\x00\x02XP\x00"
UNPINNED = b"SETUP MEDIUM\x01\x00\x02\x0a" + ROWS
# The same rows pinned: Win7 its setup program (0xab...) and update.iss
# (0xcd...), XP nothing.
DIGEST_AB, DIGEST_CD = b"\xab" * 32, b"\xcd" * 32
WIN7_SLOT = b"\x05" + DIGEST_AB + bytes(32) + DIGEST_CD
NO_PINS = bytes(97)
PINNED = b"SETUP MEDIUM\x01\x01\x02\x0a" + ROWS + WIN7_SLOT + NO_PINS
ZEROED = b"SETUP MEDIUM\x01\x01\x02\x0a" + ROWS + NO_PINS + NO_PINS

READ_ONLY_DATA = 0x40000040
WRITABLE_DATA = 0xC0000040
CODE = 0x60000020


def Image(sections, tail=b"", machine=0x14C):
    """A PE image: a header, then each section's (name, characteristics,
    bytes) at 512-byte steps, then tail."""
    header = bytearray(512)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 60, 64)
    header[64:68] = b"PE\0\0"
    struct.pack_into("<HH", header, 68, machine, len(sections))
    struct.pack_into("<H", header, 84, 0)  # no optional header
    body = b""
    for i, (name, flags, data) in enumerate(sections):
        data = data.ljust(512, b"\0")
        struct.pack_into("<8sIIII", header, 88 + 40 * i, name, len(data), 0x1000 * (i + 1),
                         len(data), 512 + len(body))
        struct.pack_into("<I", header, 88 + 40 * i + 36, flags)
        body += data
    return bytes(header) + body + tail


class TableTest(unittest.TestCase):
    def test_rows_and_pins_are_read(self):
        cases = [
            ("unpinned", UNPINNED, False, [Row(0, "Win7"), Row(2, "XP")]),
            ("pinned", PINNED, True,
             [Row(0, "Win7", {"Setup.exe": DIGEST_AB, "update.iss": DIGEST_CD}), Row(2, "XP")]),
            ("pinned, slots zero", ZEROED, True, [Row(0, "Win7"), Row(2, "XP")]),
        ]
        for name, table, pinned, rows in cases:
            with self.subTest(name):
                offset, read = medium_table.find_table(b"\x90" * 7 + table + b"\xff" * 5)
                self.assertEqual((offset, read.version, read.pinned, read.rows),
                                 (7, 1, pinned, rows))

    def test_malformed_tables_are_refused(self):
        header = b"SETUP MEDIUM\x01\x00"
        cases = [
            ("no tag", b"SETUP MEDIUX\x01\x00\x02\x0a" + ROWS, "no medium table"),
            ("two tags", UNPINNED + UNPINNED, "2 medium table tags; an image holds one"),
            ("unknown version", b"SETUP MEDIUM\x02\x00\x02\x0a" + ROWS,
             "the medium table is of version 2; this reader knows version 1"),
            ("unknown kind", b"SETUP MEDIUM\x01\x02\x02\x0a" + ROWS,
             "the medium table is of kind 2, neither rows (0) nor pinned (1)"),
            ("no rows", header + b"\x00\x00", "the medium table has no rows"),
            ("header cut short", b"SETUP MEDIUM\x01\x00", "cut short in its header"),
            ("rows cut short", header + b"\x02\x0a" + ROWS[:7], "cut short in its rows"),
            ("pins cut short", PINNED[:-1], "cut short in its pins"),
            ("more rows than bytes", header + b"\x03\x0a" + ROWS,
             "the medium table's 3 rows do not fit its 10 bytes of rows"),
            ("bytes left over", header + b"\x01\x0a" + ROWS,
             "the medium table's 1 rows take 6 of its 10 bytes of rows"),
            ("folder not ended", header + b"\x01\x05" + b"\x00Win7",
             "row 1 of the medium table: its folder is not ended by a zero byte within the rows"),
            ("folder not ASCII", header + b"\x01\x06" + b"\x00W\xe9n7\x00",
             "row 1 of the medium table: its folder b'W\\xe9n7' is not 1 to 8 ASCII letters"),
            ("folder empty", header + b"\x01\x02" + b"\x00\x00", "its folder b'' is not"),
            ("folder of nine", header + b"\x01\x0b" + b"\x00Windows10\x00",
             "its folder b'Windows10' is not 1 to 8"),
            ("folder with a path", header + b"\x01\x07" + b"\x00..\\XP\x00", "is not 1 to 8"),
            ("folder twice", header + b"\x02\x0c" + b"\x00Win7\x00\x01WIN7\x00",
             "the medium table names the folder WIN7 twice"),
            ("unknown pin", b"SETUP MEDIUM\x01\x01\x02\x0a" + ROWS + b"\x08" + bytes(96) + NO_PINS,
             "the row Win7 of the medium table has pins this reader does not know (mask 8)"),
            ("hash without its pin", b"SETUP MEDIUM\x01\x01\x02\x0a" + ROWS + b"\x01" + DIGEST_AB
             + DIGEST_CD + bytes(32) + NO_PINS,
             "the row Win7 of the medium table has a setup.iss hash without its pin"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                with self.assertRaises(MediumTableError) as raised:
                    medium_table.find_table(data)
                self.assertIn(reason, str(raised.exception))


class Files(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def Write(self, data, name="Setup.exe"):
        path = os.path.join(self.work.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class ImageTest(Files):
    def test_the_table_must_lie_whole_in_read_only_data(self):
        text = (b".text", CODE, b"\xc3")
        cases = [
            ("read-only data", [text, (b".rdata", READ_ONLY_DATA, b"x" * 40 + UNPINNED)], b"",
             None),
            ("writable data", [text, (b".data", WRITABLE_DATA, UNPINNED)], b"",
             "the medium table lies in .data, which is not read-only initialized data"),
            ("code", [(b".text", CODE, UNPINNED)], b"",
             "the medium table lies in .text, which is not read-only initialized data"),
            ("past the section's end", [(b".rdata", READ_ONLY_DATA, bytes(500) + UNPINNED[:12])],
             UNPINNED[12:], "the medium table runs past the end of .rdata"),
            ("after the sections", [(b".rdata", READ_ONLY_DATA, b"")], UNPINNED,
             "the medium table lies in no section of the image"),
        ]
        for name, sections, tail, reason in cases:
            with self.subTest(name):
                path = self.Write(Image(sections, tail))
                if reason is None:
                    self.assertEqual(medium_table.read_image(path).rows,
                                     [Row(0, "Win7"), Row(2, "XP")])
                    continue
                with self.assertRaises(MediumTableError) as raised:
                    medium_table.read_image(path)
                self.assertEqual(str(raised.exception), f"{path}: {reason}")

    def test_only_i386_images(self):
        path = self.Write(Image([(b".rdata", READ_ONLY_DATA, UNPINNED)], machine=0x8664))
        with self.assertRaises(MediumTableError) as raised:
            medium_table.read_image(path)
        self.assertEqual(str(raised.exception), f"{path}: not an i386 image (machine 0x8664)")

    def test_pins_are_written_into_the_slots(self):
        path = self.Write(Image([(b".rdata", READ_ONLY_DATA, b"abcd" + ZEROED)]))
        medium_table.write_pins(path, {"win7": {"Setup.exe": DIGEST_AB, "update.iss": DIGEST_CD}})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), Image([(b".rdata", READ_ONLY_DATA, b"abcd" + PINNED)]))
        # Pinned again to nothing: every slot zero once more.
        medium_table.write_pins(path, {})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), Image([(b".rdata", READ_ONLY_DATA, b"abcd" + ZEROED)]))

    def test_pins_that_cannot_be_written_are_refused(self):
        pinned = self.Write(Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
        unpinned = self.Write(Image([(b".rdata", READ_ONLY_DATA, UNPINNED)]), "unpinned.exe")
        cases = [
            (unpinned, {}, "its medium table is of the rows-only kind, not pinned"),
            (pinned, {"Win10": {"Setup.exe": DIGEST_AB}}, "Win10 is not a row of its table"),
            (pinned, {"XP": {"readme.txt": DIGEST_AB}}, "XP: readme.txt is no pinned file of a row"),
            (pinned, {"XP": {"Setup.exe": b"short"}}, "XP: Setup.exe is no pinned file of a row"),
        ]
        for path, pins, reason in cases:
            with self.subTest(reason):
                with self.assertRaises(MediumTableError) as raised:
                    medium_table.write_pins(path, pins)
                self.assertEqual(str(raised.exception), f"{path}: {reason}")
        with open(pinned, "rb") as f:
            self.assertEqual(f.read(), Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))


class PinCommandTest(Files):
    """The build's pin step: a medium's files into the image, and its listing."""

    def Medium(self, files):
        root = os.path.join(self.work.name, "medium")
        for name, data in files.items():
            path = os.path.join(root, *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def Pin(self, image, *source):
        listing = os.path.join(self.work.name, "pinned_medium.json")
        done = subprocess.run([sys.executable, "-B", "-I", MODULE, "pin", image, listing,
                               *source], capture_output=True, text=True)
        return done, listing

    def test_a_medium_is_pinned_into_the_image_and_listed(self):
        image = self.Write(Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
        medium = self.Medium({"win7/INSTALL_CD/Setup.exe": b"abc", "XP/readme.txt": b"x"})
        done, listing = self.Pin(image, "--medium", medium)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
        with open(listing, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"layout": 1, "files": {
                "win7/INSTALL_CD/Setup.exe": abc}})
        self.assertEqual(medium_table.read_image(image).rows,
                         [Row(0, "Win7", {"Setup.exe": bytes.fromhex(abc)}), Row(2, "XP")])
        # The same pins from the listing: the same image.
        again = self.Write(Image([(b".rdata", READ_ONLY_DATA, ZEROED)]), "again.exe")
        done, _ = self.Pin(again, "--listing", listing)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(image, "rb") as a, open(again, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_medium_that_cannot_be_pinned_is_refused(self):
        cases = [
            ({"Win10/Install_CD/Setup.exe": b"abc"},
             "Win10 is not a row of this launcher (rows: Win7, XP)"),
            ({"XP/Install_CD/update.iss": b""},
             "XP/Install_CD/update.iss without the row's XP/Install_CD/Setup.exe"),
            ({"XP/readme.txt": b""}, "no row's setup program there, nothing to pin"),
            ({"XP/Install_CD/setup.exe": b"", "XP/Install_CD/SETUP.EXE": b""},
             "SETUP.EXE and setup.exe differ only in case"),
        ]
        for files, reason in cases:
            with self.subTest(reason):
                image = self.Write(Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
                medium = self.Medium(files)
                done, _ = self.Pin(image, "--medium", medium, "--context", "the medium")
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith("the medium: "), done.stderr)
                self.assertIn(reason, done.stderr)
                with open(image, "rb") as f:
                    self.assertEqual(f.read(), Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
                subprocess.run(["rm", "-rf", medium], check=True)

    def test_an_output_that_is_an_input_is_refused(self):
        """A mistaken OUT_JSON or --rows must not be written over the image or
        the product values it reads: nothing is written at all."""
        image = self.Write(Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
        link = os.path.join(self.work.name, "link.exe")
        os.symlink(image, link)
        listing = os.path.join(self.work.name, "pins.json")
        with open(listing, "w", encoding="utf-8") as f:
            f.write('{"layout": 1, "files": {}}')
        medium = self.Medium({"XP/Install_CD/Setup.exe": b"abc"})
        cases = [
            (["pin", image, image, "--medium", medium], image, image),
            (["pin", image, link, "--medium", medium], link, image),
            (["describe", image, listing, "--product", listing], listing, listing),
            (["describe", image, os.path.join(self.work.name, "d.json"), "--rows", image],
             image, image),
        ]
        for arguments, output, given in cases:
            with self.subTest(arguments[0], output=output):
                done = subprocess.run([sys.executable, "-B", "-I", MODULE, *arguments],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.startswith(
                    'medium_table.py: the output "%s" is the input "%s", which writing it '
                    "would destroy\n" % (output, given)), done.stderr)
                with open(image, "rb") as f:
                    self.assertEqual(f.read(), Image([(b".rdata", READ_ONLY_DATA, ZEROED)]))
                with open(listing, encoding="utf-8") as f:
                    self.assertEqual(f.read(), '{"layout": 1, "files": {}}')

    def test_a_listing_is_checked_by_its_names_alone(self):
        cases = [
            ({"Win7/Install_CD/Setup.exe": "ab" * 32}, None),
            ({"Win7/../../etc/passwd": "ab" * 32}, "Win7/../../etc/passwd is no file of a row"),
            ({"Win7/Install_CD/evil.exe": "ab" * 32}, "Win7/Install_CD/evil.exe is no file of a row"),
            ({"Win7/Install_CD/setup.iss": "ab" * 32},
             "Win7/Install_CD/setup.iss without the row's Win7/Install_CD/Setup.exe"),
            ({"Win7/Install_CD/Setup.exe": "AB" * 32},
             "Win7/Install_CD/Setup.exe: not a SHA-256 in hex"),
        ]
        for files, reason in cases:
            with self.subTest(files=files):
                path = os.path.join(self.work.name, "listing.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump({"layout": 1, "files": files}, f)
                if reason is None:
                    medium_table.check_listing(path)
                    continue
                with self.assertRaises(MediumTableError) as raised:
                    medium_table.check_listing(path)
                self.assertEqual(str(raised.exception), f"{path}: {reason}")


if __name__ == "__main__":
    unittest.main()
