"""The usage blocks of the docs: each tool's --help text as README.md and the
pages in docs/ copy it, between "<!-- usage: NAME -->" and "<!-- /usage -->"
around one fenced block."""
import glob
import os
import re

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The Windows tools, whose --help only Wine can show; the scripts are those
# of tests/scripts/test_scripts.py.
WINDOWS_TOOLS = ["TraceViewer.exe", "StandIn.exe"]

MARK = re.compile(r"^<!-- usage: (.*?) -->$", re.M)
BLOCK = re.compile(r"^<!-- usage: (\S+) -->\n```text\n(.*?)^```\n<!-- /usage -->$", re.M | re.S)


def Pages():
    """The doc pages, by their path relative to the checkout."""
    paths = [os.path.join(SOURCE_DIR, "README.md")]
    paths += sorted(glob.glob(os.path.join(SOURCE_DIR, "docs", "*.md")))
    return [os.path.relpath(path, SOURCE_DIR) for path in paths]


def Read(page):
    with open(os.path.join(SOURCE_DIR, page), encoding="utf-8") as f:
        return f.read()


def UsageBlocks():
    """[(page, tool, text)] of every well-formed block, and [(page, mark)] of
    each usage mark that opens none (a broken fence, a missing end mark)."""
    blocks, broken = [], []
    for page in Pages():
        text = Read(page)
        found = [(m.group(1), m.group(2)) for m in BLOCK.finditer(text)]
        blocks += [(page, tool, usage) for tool, usage in found]
        marks = MARK.findall(text)
        for tool, _ in found:
            marks.remove(tool)
        broken += [(page, mark) for mark in marks]
    return blocks, broken


def UsageOf(tool):
    """(page, text) of the tool's one usage block; an error when there is
    not exactly one."""
    blocks, _ = UsageBlocks()
    found = [(page, usage) for page, name, usage in blocks if name == tool]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} usage blocks of {tool} in the docs, not one")
    return found[0]
