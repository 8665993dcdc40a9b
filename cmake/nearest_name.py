#!/usr/bin/python3
"""Prints the known name nearest to a name: the smallest edit distance
(one character inserted, removed or replaced), letters compared without
regard to case; of names equally near, the first given.

usage: nearest_name.py NAME KNOWN...

Exit codes: 0 printed (or --help); 2 wrong usage.
"""
import sys


def distance(a, b):
    """The Levenshtein distance between a and b."""
    previous = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        current = [i]
        for j, y in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (x != y)))
        previous = current
    return previous[-1]


def nearest(name, known):
    return min(known, key=lambda k: distance(name.upper(), k.upper()))


def main(argv):
    if argv[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if len(argv) < 2:
        print("nearest_name.py: a name and at least one known name\n"
              "usage: nearest_name.py NAME KNOWN...", file=sys.stderr)
        return 2
    print(nearest(argv[0], argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
