#!/usr/bin/python3
"""usage: debian_packages.py --installed PACKAGE...

Prints "PACKAGE VERSION" for each PACKAGE, in the order given, VERSION empty
when dpkg-query knows no version of it: what dpkg-query -W -f='${Version}'
PACKAGE prints, from one dpkg-query for all of them.

As a module: Owners(paths), the package that installed each path, and
Versions(packages), each package's version, each from one dpkg-query for
all of its arguments. Their parsers, ParseOwners and ParseVersions, read
dpkg-query's output as data.
"""
import subprocess
import sys


def Query(args):
    """dpkg-query's standard output for args. It exits 1 when some argument
    matches nothing but still prints the others, so its status says
    nothing about any one of them."""
    done = subprocess.run(["dpkg-query"] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout


def ParseOwners(text, paths):
    """For each of paths, the first package of the first "PACKAGE[, ...]: PATH"
    line of dpkg-query -S's text that names it exactly, without its
    architecture; None when no line does. "diversion by ..." lines name no
    owner."""
    owners = dict.fromkeys(paths)
    for line in text.splitlines():
        if line.startswith("diversion by ") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        if path in owners and owners[path] is None:
            owners[path] = packages.split(", ")[0].split(":")[0] or None
    return owners


def Owners(paths):
    """The package that installed each path, looked for by the path itself
    and then by the file a link points to: {path: package or None}."""
    import os

    real = {path: os.path.realpath(path) for path in paths}
    names = list(dict.fromkeys(list(paths) + list(real.values())))
    found = ParseOwners(Query(["-S", "--"] + names), names) if names else {}
    return {path: found[path] or found[real[path]] for path in paths}


def ParseVersions(text, packages):
    """For each of packages, its version from the "NAME\\tVERSION" lines of
    dpkg-query -W's text, as dpkg-query -W -f='${Version}' NAME prints it:
    every installed architecture's version, one after the other; "" when
    no line names it."""
    versions = dict.fromkeys(packages, "")
    for line in text.splitlines():
        name, tab, version = line.partition("\t")
        if tab and name in versions:
            versions[name] += version
    return {package: version.strip() for package, version in versions.items()}


def Versions(packages):
    """Each package's version, "" when dpkg-query knows none: {package: version}."""
    packages = list(dict.fromkeys(packages))
    if not packages:
        return {}
    return ParseVersions(Query(["-W", "-f=${Package}\t${Version}\n", "--"] + packages), packages)


def main(args):
    if args[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    # A package's name never starts with "-": anything that does is an option.
    option = next((a for a in args if a.startswith("-") and a != "--installed"), None)
    if option is not None or args[:1] != ["--installed"] or len(args) < 2:
        said = "give --installed and the packages"
        if option is not None:
            said = "unknown option " + option.split("=", 1)[0]
        print("debian_packages.py: %s\n%s" % (said, __doc__.split("\n\n", 1)[0]),
              file=sys.stderr)
        return 2
    for package, version in Versions(args[1:]).items():
        print(package, version)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
