"""A product definition with a wrong value stops the configure step with a
message that names the value and the form it must have."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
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
                  icon_bytes=None, icon_text=None):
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
        done = subprocess.run(
            ["cmake", "-S", SOURCE_DIR, "-B", os.path.join(self.work, "build"),
             "-DSETUP_PRODUCT_FILE=" + product, "-DPython3_EXECUTABLE=" + sys.executable],
            capture_output=True, text=True)
        return done.returncode, " ".join((done.stdout + done.stderr).split())

    def test_a_good_definition_configures(self):
        status, output = self.Configure(icon_bytes=Ico(1))
        self.assertEqual(status, 0, output)
        with open(os.path.join(self.work, "build", "generated", "product.h")) as f:
            self.assertIn(f'#define SETUP_PRODUCT_CODE u"{GOOD_CODE}"', f.read())

    def test_wrong_values_are_named_with_their_form(self):
        guid_form = "a product code is a brace-enclosed GUID, 38 characters"
        copyright_form = "1 to 200 characters of printable ASCII without a quotation mark"
        icon_form = "exactly one 16x16, 16-colour (4 bits a pixel) image"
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
        ]
        for name, arguments, value, form in cases:
            with self.subTest(name):
                status, output = self.Configure(**({"icon_bytes": Ico(1)} | arguments))
                self.assertNotEqual(status, 0, output)
                self.assertIn(value, output)
                self.assertIn(" ".join(form.split()), output)


if __name__ == "__main__":
    unittest.main()
