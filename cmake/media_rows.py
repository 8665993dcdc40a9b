#!/usr/bin/env python3
"""Writes the medium's rows, one folder a line in the table's order, from the
MediaLayout table of launcher/media_layout.h: the list that make_medium.sh's
tests, the Wine harness and anyone else outside the C++ read.

usage: media_rows.py MEDIA_LAYOUT_H OUTPUT

A row it cannot read stops the build: the table is read strictly, and a host
test (MediaLayoutTest) proves the file equals the compiled table.
"""
import re
import sys

# A row begins with its code and its setup program; the two response files
# follow in the same folder.
ROW = re.compile(r'\{ReleaseCode::(\w+),\s*u"\.\\\\(\w+)\\\\Install_CD\\\\Setup\.exe  ",\s*'
                 r'u"\.\\\\(\w+)\\\\Install_CD\\\\setup\.iss",\s*'
                 r'u"\.\\\\(\w+)\\\\Install_CD\\\\update\.iss",')


def rows(text):
    start = text.find("MediaLayout[] = {")
    end = text.find("\n};", start)
    if start < 0 or end < 0:
        raise ValueError("no MediaLayout[] = { ... }; table")
    table = text[start:end]
    found = ROW.findall(table)
    if len(found) != table.count("{ReleaseCode::"):
        raise ValueError("%d rows, of which %d read as {ReleaseCode::X, "
                         "u\".\\\\<Folder>\\\\Install_CD\\\\Setup.exe  \", ...setup.iss, "
                         "...update.iss" % (table.count("{ReleaseCode::"), len(found)))
    folders = []
    for code, program, fresh, update in found:
        if not program == fresh == update:
            raise ValueError("the row %s names the folders %s, %s and %s" %
                             (code, program, fresh, update))
        folders.append(program)
    if not folders or len(set(folders)) != len(folders):
        raise ValueError("the folders %s are not one a row" % folders)
    return folders


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        folders = rows(text)
    except ValueError as error:
        sys.exit("%s: %s" % (sys.argv[1], error))
    with open(sys.argv[2], "w", encoding="ascii", newline="\n") as f:
        f.write("".join(folder + "\n" for folder in folders))


if __name__ == "__main__":
    main()
