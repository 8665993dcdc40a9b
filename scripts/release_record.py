#!/usr/bin/python3
"""usage: release_record.py RECORD WORK
       release_record.py --differing-values VALUES PRODUCT_JSON

Reads a release record that sign.sh wrote, as data, for verify-release.sh.
RECORD must be what sign.sh writes and nothing else: a UTF-8 JSON object of
its fields, each of its form, whose product definition only sets the values
of a definition (set(SETUP_NAME VALUE), comments and blank lines), checked
by the build's rules and agreeing with the recorded values. Nothing in it is
included, sourced, evaluated or run, and no name in it chooses where a file
is written. Into WORK, a fresh folder, under names of this script's own:
  definition/product.cmake       the definition to build with, made from the
                                 recorded values
  definition/icon.txt, icon.ico  the recorded icon
  pinned_medium.json             a pinned release's pins
  recorded.NAME                  one fact each, for the shell to read (summary:
                                 the product's code, name, version and pins)
  recorded.toolchain             "PACKAGE VERSION" lines
  recorded.values.json           the recorded values, for --differing-values

--differing-values prints a line for each value of VALUES (recorded.values.json)
that the build's PRODUCT_JSON holds otherwise.

Exit status: 0 read; 1 the record is refused, and the one line on standard
error says why; 2 wrong usage.
"""
import base64
import binascii
import hashlib
import json
import os
import posixpath
import re
import sys
import unicodedata

# The build's own rules for a definition's values, and its readers of the
# icon and of a pin listing (whose files the rebuild's pin step then matches
# with the rebuilt image's own rows), from the checkout this script is in.
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(CHECKOUT, "cmake"), os.path.join(CHECKOUT, "resources")]
import make_icon  # noqa: E402
import medium_table  # noqa: E402
import product_values  # noqa: E402

# product.json's keys that name files and tools of the build, which sign.sh
# leaves out of the recorded values.
BUILD_PATHS = ("icon", "productFile", "iconSource", "pinnedMedium", "pinnedMediumFolder",
               "tools")

# The tools a record names, by what they do in the build.
TOOL_ROLES = ("compiler", "linker", "resourceCompiler")

# The values a product definition sets, and what the build gives one that
# it leaves out (None: no default, the definition must set it).
DEFAULTS = product_values.DEFAULTS

# Where the written definition points the build instead of the recorded
# paths. The pins come from SETUP_PINNED_LISTING, so the folder is never
# read; it only makes the image a pinned one.
ICON_NAMES = {True: "icon.ico", False: "icon.txt"}
PINNED_FOLDER = "pinned"


class Refusal(Exception):
    pass


def Shown(value):
    """value on one line of ASCII, cut after 100 characters."""
    if isinstance(value, str) and len(value) > 100:
        return json.dumps(value[:100]) + "..."
    return json.dumps(value)


def Printable(text):
    """No control, format or surrogate code point: a text shown on a
    terminal is what it says."""
    return not any(unicodedata.category(c) in ("Cc", "Cf", "Cs") for c in text)


# The recorded definition: set() of its values, comments and blank lines,
# read as CMake reads them without evaluating anything. What CMake would
# read otherwise (a variable reference, an escape, a list) is refused
# rather than guessed at.

COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)[ \t]*\(")
BRACKET_OPEN = re.compile(r"\[(=*)\[")
UNQUOTED = re.compile(r"[A-Za-z0-9_.,:/@%+={}~-]+")
VARIABLE_REFERENCE = re.compile(r"\$(ENV|CACHE)?\{")


class DefinitionReader:
    def __init__(self, text):
        self.text = text
        # CMake reads past a byte order mark.
        self.pos = 1 if text.startswith("\ufeff") else 0

    def Line(self, pos=None):
        return self.text.count("\n", 0, self.pos if pos is None else pos) + 1

    def Refuse(self, what, pos=None):
        raise Refusal(f"the recorded definition's line {self.Line(pos)}: {what}")

    def Bracket(self):
        """The content of the bracket that starts here, past its end."""
        opening = BRACKET_OPEN.match(self.text, self.pos)
        start = self.pos
        close = "]" + opening.group(1) + "]"
        end = self.text.find(close, opening.end())
        if end < 0:
            self.Refuse("a bracket that does not end", start)
        content = self.text[opening.end():end]
        self.pos = end + len(close)
        # As CMake does, a line end right after the opening bracket is not
        # part of the content.
        for line_end in ("\r\n", "\n"):
            if content.startswith(line_end):
                return content[len(line_end):]
        return content

    def SkipBlanks(self, line_ends=True):
        """Past blanks and comments, and line ends when line_ends."""
        while self.pos < len(self.text):
            c = self.text[self.pos]
            if c in " \t\r" or (line_ends and c == "\n"):
                self.pos += 1
            elif c == "#":
                self.pos += 1
                if BRACKET_OPEN.match(self.text, self.pos):
                    self.Bracket()
                else:
                    end = self.text.find("\n", self.pos)
                    self.pos = len(self.text) if end < 0 else end
            else:
                return

    def Argument(self):
        """(kind, value) of the argument that starts here."""
        start, c = self.pos, self.text[self.pos]
        if BRACKET_OPEN.match(self.text, self.pos):
            return "bracket", self.Bracket()
        if c == '"':
            end = self.text.find('"', start + 1)
            if end < 0:
                self.Refuse("a quoted value that does not end", start)
            value = self.text[start + 1:end]
            if "\\" in value or VARIABLE_REFERENCE.search(value):
                self.Refuse(f"the value {Shown(value)} holds a backslash or a variable "
                            "reference; a recorded definition's values stand as they are",
                            start)
            self.pos = end + 1
            return "quoted", value
        match = UNQUOTED.match(self.text, self.pos)
        if not match:
            self.Refuse(f"{Shown(self.text[start:start + 20])} is not a value as a recorded "
                        "definition writes one (quoted, in brackets, or a plain word)", start)
        self.pos = match.end()
        return "unquoted", match.group(0)

    def Read(self):
        """{name: value} of each set()."""
        values = {}
        while True:
            self.SkipBlanks()
            if self.pos == len(self.text):
                return values
            start = self.pos
            command = COMMAND.match(self.text, self.pos)
            if not command:
                self.Refuse(f"{Shown(self.text[start:start + 20])} is not a command")
            if command.group(1).lower() != "set":
                self.Refuse(f"{command.group(1)}() is a command other than set(); a recorded "
                            "definition only sets its values")
            self.pos = command.end()
            arguments = []
            while True:
                self.SkipBlanks()
                if self.pos == len(self.text):
                    self.Refuse("set( does not end", start)
                if self.text[self.pos] == ")":
                    self.pos += 1
                    break
                arguments.append(self.Argument())
                if self.pos < len(self.text) and self.text[self.pos] not in " \t\r\n#)":
                    self.Refuse(f"{Shown(self.text[self.pos:self.pos + 20])} follows a value "
                                "without a blank", start)
            # One command a line, as CMake reads them.
            self.SkipBlanks(line_ends=False)
            if self.pos < len(self.text) and self.text[self.pos] != "\n":
                self.Refuse("another command on the line of a set()", start)
            if not arguments or arguments[0][0] != "unquoted":
                self.Refuse("set() without the name of a value first", start)
            name = arguments[0][1]
            if name not in DEFAULTS:
                self.Refuse(f"set({name}): {name} is no value of a product definition", start)
            if len(arguments) != 2:
                self.Refuse(f"set({name}) with {len(arguments) - 1} values, not one", start)
            if name in values:
                self.Refuse(f"{name} is set a second time", start)
            values[name] = arguments[1][1]


# The record's fields, as sign.sh writes them.

def Key(where, key):
    """The dotted name of a field; a key that is not a short line of text
    shown quoted."""
    if not Printable(key) or len(key) > 100 or not key:
        key = Shown(key)
    return f"{where}.{key}" if where else key


def Object(where, value, required, optional=()):
    if not isinstance(value, dict):
        raise Refusal(f"{where or 'the record'} is {Shown(value)[:40]}, not a JSON object")
    for key in value:
        if key not in required and key not in optional:
            raise Refusal(f"{Key(where, key)} is no field that sign.sh writes")
    for key in required:
        if key not in value:
            raise Refusal(f"the record has no {Key(where, key)}")
    return value


def Map(where, value):
    """An object whose keys are data (package names, file names), not fields."""
    if not isinstance(value, dict):
        raise Refusal(f"{where} is {Shown(value)[:40]}, not a JSON object")
    return value


def String(where, value, pattern=None, form=None):
    if not isinstance(value, str) or not Printable(value) or (
            pattern and not re.fullmatch(pattern, value)):
        raise Refusal(f"{where} is {Shown(value)}, not {form or 'a line of text'}")
    return value


def Sha256(where, value):
    return String(where, value, "[0-9a-f]{64}", "a SHA-256 in hex")


def Time(where, value):
    return String(where, value, "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z",
                  "a UTC time such as 2026-01-31T12:00:00Z")


def Size(where, value):
    if not isinstance(value, int) or isinstance(value, bool) or value < 0:
        raise Refusal(f"{where} is {Shown(value)}, not a size in bytes")
    return value


def Nullable(check):
    return lambda where, value: None if value is None else check(where, value)


def AbsolutePath(where, value):
    """A path as the build names a file: absolute, without a "." or ".."
    component. It says where the file was; nothing is written there."""
    String(where, value)
    if not value.startswith("/") or any(part in ("", ".", "..")
                                        for part in value.split("/")[1:]):
        raise Refusal(f"{where} is {Shown(value)}, not an absolute path without \".\" or \"..\" "
                      "in it, as the build names a file")
    return value


def MediumName(where, name):
    """A file's name on the medium, relative to its root."""
    if not isinstance(name, str) or not Printable(name) or "\\" in name or name.startswith(
            "/") or any(part in ("", ".", "..") for part in name.split("/")):
        raise Refusal(f"{where} names {Shown(name)}, not a file on the medium by its name "
                      "relative to the medium's root, such as Win7/Install_CD/Setup.exe")
    return name


def PackageName(where, value):
    return String(where, value, "[a-z0-9][a-z0-9+.-]+", "a Debian package name")


def PackageVersion(where, value):
    return String(where, value, r"([0-9]+:)?[0-9][A-Za-z0-9.+~-]*", "a Debian package version")


def Tags(where, value):
    """The tags of the commit, by their names as git allows them."""
    if not isinstance(value, list):
        raise Refusal(f"{where} is {Shown(value)[:40]}, not a list of tags")
    for tag in value:
        String(where, tag, r"(?!-)[^\s~^:?*\[\\]+", "the name of a tag")
    return value


def Tools(where, value):
    """The compiler, linker and resource compiler the build used: the path
    the build named, what it said to --version, and its Debian package."""
    Object(where, value, ("compiler",), TOOL_ROLES[1:])
    for role, tool in value.items():
        inner = f"{where}.{role}"
        Object(inner, tool, ("path", "version", "package", "packageVersion"))
        AbsolutePath(inner + ".path", tool["path"])
        Nullable(String)(inner + ".version", tool["version"])
        Nullable(PackageName)(inner + ".package", tool["package"])
        Nullable(PackageVersion)(inner + ".packageVersion", tool["packageVersion"])
    return value


def Toolchain(where, value):
    Map(where, value)
    for package, version in value.items():
        PackageName(f"{where} package {Shown(package)}", package)
        Nullable(PackageVersion)(Key(where, package), version)
    return value


def CheckRecord(record):
    """The fields of a record, each of its form; the product's are checked
    by CheckProduct."""
    Object("", record, ("image", "signedAt", "commit", "treeClean", "product", "toolchain",
                        "unsigned", "signed", "certificate", "timestampServer"),
           # Written since the record names them; an older record lacks them.
           ("pinnedMedium", "tags", "tools"))
    # sign.sh writes the image's file name, which cannot hold a backslash or
    # a line break.
    name = String("image", record["image"], r"[^/\\]+", "the name of a file without a folder, "
                  "such as Setup.exe")
    if name in (".", ".."):
        raise Refusal(f"image is {Shown(name)}, not the name of a file")
    Time("signedAt", record["signedAt"])
    Nullable(lambda w, v: String(w, v, "[0-9a-f]{40}|[0-9a-f]{64}", "a git commit in full"))(
        "commit", record["commit"])
    if record["treeClean"] not in (True, False, None):
        raise Refusal(f"treeClean is {Shown(record['treeClean'])}, not true, false or null")
    product = Object("product", record["product"], ("values", "file", "icon"))
    Object("product.values", product["values"],
           ("productCode", "legalCopyright", "productName", "fileDescription", "version"),
           ("companyName", "passExitCode"))
    # Their form is the definition's, which CheckProduct checks them against.
    for key, value in product["values"].items():
        if not isinstance(value, str):
            raise Refusal(f"product.values.{key} is {Shown(value)[:40]}, not a text")
    for part, content in [("file", "text"), ("icon", "base64")]:
        where = "product." + part
        Object(where, product[part], ("path", "sha256", content))
        AbsolutePath(where + ".path", product[part]["path"])
        Sha256(where + ".sha256", product[part]["sha256"])
    text = product["file"]["text"]
    if not isinstance(text, str) or any(unicodedata.category(c) == "Cs" for c in text):
        raise Refusal(f"product.file.text is {Shown(text)[:40]}, not the text of a definition")
    String("product.icon.base64", product["icon"]["base64"], "[A-Za-z0-9+/]*={0,2}",
           "an icon in base64")
    if "tags" in record:
        Tags("tags", record["tags"])
    if "tools" in record:
        Tools("tools", record["tools"])
    Toolchain("toolchain", record["toolchain"])
    for image, fields in [("unsigned", ()), ("signed", ("digests",))]:
        Object(image, record[image], ("size", "sha256") + fields)
        Size(image + ".size", record[image]["size"])
        Sha256(image + ".sha256", record[image]["sha256"])
    if record["signed"]["digests"] not in (["sha256"], ["sha1", "sha256"]):
        raise Refusal(f"signed.digests is {Shown(record['signed']['digests'])}, not "
                      "[\"sha256\"] or [\"sha1\", \"sha256\"]")
    certificate = Object("certificate", record["certificate"],
                         ("subject", "issuer", "serial", "notBefore", "notAfter"))
    for field in ("subject", "issuer"):
        String("certificate." + field, certificate[field])
    String("certificate.serial", certificate["serial"], "-?[0-9A-F]+", "a serial in hex")
    for field in ("notBefore", "notAfter"):
        Time("certificate." + field, certificate[field])
    Nullable(String)("timestampServer", record["timestampServer"])
    if "pinnedMedium" in record:
        pins = Object("pinnedMedium", record["pinnedMedium"], ("layout", "files"))
        if not isinstance(pins["layout"], int) or isinstance(pins["layout"], bool):
            raise Refusal(f"pinnedMedium.layout is {Shown(pins['layout'])}, not a layout's number")
        Map("pinnedMedium.files", pins["files"])
        for name in pins["files"]:
            MediumName("pinnedMedium.files", name)


def CheckProduct(product, pinned):
    """The recorded definition's values, checked by the build's rules and
    against the recorded values; returns them as the definition sets them."""
    text = product["file"]["text"]
    values = dict(DEFAULTS, **DefinitionReader(text).Read())
    for name in ("SETUP_PRODUCT_CODE", "SETUP_LEGAL_COPYRIGHT", "SETUP_ICON"):
        if values[name] is None or (name == "SETUP_ICON" and values[name] == ""):
            raise Refusal(f"the recorded definition sets no {name}")
    try:
        product_values.Check(values, "the recorded definition", Shown)
    except product_values.Invalid as e:
        raise Refusal(str(e))

    # The icon the build read is the definition's SETUP_ICON, relative to the
    # definition or absolute, made absolute as get_filename_component does.
    icon, definition_path = values["SETUP_ICON"], product["file"]["path"]
    named = posixpath.normpath(posixpath.join(posixpath.dirname(definition_path), icon))
    if not Printable(icon) or named != product["icon"]["path"]:
        raise Refusal(f"product.icon.path is {Shown(product['icon']['path'])}, but the recorded "
                      f"definition's SETUP_ICON {Shown(icon)} names {Shown(named)}")
    medium = values["SETUP_PINNED_MEDIUM"]
    if not Printable(medium):
        raise Refusal(f"SETUP_PINNED_MEDIUM in the recorded definition is {Shown(medium)}, not "
                      "the name of a folder")
    if bool(medium) != pinned:
        raise Refusal("the recorded definition names a SETUP_PINNED_MEDIUM and the record holds "
                      "no pinnedMedium" if medium else
                      "the record holds a pinnedMedium and its definition names no "
                      "SETUP_PINNED_MEDIUM")

    # What the build wrote to product.json from these values, which sign.sh
    # recorded: both say the same, or one of them was made up.
    expected = {"productCode": values["SETUP_PRODUCT_CODE"],
                "legalCopyright": values["SETUP_LEGAL_COPYRIGHT"],
                "productName": values["SETUP_PRODUCT_NAME"],
                "fileDescription": values["SETUP_FILE_DESCRIPTION"],
                "version": values["SETUP_VERSION"]}
    if values["SETUP_COMPANY_NAME"]:
        expected["companyName"] = values["SETUP_COMPANY_NAME"]
    if values["SETUP_PASS_EXIT_CODE"] == "ON":
        expected["passExitCode"] = "yes"
    recorded = product["values"]
    for key in ("productCode", "legalCopyright", "productName", "fileDescription", "version",
                "companyName", "passExitCode"):
        if recorded.get(key) != expected.get(key):
            raise Refusal(f"product.values.{key} is {Shown(recorded.get(key))}, but the recorded "
                          f"definition gives {Shown(expected.get(key))}")
    return values


def Bracketed(value):
    """value as a CMake bracket argument, which CMake takes as it stands."""
    level = 0
    while True:
        close = "]" + "=" * level + "]"
        if (value + close).find(close) == len(value):
            return "[" + "=" * level + "[" + value + close
        level += 1


def Definition(values, icon_name, pinned):
    lines = ["# Made by verify-release.sh from the values of a release record, which was",
             "# read as data; the build reads this file, never the record's text."]
    for name in ("SETUP_PRODUCT_CODE", "SETUP_LEGAL_COPYRIGHT", "SETUP_PRODUCT_NAME",
                 "SETUP_FILE_DESCRIPTION", "SETUP_COMPANY_NAME", "SETUP_VERSION"):
        lines.append(f"set({name} {Bracketed(values[name])})")
    lines.append(f"set(SETUP_ICON {icon_name})")
    lines.append(f"set(SETUP_PASS_EXIT_CODE {values['SETUP_PASS_EXIT_CODE']})")
    if pinned:
        lines.append("# The record's pins stand in for the medium (SETUP_PINNED_LISTING).")
        lines.append(f"set(SETUP_PINNED_MEDIUM {PINNED_FOLDER})")
    return "\n".join(lines) + "\n"


def Load(path):
    """The record's JSON, strictly: UTF-8, one object, no key twice, no
    number that is not one."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Refusal(f"not UTF-8: byte 0x{data[e.start]:02X} at offset {e.start}")

    def NoKeyTwice(pairs):
        # json would keep the last one silently; sign.sh writes each once.
        seen = set()
        for key, _ in pairs:
            if key in seen:
                raise Refusal(f"the key {Shown(key)} stands twice in one object")
            seen.add(key)
        return dict(pairs)

    def NotANumber(name):
        raise Refusal(f"{name} is not a JSON number")

    try:
        return json.loads(text, object_pairs_hook=NoKeyTwice, parse_constant=NotANumber)
    except json.JSONDecodeError as e:
        raise Refusal(f"not JSON: {e}")
    except RecursionError:
        raise Refusal("not JSON that sign.sh writes: nested too deep")


def Write(path, content):
    # Exclusive: WORK is fresh, and a file that is there already was not
    # made by this script.
    with open(path, "xb") as f:
        f.write(content.encode("utf-8") if isinstance(content, str) else content)


def Read(record_path, work):
    record = Load(record_path)
    CheckRecord(record)
    product = record["product"]
    pinned = "pinnedMedium" in record
    values = CheckProduct(product, pinned)

    definition = os.path.join(work, "definition")
    os.mkdir(definition)
    try:
        icon = base64.b64decode(product["icon"]["base64"], validate=True)
    except binascii.Error as e:
        raise Refusal(f"product.icon.base64 is not base64: {e}")
    icon_name = ICON_NAMES[product["icon"]["path"].lower().endswith(".ico")]
    icon_path = os.path.join(definition, icon_name)
    Write(icon_path, icon)
    try:
        make_icon.make(icon_path)
    except SystemExit as e:
        raise Refusal("product.icon: " + str(e.code).replace(icon_path + ": ", "", 1))
    if pinned:
        listing = os.path.join(work, "pinned_medium.json")
        Write(listing, json.dumps(record["pinnedMedium"]))
        try:
            medium_table.check_listing(listing)
        except medium_table.MediumTableError as e:
            raise Refusal("pinnedMedium: " + str(e).replace(listing + ": ", "", 1))
    Write(os.path.join(definition, "product.cmake"), Definition(values, icon_name, pinned))

    text = product["file"]["text"].encode("utf-8")
    consistent = (hashlib.sha256(text).hexdigest() == product["file"]["sha256"]
                  and hashlib.sha256(icon).hexdigest() == product["icon"]["sha256"])
    pins = "not pinned"
    if pinned:
        count = len(record["pinnedMedium"]["files"])
        pins = f"pinned ({count} file{'' if count == 1 else 's'})"
    facts = {
        # The product as the PASS line names it.
        "summary": f'{values["SETUP_PRODUCT_CODE"]} "{values["SETUP_PRODUCT_NAME"]}" version '
                   f'{values["SETUP_VERSION"]}, {pins}',
        "commit": record["commit"] or "",
        "clean": {True: "true", False: "false", None: ""}[record["treeClean"]],
        "product": product["file"]["path"],
        "product.sha256": product["file"]["sha256"],
        "icon": product["icon"]["path"],
        "icon.sha256": product["icon"]["sha256"],
        "signed.sha256": record["signed"]["sha256"],
        "unsigned.sha256": record["unsigned"]["sha256"],
        "consistent": "yes" if consistent else "",
        "signer": record["certificate"]["subject"],
        "signed.at": record["signedAt"],
        "values.json": json.dumps(product["values"], ensure_ascii=False),
        "toolchain": "".join(f"{package} {version or '(not installed)'}\n"
                             for package, version in record["toolchain"].items()),
    }
    for name, value in facts.items():
        Write(os.path.join(work, "recorded." + name), value)


def DifferingValues(values_path, product_json):
    """A line for each recorded value that the build's product.json holds
    otherwise."""
    with open(values_path, encoding="utf-8") as f:
        recorded = json.load(f)
    with open(product_json, encoding="utf-8") as f:
        built = {k: v for k, v in json.load(f).items() if k not in BUILD_PATHS}
    for key in sorted(set(recorded) | set(built)):
        if recorded.get(key) != built.get(key):
            print(f"the product value {key} differs from the recorded one: the build made "
                  f"{Shown(built.get(key))} of it, the record holds {Shown(recorded.get(key))}")


def main(args):
    if args[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if len(args) == 3 and args[0] == "--differing-values":
        DifferingValues(*args[1:])
        return 0
    # An option is never taken for a file's name.
    option = next((a for a in args if a.startswith("-") and a != "-"), None)
    if option is not None or len(args) != 2:
        said = "give RECORD and WORK, or --differing-values VALUES PRODUCT_JSON"
        if option not in (None, "--differing-values"):
            said = "unknown option " + option.split("=", 1)[0]
        print("release_record.py: %s\n%s" % (said, __doc__.split("\n\n", 1)[0]),
              file=sys.stderr)
        return 2
    try:
        Read(*args)
    except Refusal as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
