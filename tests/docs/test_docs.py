"""The docs against what they describe: each script's usage block is what the
script prints for --help, each tool's usage stands once, and every link
between the pages finds its page and heading. The Windows tools' blocks are
compared under Wine (tests/e2e/test_usage.py)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from usage_blocks import SOURCE_DIR, WINDOWS_TOOLS, Pages, Read, UsageBlocks, UsageOf

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "scripts"))
from test_scripts import SCRIPTS  # noqa: E402  (name: interpreter, path)

FENCE = re.compile(r"^```.*?^```$", re.M | re.S)
CODE = re.compile(r"`[^`]*`")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+ (.*)$", re.M)


def Anchor(heading):
    """A heading's anchor as GitHub makes it: lower case, punctuation gone,
    blanks turned into hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def Prose(text):
    """The text without code, where brackets and parentheses are no links."""
    return CODE.sub("", FENCE.sub("", text))


class Usage(unittest.TestCase):
    maxDiff = None

    def test_each_scripts_block_is_its_help(self):
        with tempfile.TemporaryDirectory() as cwd:
            for name, (interpreter, path) in sorted(SCRIPTS.items()):
                with self.subTest(script=name):
                    page, usage = UsageOf(name)
                    done = subprocess.run([interpreter, os.path.join(SOURCE_DIR, path), "--help"],
                                          cwd=cwd, capture_output=True, text=True, timeout=60,
                                          stdin=subprocess.DEVNULL)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertEqual(usage, done.stdout,
                                     f"the usage of {name} in {page} is not its --help")

    def test_each_tool_has_one_block_and_every_block_a_tool(self):
        blocks, broken = UsageBlocks()
        self.assertEqual(broken, [], "usage marks without a block between them")
        names = sorted(name for _, name, _ in blocks)
        self.assertEqual(names, sorted(list(SCRIPTS) + WINDOWS_TOOLS))


class Links(unittest.TestCase):
    def test_every_link_between_the_pages_finds_its_heading(self):
        anchors = {page: {Anchor(h) for h in HEADING.findall(FENCE.sub("", Read(page)))}
                   for page in Pages()}
        for page in Pages():
            for target in LINK.findall(Prose(Read(page))):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(page=page, link=target):
                    path, _, anchor = target.partition("#")
                    linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) \
                        if path else page
                    self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, linked)), linked)
                    if anchor:
                        self.assertIn(anchor, anchors.get(linked, set()), linked)


if __name__ == "__main__":
    unittest.main()
