#!/usr/bin/python3 -BI
"""Lays out an installation medium:
  DEST/Setup.exe                         the launcher
  DEST/<Release>/Install_CD/Setup.exe    the row's setup program
  DEST/<Release>/Install_CD/setup.iss    fresh-install response file
  DEST/<Release>/Install_CD/update.iss   update response file
  DEST/SHA256SUMS                        the checksum of every other file
for each row of the launcher's own medium table, in the table's order, so
that the medium fits the very launcher it holds, a signed copy with no build
folder beside it included; a row's Install_CD can also be a folder copied
whole. tools/make_medium.sh runs this with Debian's /usr/bin/python3 -B -I;
the standard library and cmake/medium_table.py are all it needs.

Every file the command line names is data: nothing of it is run, and the
names it puts on the medium are the table's folders and the four fixed ones.
"""
import hashlib
import importlib.util
import os
import re
import shutil
import signal
import stat
import sys

NAME = "make_medium.sh"
SYNOPSIS = """\
usage: make_medium.sh [--force] [--no-sums] [--row RELEASE=PROGRAM|FOLDER]...
         [--setup-iss RELEASE=FILE]... [--update-iss RELEASE=FILE]... DEST LAUNCHER [STANDIN]"""
USAGE = SYNOPSIS + """
       make_medium.sh --list-rows LAUNCHER
       make_medium.sh --help
Lays out a medium in the folder DEST: LAUNCHER as DEST/Setup.exe, for each row
of LAUNCHER's own table (its folders, such as Win7; --list-rows LAUNCHER prints
them) a setup program as DEST/<row>/Install_CD/Setup.exe with the response
files setup.iss and update.iss beside it, and the checksum of each of these
files in DEST/SHA256SUMS.
  STANDIN                    the setup program of every row without --row
  --row RELEASE=PROGRAM      the setup program of one row, for a real product's medium
  --row RELEASE=FOLDER       a folder copied whole, subfolders and all, as the
                             row's Install_CD; it must hold a Setup.exe. A
                             setup.iss or update.iss it lacks is a sample
  --setup-iss RELEASE=FILE   the fresh-install response file of a row with a program
  --update-iss RELEASE=FILE  the update response file of a row with a program;
                             a row's response file not given is a sample, and
                             the output says which rows got samples
  --no-sums                  no DEST/SHA256SUMS, the checksums that a copy of
                             the medium is checked with: cd DEST && sha256sum -c SHA256SUMS
  --force                    replace DEST and everything in it; without it a DEST
                             that holds anything is left alone. A DEST that
                             holds LAUNCHER, STANDIN or another file given is
                             refused even so
  --list-rows LAUNCHER       print the rows of LAUNCHER, one a line, and make nothing
LAUNCHER must be a GUI-subsystem i386 Windows program and a build of this
launcher, for any product, version, toolchain or signature: one that holds the
launcher's medium table, which names its rows in their order. Each setup
program must be a Windows program and no build of the launcher, which would
find its own row again and start itself over and over. The medium is made in
a folder beside DEST and moved into place only when it is complete, and only
when each copy still holds what was checked.
A pinned LAUNCHER (built with SETUP_PINNED_MEDIUM: its table holds the SHA-256
of each file it hands over, per row, and it starts nothing else) gets a medium
it will start: each file is checked against its pin before anything is made, a
sample response file too, and the copies again before the medium is moved into
place. A row it pins no setup program for is left out, and so is a response
file it pins none for when none is given.
Exit code: 0 made (or listed), 1 a copy, a move or the checksums failed
(nothing left behind), 2 wrong usage, 3 DEST holds files or is not a folder,
or holds a file given, 4 a program, a row's folder or a response file is
missing or of the wrong kind, or LAUNCHER holds no medium table that can be
read or names no row; for a pinned LAUNCHER also a file that does not match
its pin or has none, or a pinned row without its program."""

# The medium's fixed names, as the launcher opens them; Windows finds each
# in any case of its letters.
SETUP_EXE, SETUP_ISS, UPDATE_ISS = "Setup.exe", "setup.iss", "update.iss"
RESPONSE = {"setup": SETUP_ISS, "update": UPDATE_ISS}
# A row's name on the command line and a folder of the medium: letters,
# digits and underscores, as every folder of the launcher's table is.
ROW_NAME = re.compile(r"[A-Za-z0-9_]+")
I386 = 0x14C
GUI, CONSOLE = 2, 3
IMAGE_FILE_DLL = 0x2000
CHUNK = 1 << 20


