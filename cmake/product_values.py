#!/usr/bin/python3
"""The values of a product definition and the rules they follow, in one
place: the build checks a definition's values with it (cmake/Product.cmake,
on its command line), and verify-release.sh's reader of a release record
checks the recorded values with the same functions (scripts/release_record.py).

usage: product_values.py --defaults
       product_values.py --check WHERE NAME VALUE [NAME VALUE ...]

--defaults prints, as one CMake list, each name a definition may set and
what a definition that leaves it out gets ("<unset>": it must set it).
--check checks the values given and names WHERE (the definition) in its
message. Exit status: 0 good; 1 a value is refused, and the one line on
standard error says why; 2 wrong usage.
"""
import re
import sys

# The names a product definition may set, and what one that leaves a name
# out gets (None: no default, the definition must set it).
DEFAULTS = {
    "SETUP_PRODUCT_CODE": None,
    "SETUP_LEGAL_COPYRIGHT": None,
    "SETUP_PRODUCT_NAME": "Setup",
    "SETUP_FILE_DESCRIPTION": "Setup.exe",
    "SETUP_COMPANY_NAME": "",
    "SETUP_VERSION": "1.0.0.1",
    "SETUP_ICON": None,
    "SETUP_PINNED_MEDIUM": "",
    "SETUP_PASS_EXIT_CODE": "OFF",
}

# The version block's texts: (least, most, an example).
TEXTS = {
    "SETUP_LEGAL_COPYRIGHT": (1, 200, "Copyright (C) 2026 Example Ltd"),
    "SETUP_PRODUCT_NAME": (1, 100, "Example Product"),
    "SETUP_FILE_DESCRIPTION": (1, 100, "Example Product Setup"),
    "SETUP_COMPANY_NAME": (0, 100, "Example Ltd"),
}


class Invalid(ValueError):
    pass


def Quoted(value):
    return f'"{value}"'


def Check(values, where, shown=Quoted):
    """Raises Invalid for the first of values (by name) that breaks its
    rule; shown(value) is how the message shows it."""
    def Refuse(name, form):
        raise Invalid(f"{name} in {where} is {shown(values[name])}: {form}")

    hex_ = "[0-9A-Fa-f]"
    if not re.fullmatch("{%s{8}-%s{4}-%s{4}-%s{4}-%s{12}}" % ((hex_,) * 5),
                        values["SETUP_PRODUCT_CODE"]):
        Refuse("SETUP_PRODUCT_CODE", "a product code is a brace-enclosed GUID, 38 characters, "
               "such as {5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")
    # Printable ASCII without the characters that a resource string would
    # read as escapes, so that the version block says exactly what was asked.
    for name, (least, most, example) in TEXTS.items():
        value = values[name]
        if not (least <= len(value) <= most and
                (value == "" or (re.fullmatch("[ -~]+", value)
                                 and not re.search(r'["\\]', value)))):
            empty = " (or empty for none)" if least == 0 else ""
            Refuse(name, f"it must be {least} to {most} characters of printable ASCII without a "
                   f"quotation mark or a backslash{empty}, such as \"{example}\"")
    if values["SETUP_PASS_EXIT_CODE"] not in ("ON", "OFF"):
        Refuse("SETUP_PASS_EXIT_CODE", "ON (the launcher exits with the setup program's exit "
               "code) or OFF (the default: with its own)")
    # FILEVERSION and PRODUCTVERSION hold four 16-bit numbers. GNU windres
    # cuts a larger one without a word (65537 becomes 1), and windres and
    # llvm-rc read a leading zero as octal (010 is 8): neither gets that far.
    number = "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)"
    match = re.fullmatch(r"\.".join([number] * 4), values["SETUP_VERSION"])
    if not match or any(int(n) > 65535 for n in match.groups()):
        Refuse("SETUP_VERSION", "a version is four whole numbers 0 to 65535 separated by dots, "
               "without leading zeros, such as \"2.4.0.17\"")


def main(args):
    if args == ["--defaults"]:
        print(";".join(f"{name};{'<unset>' if value is None else value}"
                       for name, value in DEFAULTS.items()))
        return 0
    if len(args) >= 2 and args[0] == "--check" and len(args) % 2 == 0:
        given = dict(zip(args[2::2], args[3::2]))
        if set(given) <= set(DEFAULTS):
            values = {name: given.get(name, DEFAULTS[name] or "") for name in DEFAULTS}
            try:
                Check(values, args[1])
            except Invalid as e:
                print(e, file=sys.stderr)
                return 1
            return 0
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
