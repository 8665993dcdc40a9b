"""The Windows tools' usage as the docs copy it, against what each tool
prints for --help under Wine (the scripts' blocks are checked in the host
tree, tests/docs)."""
import os
import sys
import unittest

from wine_harness import SOURCE_DIR, TOOLS, WineTestCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "docs"))
from usage_blocks import WINDOWS_TOOLS, UsageOf  # noqa: E402


class Usage(WineTestCase):
    maxDiff = None

    def test_each_tools_block_is_its_help(self):
        for name in WINDOWS_TOOLS:
            with self.subTest(tool=name):
                page, usage = UsageOf(name)
                # An empty STANDIN_RECORD is an unset one: the stand-in answers
                # --help only when it is not asked to record.
                done = self.prefix.Wine([os.path.join(TOOLS, name), "--help"],
                                        env={"STANDIN_RECORD": ""})
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(usage, done.stdout.decode("utf-8"),
                                 f"the usage of {name} in {page} is not its --help")


if __name__ == "__main__":
    unittest.main()