class Failure(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def Fail(status, message):
    raise Failure(status, message)


def Write(stream, text):
    # Names come as the file system holds them, in any encoding.
    stream.buffer.write(os.fsencode(text))
    stream.flush()


def LoadTableModule():
    """cmake/medium_table.py of this checkout, by its path: never one that
    the working folder or the environment would put first."""
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                        "cmake", "medium_table.py")
    try:
        spec = importlib.util.spec_from_file_location("medium_table", path)
        module = importlib.util.module_from_spec(spec)
        sys.modules["medium_table"] = module
        spec.loader.exec_module(module)
    except (OSError, ImportError, SyntaxError) as error:
        Fail(1, 'cannot load the medium table reader "%s": %s' % (path, Reason(error)))
    return module


def Reason(error):
    """The reason of an error, without the file's name, which the message
    that gives it names already."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return getattr(error, "reason", None) or str(error)


def Sample(kind, release):
    return b"; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n" % (
        kind.encode(), release.encode())


def Sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(CHUNK)
            if not chunk:
                return digest.digest()
            digest.update(chunk)


def ReadPe(path):
    """(machine, characteristics, subsystem) of a PE image, None for any
    other file."""
    try:
        with open(path, "rb") as f:
            dos = f.read(64)
            if len(dos) < 64 or dos[:2] != b"MZ":
                return None
            header = int.from_bytes(dos[60:64], "little")
            f.seek(header)
            # The signature, the file header and the optional header as far
            # as its subsystem, at 68 in PE32 and PE32+ alike.
            pe = f.read(94)
    except OSError:
        return None
    if len(pe) < 94 or pe[:4] != b"PE\0\0":
        return None
    return (int.from_bytes(pe[4:6], "little"), int.from_bytes(pe[22:24], "little"),
            int.from_bytes(pe[92:94], "little"))


def SameBytes(one, other):
    try:
        if os.path.getsize(one) != os.path.getsize(other):
            return False
        return Sha256(one) == Sha256(other)
    except OSError:
        return False


class Arguments:
    def __init__(self, argv):
        self.force = False
        self.sums = True
        self.list_rows = False
        # release: {"option": the option that named it first, "row": ...,
        # "setup": ..., "update": ...}, in the order given.
        self.given = {}
        self.unknown = None
        self.positional = []
        self.Parse(argv)

    def Setting(self, option, kind, value, placeholder, example):
        if not re.search(r"=.", value, re.S):
            Fail(2, '%s "%s": give it as RELEASE=%s, e.g. %s Win7=%s'
                 % (option, value, placeholder, option, example))
        release, value = value.split("=", 1)
        if not ROW_NAME.fullmatch(release):
            # No row is named so; which rows there are, LAUNCHER tells later.
            if self.unknown is None:
                self.unknown = "%s %s" % (option, release)
            return
        settings = self.given.setdefault(release, {"option": option})
        if kind in settings:
            Fail(2, "%s %s is given twice" % (option, release))
        settings[kind] = value

    def Parse(self, argv):
        index = 0
        while index < len(argv):
            word = argv[index]
            index += 1
            if word in ("--help", "-h"):
                Write(sys.stdout, USAGE + "\n")
                sys.exit(0)
            elif word == "--force":
                self.force = True
            elif word == "--list-rows":
                self.list_rows = True
            elif word == "--no-sums":
                self.sums = False
            elif word in ("--row", "--setup-iss", "--update-iss"):
                if index == len(argv):
                    Fail(2, "%s needs RELEASE=%s" % (word, "PROGRAM" if word == "--row" else "FILE"))
                self.Option(word, argv[index])
                index += 1
            elif word.startswith(("--row=", "--setup-iss=", "--update-iss=")):
                self.Option(*word.split("=", 1))
            elif word == "--":
                for rest in argv[index:]:
                    self.Positional(rest)
                break
            elif word.startswith("-") and len(word) > 1:
                Fail(2, "unknown option " + word)
            else:
                self.Positional(word)

    def Option(self, option, value):
        if option == "--row":
            self.Setting(option, "row", value, "PROGRAM", "setup.exe")
        else:
            kind = option[2:-4]
            self.Setting(option, kind, value, "FILE", kind + ".iss")

    def Positional(self, word):
        if len(self.positional) == 3:
            Fail(2, 'too many arguments: "%s"' % word)
        self.positional.append(word)


class Medium:
    def __init__(self, arguments, table_module):
        self.arguments = arguments
        self.module = table_module
        self.launcher = ""
        self.standin = ""
        self.dest = ""
        # path: the SHA-256 of the bytes the checks read, which its copy
        # must have.
        self.digests = {}

    def Checked(self, what, path, check):
        """Runs check() on path, and keeps the SHA-256 of what it read: the
        same before and after, or the file changed under the check."""
        before = self.Digest(what, path)
        result = check()
        if self.Digest(what, path) != before:
            Fail(1, '%s "%s" changed while it was checked' % (what, path))
        self.digests[path] = before
        return result

    @staticmethod
    def Digest(what, path):
        try:
            return Sha256(path)
        except OSError as error:
            Fail(4, '%s "%s" cannot be read: %s' % (what, path, Reason(error)))

    # -- The programs and files given ------------------------------------------------------

    def CheckProgram(self, what, path):
        """A Windows program that can be started: a PE image, not a DLL, for
        the GUI or the console subsystem."""
        if os.path.isdir(path):
            Fail(4, '%s "%s" is a folder, not a program' % (what, path))
        if not os.path.isfile(path):
            Fail(4, '%s "%s": no such file' % (what, path))
        if not os.access(path, os.R_OK):
            Fail(4, '%s "%s" cannot be read' % (what, path))
        pe = ReadPe(path)
        if pe is None:
            Fail(4, '%s "%s" is not a Windows program (no PE image)' % (what, path))
        machine, flags, subsystem = pe
        if flags & IMAGE_FILE_DLL:
            Fail(4, '%s "%s" is a DLL, not a program' % (what, path))
        if subsystem not in (GUI, CONSOLE):
            Fail(4, '%s "%s" is not a Windows GUI or console program (subsystem %d)'
                 % (what, path, subsystem))
        return machine, subsystem

    def IsLauncherBuild(self, path):
        try:
            self.module.read_image(path)
        except self.module.MediumTableError:
            return False
        except OSError:
            return False
        return True

    def CheckSetupProgram(self, what, path):
        self.CheckProgram(what, path)
        self.Checked(what, path, lambda: self.CheckSetupProgramOnce(what, path))

    def CheckSetupProgramOnce(self, what, path):
        # The launcher in a row would find the same row again and start
        # itself over and over.
        self.CheckProgram(what, path)
        if SameBytes(self.launcher, path):
            Fail(4, '%s "%s" is the launcher itself, which would start itself over and over'
                 % (what, path))
        if self.IsLauncherBuild(path):
            Fail(4, '%s "%s" is a build of the launcher, which would start itself over and over'
                 % (what, path))

    @staticmethod
    def FindEntry(what, folder, name):
        """The entry of folder that name names in any case, as Windows finds
        it; None when there is none. Two such entries would be one name on
        a Windows medium."""
        try:
            entries = sorted(os.listdir(folder), key=os.fsencode)
        except OSError as error:
            Fail(4, 'cannot read the folder "%s": %s' % (folder, Reason(error)))
        found = [e for e in entries if e.lower() == name.lower()]
        if len(found) > 1:
            Fail(4, '%s holds both "%s" and "%s", which are one name on Windows'
                 % (what, found[0], found[1]))
        return os.path.join(folder, found[0]) if found else None

    @staticmethod
    def OddEntry(folder):
        """The first entry under folder, links followed, that is neither a
        file nor a folder (a broken link, a device, a pipe, a link back into
        a folder above it), which would fail the copy half-way, and what it
        is; None when there is none."""
        def Walk(path, above):
            for name in sorted(os.listdir(path), key=os.fsencode):
                entry = os.path.join(path, name)
                try:
                    status = os.stat(entry)
                except OSError:
                    return entry, "which is neither a file nor a folder"
                if stat.S_ISDIR(status.st_mode):
                    key = (status.st_dev, status.st_ino)
                    if key in above:
                        return entry, ("a link to a folder that holds it, which would be "
                                       "copied without end")
                    odd = Walk(entry, above | {key})
                    if odd:
                        return odd
                elif not stat.S_ISREG(status.st_mode):
                    return entry, "which is neither a file nor a folder"
            return None

        status = os.stat(folder)
        try:
            return Walk(folder, {(status.st_dev, status.st_ino)})
        except OSError as error:
            return error.filename or folder, "a folder that cannot be read"

    # -- The launcher and its table --------------------------------------------------------

    def ReadLauncher(self):
        # A missing or wrong file is named as such before it is read whole.
        self.CheckProgram("LAUNCHER", self.launcher)
        table = self.Checked("LAUNCHER", self.launcher, self.ReadLauncherTable)
        self.pinned = bool(table.pinned)
        self.ReadRows(table)

    def ReadLauncherTable(self):
        machine, subsystem = self.CheckProgram("LAUNCHER", self.launcher)
        if machine != I386:
            Fail(4, 'LAUNCHER "%s" is built for machine 0x%04x, not i386' % (self.launcher, machine))
        if subsystem != GUI:
            Fail(4, 'LAUNCHER "%s" is a console program; the launcher is a GUI-subsystem i386 '
                 "image (are LAUNCHER and STANDIN the wrong way round?)" % self.launcher)
        try:
            return self.module.read_image(self.launcher)
        except (self.module.MediumTableError, OSError) as error:
            Fail(4, 'LAUNCHER "%s" is not a build of this launcher that make_medium.sh can '
                 "read (%s); are LAUNCHER and STANDIN the wrong way round?"
                 % (self.launcher, Reason(error)))

    def ReadRows(self, table):
        self.releases = []
        self.pins = {}
        for number, row in enumerate(table.rows, 1):
            folder = row.folder
            # The folders become paths on the medium: names of their own only.
            if not isinstance(folder, str) or not ROW_NAME.fullmatch(folder):
                Fail(4, 'LAUNCHER "%s": row %d of its medium table names no folder of a medium'
                     % (self.launcher, number))
            if folder.lower() in (r.lower() for r in self.releases):
                Fail(4, 'LAUNCHER "%s" names the row %s twice, which is one folder on Windows'
                     % (self.launcher, folder))
            self.releases.append(folder)
            self.pins[folder] = dict(row.pins) if self.pinned else {}
        if not self.releases:
            Fail(4, 'LAUNCHER "%s" names no row of a medium (its medium table has none)'
                 % self.launcher)

    def Pin(self, kind, release):
        return self.pins[release].get(SETUP_EXE if kind == "program" else RESPONSE[kind])

    @staticmethod
    def PinnedName(kind):
        return SETUP_EXE if kind == "program" else RESPONSE[kind]

    def CheckPin(self, what, path, kind, release):
        """Refuses the file that would be the row's program or response file
        unless it is the one LAUNCHER pins there."""
        if path not in self.digests:
            self.digests[path] = self.Digest(what, path)
        if self.digests[path] != self.Pin(kind, release):
            Fail(4, '%s "%s" does not match the SHA-256 that LAUNCHER pins for %s/Install_CD/%s'
                 % (what, path, release, self.PinnedName(kind)))

    def Setting(self, kind, release):
        return self.arguments.given.get(release, {}).get(kind, "")

    # -- Checks before anything is made ---------------------------------------------------

    def CheckRows(self):
        arguments = self.arguments
        row_names = self.releases[0] if len(self.releases) == 1 else (
            ", ".join(self.releases[:-1]) + " and " + self.releases[-1])
        no_such_row = "no such row; the rows of LAUNCHER are " + row_names
        if arguments.unknown is not None:
            Fail(2, "%s: %s" % (arguments.unknown, no_such_row))
        for release, settings in arguments.given.items():
            if release not in self.releases:
                Fail(2, "%s %s: %s" % (settings["option"], release, no_such_row))
        # A pinned launcher starts only the rows it pins, so the medium holds
        # those alone: a program in another row could never start.
        self.medium_rows = list(self.releases)
        if self.pinned:
            self.medium_rows = []
            for release in self.releases:
                if self.Pin("program", release):
                    self.medium_rows.append(release)
                    continue
                for kind, option in (("row", "--row"), ("setup", "--setup-iss"),
                                     ("update", "--update-iss")):
                    path = self.Setting(kind, release)
                    if path:
                        Fail(4, '%s %s "%s": LAUNCHER pins no setup program for the row %s, so it '
                             "starts nothing there; leave the row out"
                             % (option, release, path, release))
        for release in self.medium_rows:
            program = self.Setting("row", release)
            if not program and not self.standin:
                if self.pinned:
                    # A pinned row left without its program would start
                    # nothing where the pins promise a start.
                    Fail(4, "LAUNCHER pins the setup program of the row %s, which the medium "
                         "would lack: give --row %s=PROGRAM, the pinned one, or STANDIN"
                         % (release, release))
                Fail(2, "no setup program for the row %s: give STANDIN or --row %s=PROGRAM"
                     % (release, release))
            if program and os.path.isdir(program):
                for kind in ("setup", "update"):
                    if self.Setting(kind, release):
                        Fail(2, '--%s-iss %s: the row %s is the folder "%s"; put its %s.iss in '
                             "the folder" % (kind, release, release, program, kind))

    def CheckFiles(self):
        for release in self.medium_rows:
            program = self.Setting("row", release)
            if not program:
                self.CheckSetupProgram("STANDIN", self.standin)
            elif os.path.isdir(program):
                row_folder = '--row %s folder "%s"' % (release, program)
                for name in (SETUP_ISS, UPDATE_ISS):
                    self.FindEntry(row_folder, program, name)
                found = self.FindEntry(row_folder, program, SETUP_EXE)
                if found is None:
                    Fail(4, row_folder + " holds no Setup.exe")
                self.CheckSetupProgram("--row %s program" % release, found)
                odd = self.OddEntry(program)
                if odd:
                    Fail(4, '%s holds "%s", %s' % ((row_folder,) + odd))
            else:
                self.CheckSetupProgram("--row %s program" % release, program)
            for kind in ("setup", "update"):
                path = self.Setting(kind, release)
                what = "--%s-iss %s" % (kind, release)
                if not path:
                    continue
                if os.path.isdir(path):
                    Fail(4, '%s "%s" is a folder, not a response file' % (what, path))
                if not os.path.isfile(path):
                    Fail(4, '%s "%s": no such file' % (what, path))
                if ReadPe(path) is not None:
                    Fail(4, '%s "%s" is a Windows program, not a response file' % (what, path))
                self.digests[path] = self.Digest(what, path)
            if self.pinned:
                self.CheckRowPins(release)

    def CheckRowPins(self, release):
        """The pins of the row's files, each as the medium would have it: the
        program, and each response file given, in the row's folder or a
        sample."""
        program = self.Setting("row", release)
        if not program:
            self.CheckPin("STANDIN", self.standin, "program", release)
        elif os.path.isdir(program):
            self.CheckPin("--row %s program" % release,
                          self.FindEntry(program, program, SETUP_EXE), "program", release)
        else:
            self.CheckPin("--row %s program" % release, program, "program", release)
        for kind in ("setup", "update"):
            if program and os.path.isdir(program):
                what = "--row %s response file" % release
                path = self.FindEntry(program, program, RESPONSE[kind])
                hint = 'put the pinned one in the folder "%s"' % program
            else:
                what = "--%s-iss %s" % (kind, release)
                path = self.Setting(kind, release)
                hint = "give the pinned one with --%s-iss %s=FILE" % (kind, release)
            if not self.Pin(kind, release):
                # Left out of the medium when not given: the launcher refuses any.
                if path:
                    Fail(4, '%s "%s": LAUNCHER pins no %s.iss for the row %s and would refuse '
                         "it; leave it out" % (what, path, kind, release))
            elif path:
                self.CheckPin(what, path, kind, release)
            elif hashlib.sha256(Sample(kind, release)).digest() != self.Pin(kind, release):
                Fail(4, "the sample %s.iss of the row %s does not match the SHA-256 that LAUNCHER "
                     "pins for %s/Install_CD/%s.iss; %s" % (kind, release, release, kind, hint))

    def CheckDest(self):
        """DEST: its parent and name, and whether it is replaced."""
        dest = self.dest
        while len(dest) > 1 and dest.endswith("/"):
            dest = dest[:-1]
        self.dest = dest
        name = dest.rsplit("/", 1)[-1] if dest != "/" else ""
        parent = dest.rsplit("/", 1)[0] if "/" in dest else "."
        self.parent = parent or "/"
        self.name = name
        if name in ("", ".", ".."):
            Fail(2, 'DEST "%s" must name a folder of its own' % dest)
        self.replace = False
        if os.path.islink(dest):
            Fail(3, 'DEST "%s" is a symbolic link; name the folder itself' % dest)
        if os.path.lexists(dest) and not os.path.isdir(dest):
            Fail(3, 'DEST "%s" exists and is not a folder' % dest)
        if os.path.isdir(dest):
            try:
                holds = bool(os.listdir(dest))
            except OSError as error:
                Fail(3, 'DEST "%s" cannot be read: %s' % (dest, Reason(error)))
            if holds:
                if not self.arguments.force:
                    Fail(3, 'DEST "%s" already holds files; --force replaces the folder and '
                         "everything in it" % dest)
                self.replace = True
        # The parent as it would be entered: links resolved, as far as it is there.
        parent_path = os.path.realpath(self.parent)
        for release in self.medium_rows:
            program = self.Setting("row", release)
            if program and os.path.isdir(program):
                program_path = os.path.realpath(program)
                if (parent_path + "/").startswith(program_path.rstrip("/") + "/"):
                    Fail(2, '--row %s folder "%s" holds DEST, and would be copied into itself'
                         % (release, program))
        if self.replace:
            # --force replaces what DEST holds, never a file it was given to
            # read: the old DEST goes once the new one is in place.
            dest_path = os.path.realpath(dest).rstrip("/") + "/"
            for what, path in self.Inputs():
                if (os.path.realpath(path) + "/").startswith(dest_path):
                    Fail(3, 'DEST "%s" holds %s "%s", which --force would remove with the rest; '
                         "make the medium in another folder" % (dest, what, path))

    def Inputs(self):
        """(what, path) of every file and folder the medium is made from."""
        yield "LAUNCHER", self.launcher
        yield "make_medium.sh's own file", os.path.realpath(__file__)
        yield "the medium table's reader", os.path.realpath(self.module.__file__)
        if self.standin:
            yield "STANDIN", self.standin
        for release in self.medium_rows:
            for kind, what in (("row", "--row %s" % release),
                               ("setup", "--setup-iss %s" % release),
                               ("update", "--update-iss %s" % release)):
                path = self.Setting(kind, release)
                if path:
                    yield what, path

    # -- Making the medium ----------------------------------------------------------------

    def Make(self):
        parent = self.parent
        try:
            os.makedirs(parent, exist_ok=True)
        except OSError as error:
            Fail(1, 'cannot make the folder "%s": %s' % (parent, Reason(error)))
        # Beside DEST, so that the last step is a rename on one file system.
        self.work = os.path.join(parent, ".%s.making.%d" % (self.name, os.getpid()))
        old = os.path.join(parent, ".%s.replaced.%d" % (self.name, os.getpid()))
        try:
            os.mkdir(self.work)
        except OSError as error:
            Fail(1, 'cannot make the folder "%s": %s' % (self.work, Reason(error)))
        made = False
        try:
            report = self.Lay()
            if self.replace:
                try:
                    os.rename(self.dest, old)
                except OSError as error:
                    Fail(1, 'cannot move the old "%s" aside: %s' % (self.dest, Reason(error)))
            elif os.path.isdir(self.dest):
                try:
                    os.rmdir(self.dest)
                except OSError:
                    Fail(3, 'DEST "%s" is no longer empty' % self.dest)
            try:
                os.rename(self.work, self.dest)
            except OSError as error:
                if self.replace:
                    try:
                        os.rename(old, self.dest)
                    except OSError:
                        pass
                Fail(1, 'cannot move the new medium into place as "%s": %s'
                     % (self.dest, Reason(error)))
            made = True
        finally:
            if not made:
                Remove(self.work)
        if self.replace:
            Remove(old)
        Write(sys.stdout, "make_medium.sh: made %s%s\n" % (
            self.dest, " (replacing what was there)" if self.replace else ""))
        Write(sys.stdout, "  %-18s the %slauncher, from %s\n"
              % (SETUP_EXE, "pinned " if self.pinned else "", self.launcher))
        Write(sys.stdout, report)

    def Copy(self, source, target, checked):
        """Copies a file; checked maps each copy of a file the checks read to
        the SHA-256 it must still have and the file it came from."""
        try:
            shutil.copyfile(source, target)
        except OSError as error:
            Fail(1, 'cannot copy "%s": %s' % (source, Reason(error)))
        if source in self.digests:
            checked[target] = (self.digests[source], source)

    def Unpinned(self, kind, release):
        """Whether the row's response file is one a pinned launcher refuses
        whatever it holds; none is written then."""
        return self.pinned and not self.Pin(kind, release)

    def WriteSample(self, kind, release, folder, checked):
        path = os.path.join(folder, RESPONSE[kind])
        data = Sample(kind, release)
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError as error:
            Fail(1, 'cannot write "%s": %s' % (path, Reason(error)))
        checked[path] = (hashlib.sha256(data).digest(), "the sample")

    def Lay(self):
        """Fills the staging folder; the report's lines for the rows and
        SHA256SUMS."""
        work, report, checked = self.work, "", {}
        launcher_copy = os.path.join(work, SETUP_EXE)
        try:
            shutil.copyfile(self.launcher, launcher_copy)
        except OSError as error:
            Fail(1, 'cannot copy "%s": %s' % (self.launcher, Reason(error)))
        # The launcher whose table was read, not one put there since.
        checked[launcher_copy] = (self.digests[self.launcher], self.launcher)
        for release in self.releases:
            folder = os.path.join(work, release, "Install_CD")
            if release not in self.medium_rows:
                report += "  %-18s %s\n" % (release + "/Install_CD",
                                            "none: LAUNCHER pins no setup program of this row")
                continue
            program = self.Setting("row", release) or self.standin
            if os.path.isdir(program):
                made_from = self.CopyFolder(release, program, folder, checked)
            else:
                try:
                    os.makedirs(folder)
                except OSError as error:
                    Fail(1, 'cannot make the folder "%s": %s' % (folder, Reason(error)))
                self.Copy(program, os.path.join(folder, SETUP_EXE), checked)
                responses = []
                for kind in ("setup", "update"):
                    path = self.Setting(kind, release)
                    if path:
                        self.Copy(path, os.path.join(folder, RESPONSE[kind]), checked)
                        responses.append("%s.iss from %s" % (kind, path))
                    elif self.Unpinned(kind, release):
                        responses.append("no %s.iss (not pinned)" % kind)
                    else:
                        self.WriteSample(kind, release, folder, checked)
                        responses.append("sample %s.iss" % kind)
                if responses == ["sample setup.iss", "sample update.iss"]:
                    responses = ["sample setup.iss and update.iss"]
                made_from = "; ".join(["Setup.exe from " + program] + responses)
            report += "  %-18s %s\n" % (release + "/Install_CD", made_from)
        self.CheckCopies(checked)
        if self.arguments.sums:
            report += self.WriteSums()
        return report

    def CopyFolder(self, release, program, folder, checked):
        try:
            os.mkdir(os.path.join(self.work, release))
            # Links are followed: a medium holds files, not links to what
            # lies beside the folder.
            shutil.copytree(program, folder, symlinks=False, copy_function=shutil.copyfile)
            # What comes from a mounted disc is read-only; the samples, the
            # clean-up and a later --force need to write there.
            for root, _, names in os.walk(folder):
                for path in [root] + [os.path.join(root, n) for n in names]:
                    os.chmod(path, os.stat(path).st_mode | stat.S_IWUSR)
        except (OSError, shutil.Error) as error:
            Fail(1, 'cannot copy "%s": %s' % (program, CopyReason(error)))
        # The files the checks read, as copied.
        for name in (SETUP_EXE, SETUP_ISS, UPDATE_ISS):
            source = self.FindEntry(program, program, name)
            if source in self.digests:
                checked[os.path.join(folder, os.path.basename(source))] = (
                    self.digests[source], source)
        made_from = "the folder %s, copied whole" % program
        samples, unpinned = [], ""
        for kind in ("setup", "update"):
            if self.FindEntry(program, folder, RESPONSE[kind]) is not None:
                continue
            if self.Unpinned(kind, release):
                unpinned += "; no %s.iss (not pinned)" % kind
            else:
                self.WriteSample(kind, release, folder, checked)
                samples.append(kind + ".iss")
        if samples:
            made_from += "; sample " + " and ".join(samples)
        return made_from + unpinned

    def CheckCopies(self, checked):
        """The copies once more: a file changed while the medium was made is
        caught here, before the medium is moved into place."""
        for target, (digest, source) in checked.items():
            name = os.path.relpath(target, self.work)
            try:
                now = Sha256(target)
            except OSError as error:
                Fail(1, 'cannot read back the copy %s: %s' % (name, Reason(error)))
            if now == digest:
                continue
            release, _, file = name.partition("/Install_CD/")
            kind = {SETUP_EXE.lower(): "program", SETUP_ISS: "setup", UPDATE_ISS: "update"}.get(
                file.lower())
            if self.pinned and file and kind and self.Pin(kind, release):
                Fail(1, "the copy of %s/Install_CD/%s no longer matches the SHA-256 that LAUNCHER "
                     "pins for it: was it changed while the medium was made?"
                     % (release, self.PinnedName(kind)))
            Fail(1, 'the copy %s no longer matches "%s" as it was checked: was it changed while '
                 "the medium was made?" % (name, source))

    def WriteSums(self):
        """SHA256SUMS, with paths relative to the medium, so that "cd DEST &&
        sha256sum -c SHA256SUMS" checks it wherever it lies, in byte order
        and escaped as sha256sum escapes them; the names at the root are
        known, so the list never holds itself."""
        lines = []
        for top in [SETUP_EXE] + self.medium_rows:
            start = os.path.join(self.work, top)
            paths = [start] if top == SETUP_EXE else [
                os.path.join(root, name) for root, _, names in os.walk(start) for name in names]
            for path in paths:
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                name = os.path.relpath(path, self.work)
                try:
                    digest = Sha256(path).hex()
                except OSError as error:
                    Fail(1, "cannot compute the checksums of the medium: %s: %s"
                         % (name, Reason(error)))
                raw = os.fsencode(name)
                if b"\\" in raw or b"\n" in raw:
                    line = b"\\%s  %s\n" % (digest.encode(),
                                            raw.replace(b"\\", b"\\\\").replace(b"\n", b"\\n"))
                    key = raw.replace(b"\\", b"\\\\").replace(b"\n", b"\\n")
                else:
                    line, key = b"%s  %s\n" % (digest.encode(), raw), raw
                lines.append((key, line))
        lines.sort()
        path = os.path.join(self.work, "SHA256SUMS")
        try:
            with open(path, "wb") as f:
                f.write(b"".join(line for _, line in lines))
        except OSError as error:
            Fail(1, 'cannot write "%s": %s' % (path, Reason(error)))
        return "  %-18s the SHA-256 of all %d files\n" % ("SHA256SUMS", len(lines))


def CopyReason(error):
    if isinstance(error, shutil.Error):
        # copytree's list of (source, target, reason), the first one told.
        first = error.args[0][0] if error.args and error.args[0] else None
        return first[2] if first else str(error)
    return Reason(error)


def Remove(path):
    """A staging or replaced folder, read-only parts included."""
    def Writable(function, name, _):
        try:
            os.chmod(os.path.dirname(name), 0o700)
            os.chmod(name, 0o700)
        except OSError:
            pass
        try:
            function(name)
        except OSError:
            pass

    if os.path.lexists(path):
        shutil.rmtree(path, onerror=Writable)


def Stopped(number, _):
    # The clean-up runs as the exception unwinds; the status a shell gives.
    raise SystemExit(128 + number)


def Main(argv):
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, Stopped)
    arguments = Arguments(argv)
    positional = arguments.positional + ["", "", ""]
    medium = None
    if arguments.list_rows:
        # --list-rows LAUNCHER: the one argument is the launcher.
        if (len(arguments.positional) != 1 or arguments.given or arguments.unknown is not None
                or arguments.force or not arguments.sums):
            Fail(2, "--list-rows takes LAUNCHER and nothing else")
    elif not positional[0] or not positional[1]:
        Fail(2, "DEST and LAUNCHER are needed")
    medium = Medium(arguments, LoadTableModule())
    if arguments.list_rows:
        medium.launcher = positional[0]
        medium.ReadLauncher()
        Write(sys.stdout, "".join(release + "\n" for release in medium.releases))
        return 0
    medium.dest, medium.launcher, medium.standin = positional[:3]
    medium.ReadLauncher()
    medium.CheckRows()
    medium.CheckFiles()
    medium.CheckDest()
    medium.Make()
    return 0


def Run():
    try:
        status = Main(sys.argv[1:])
    except Failure as failure:
        Write(sys.stderr, "%s: %s\n" % (NAME, failure))
        if failure.status == 2:
            Write(sys.stderr, SYNOPSIS + "\n")
        status = failure.status
    sys.exit(status)


if __name__ == "__main__":
    Run()
