"""tools/make_medium.sh and the make_medium.py it runs, on this machine,
without Wine: what it makes from which programs, what it refuses, and that a
failure leaves nothing behind."""
import filecmp
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from wine_harness import (MAKE_MEDIUM, MEDIUM_FOLDER, SETUP_EXE, SOURCE_DIR, TOOLS, WINDOWS_BUILD,
                          Built, RequireTools)

STANDIN = os.path.join(TOOLS, "StandIn.exe")
# The other Windows trees' images, which the release tree's run takes as
# launchers beside its own (SETUP_OTHER_IMAGES, listed as PATH lists
# folders): one run of these tests for every tree's build of the launcher.
OTHER_IMAGES = [p for p in os.environ.get("SETUP_OTHER_IMAGES", "").split(os.pathsep) if p]
VIEWER = os.path.join(TOOLS, "TraceViewer.exe")
# A GUI-subsystem i386 program, as the launcher is, built without a C runtime.
EMPTY_EXIT = os.path.join(TOOLS, "EmptyExit.exe")
MAKE_MEDIUM_PY = os.path.join(SOURCE_DIR, "tools", "make_medium.py")


def RowNames(releases):
    return ", ".join(releases[:-1]) + " and " + releases[-1]


def setUpModule():
    """The rows of the build's table, which make_medium.sh must find in the
    launcher itself (it names them in the table's order), and what follows
    from them: read when the tests run, from what the build wrote."""
    global RELEASES, RENAMED, RENAMED_RELEASES, ROW_NAMES, MEDIUM_FILES, PRODUCT
    PRODUCT = Built().product_code
    RELEASES = list(Built().row_folders)
    # A launcher's table with its first row's folder renamed (RenamedRow).
    RENAMED = RELEASES[0][:-1] + "Q"
    RENAMED_RELEASES = [RENAMED] + RELEASES[1:]
    ROW_NAMES = RowNames(RELEASES)
    # The medium's files for programs in every row, as SHA256SUMS lists them.
    MEDIUM_FILES = ["Setup.exe"] + ["%s/Install_CD/%s" % (release, name)
                                    for release in sorted(RELEASES)
                                    for name in ("Setup.exe", "setup.iss", "update.iss")]


# make_medium.py run with a fault of the file system: "full", a copy into
# the Win8 row fails as on a full disc (a copy that breaks half-way);
# "unreadable", reading back a copy in the staging folder fails; "changing",
# the Win7 row's program changes once it is copied (a file changed while the
# medium is made).
FAULTY = """
import builtins, errno, os, runpy, shutil, sys
fault, tool = sys.argv[1], sys.argv[2]
copyfile, real_open = shutil.copyfile, builtins.open
def CopyFile(source, target, *args, **kwargs):
    if fault == "full" and "/Win8/" in target:
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), target)
    done = copyfile(source, target, *args, **kwargs)
    if fault == "changing" and target.endswith("/Win7/Install_CD/Setup.exe"):
        with real_open(target, "ab") as f:
            f.write(b"x")
    return done
def Open(path, mode="r", *args, **kwargs):
    if fault == "unreadable" and "r" in mode and ".making." in str(path):
        raise OSError(errno.EIO, os.strerror(errno.EIO), path)
    return real_open(path, mode, *args, **kwargs)
shutil.copyfile, builtins.open = CopyFile, Open
sys.argv = [tool] + sys.argv[3:]
runpy.run_path(tool, run_name="__main__")
"""


def TableModule():
    spec = importlib.util.spec_from_file_location(
        "medium_table", os.path.join(SOURCE_DIR, "cmake", "medium_table.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def TableOffset(image):
    """Where the medium table of an image's bytes begins."""
    return TableModule().find_table(image)[0]


def TableError(path):
    """The reason cmake/medium_table.py gives for refusing path's table, as
    make_medium.sh passes it on; the module's own tests hold the words."""
    module = TableModule()
    try:
        module.read_image(path)
    except module.MediumTableError as error:
        return error.reason
    raise AssertionError("the medium table of %s is read" % path)


def Sample(kind, release):
    return b"; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n" % (
        kind.encode(), release.encode())


def Write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def Read(path):
    with open(path, "rb") as f:
        return f.read()


def Files(folder):
    """Every file under folder, by its path relative to it."""
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


def Patched(source, target, field, value):
    """A copy of a PE image with one 16-bit header field changed: the
    offset of field past the "PE" signature."""
    with open(source, "rb") as f:
        image = bytearray(f.read())
    header = int.from_bytes(image[60:64], "little")
    old = int.from_bytes(image[header + field:header + field + 2], "little")
    image[header + field:header + field + 2] = value(old).to_bytes(2, "little")
    with open(target, "wb") as f:
        f.write(image)
    return target


def RenamedRow(source, target, old, new):
    """The launcher with the folder of one row renamed (a name of the same
    length) in its medium table, which holds the folder as ASCII ended by a
    zero: what make_medium reads of the rows. (The launcher itself writes
    the row's paths from a UTF-16 copy of the folder, which a linker may
    share with the end of another text, such as "OS is Win7".)"""
    image = bytearray(Read(source))
    start = TableOffset(image)
    rows = image[start:start + 16 + image[start + 15]]
    old_text, new_text = (name.encode() + b"\0" for name in (old, new))
    if rows.count(old_text) != 1 or len(old) != len(new):
        raise AssertionError("the launcher's table does not name the row %s once" % old)
    image[start:start + len(rows)] = rows.replace(old_text, new_text)
    return Write(target, bytes(image))


def OtherProduct(source, target):
    """The launcher as built for another product: its product code, which it
    holds as UTF-16LE, replaced by another of the same length."""
    image = Read(source)
    code = PRODUCT.encode("utf-16-le")
    other = "{00000000-1111-4222-8333-444444444444}".encode("utf-16-le")
    if image.count(code) == 0 or code == other:
        raise AssertionError("the launcher does not hold its product code " + PRODUCT)
    return Write(target, image.replace(code, other))


def Folder(root, files, mode=None):
    """A row's folder: files maps relative paths to their bytes; mode, when
    given, makes the files and folders read-only as on a mounted disc."""
    for name, data in files.items():
        Write(os.path.join(root, name), data)
    if mode is not None:
        for folder, folders, names in os.walk(root):
            for name in names:
                os.chmod(os.path.join(folder, name), mode & 0o444)
        for folder, _, _ in sorted(os.walk(root), reverse=True):
            os.chmod(folder, mode)
    return root


# A pinned image the build made (the release tree's SetupPinned), whose
# table the fixtures pin anew (launcher/medium_table.h, written by
# cmake/medium_table.py).
PINNED_EXE = os.environ.get("SETUP_PINNED_EXE", "")
# Where the pinned image's table holds the Win8 row's folder, from the
# table's tag, and a pin slot's size; the slots follow the rows, whose bytes
# the table counts at 15.
WIN8_FOLDER, SLOT = 23, 97


def Pinned(target, rows):
    """A copy of PINNED_EXE at target, pinned to rows: [(folder, setup
    program, setup.iss, update.iss)], each file's bytes or None where the row
    has no pin."""
    Write(target, Read(PINNED_EXE))
    module = TableModule()
    module.write_pins(target, {
        folder: {name: hashlib.sha256(data).digest()
                 for name, data in zip(module.FILES, files) if data is not None}
        for folder, *files in rows})
    return target


def TablePatched(source, target, change):
    """A copy of source at target, its bytes changed by change(bytearray,
    offset of the table's tag)."""
    data = bytearray(Read(source))
    change(data, data.find(b"SETUP MEDIUM"))
    return Write(target, bytes(data))


def OneByteChanged(data, at):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


class MediumRun(unittest.TestCase):
    """Runs make_medium.sh with the names of self.programs and DEST (self.dest)
    for their paths, and reads its output back by those names."""

    def Run(self, arguments, shell="bash", fault=None):
        """shell: sh or bash for tools/make_medium.sh, py for make_medium.py
        itself; fault: one of FAULTY's, for make_medium.py."""
        words = [{"DEST": self.dest}.get(a, self.programs.get(a, a)) for a in arguments]
        words = [re.sub(r"=(\w+)$", lambda m: "=" + self.programs.get(m.group(1), m.group(1)), w)
                 for w in words]
        python = ["/usr/bin/python3", "-B", "-I"]
        command = {"sh": ["sh", MAKE_MEDIUM], "bash": ["bash", MAKE_MEDIUM],
                   "py": python + [MAKE_MEDIUM_PY]}[shell]
        if fault:
            command = python + ["-c", FAULTY, fault, MAKE_MEDIUM_PY]
        return subprocess.run(command + words, capture_output=True, text=True, timeout=60)

    def Output(self, text):
        """text with DEST and the programs' paths as their names, the longest
        path first so that a folder does not take its files' names apart."""
        names = dict(self.programs, DEST=self.dest)
        for name in sorted(names, key=lambda n: -len(names[n])):
            text = text.replace(names[name], name)
        return text


class MakeMedium(MediumRun):
    @classmethod
    def setUpClass(cls):
        RequireTools()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="make-medium-", dir=WINDOWS_BUILD)
        self.addCleanup(shutil.rmtree, self.work)
        # A folder with a blank and a letter outside ASCII, as on every medium.
        self.parent = os.path.join(self.work, MEDIUM_FOLDER)
        self.dest = os.path.join(self.parent, "medium")
        standin, launcher = Read(STANDIN), Read(SETUP_EXE)
        other_product = OtherProduct(SETUP_EXE, os.path.join(self.work, "other.exe"))
        folders = os.path.join(self.work, "row folders \u00fc")
        # Read-only folders: the clean-up must be able to remove what is in them.
        self.addCleanup(lambda: [os.chmod(root, 0o755) for root, _, _ in os.walk(folders)])
        self.programs = {
            "LAUNCHER": SETUP_EXE,
            "STANDIN": STANDIN,
            "VIEWER": VIEWER,
            "SCRIPT": MAKE_MEDIUM,
            "MISSING": os.path.join(self.work, "missing.exe"),
            # Machine (4 past the signature): x86-64.
            "X64": Patched(SETUP_EXE, os.path.join(self.work, "x64.exe"), 4, lambda _: 0x8664),
            # Characteristics (22): IMAGE_FILE_DLL.
            "DLL": Patched(STANDIN, os.path.join(self.work, "dll.exe"), 22, lambda v: v | 0x2000),
            "EMPTY_EXIT": EMPTY_EXIT,
            # The launcher with a signature block after its image, as signing
            # appends one: no longer the same bytes.
            "SIGNED": Write(os.path.join(self.work, "signed.exe"),
                            launcher + b"\x00\x00\x00\x00" + bytes(range(256)) * 8),
            "OTHER_PRODUCT": other_product,
            # The launcher cut short in its medium table.
            "CUT_TABLE": Write(os.path.join(self.work, "cut table.exe"),
                               launcher[:TableOffset(launcher) + 20]),
            # A launcher whose table has another row than the build's.
            "RENAMED_ROW": RenamedRow(SETUP_EXE, os.path.join(self.work, "renamed row.exe"),
                                      RELEASES[0], RENAMED),
            "SETUP_ISS": Write(os.path.join(self.work, "own setup \u00fc.iss"),
                               b"[own]\r\nsetup\r\n"),
            "UPDATE_ISS": Write(os.path.join(self.work, "own update.iss"), b"[own]\r\nupdate\r\n"),
            # A row's folder with its own fresh-install response file, a
            # subfolder and names with a blank and a letter outside ASCII.
            "FOLDER": Folder(os.path.join(folders, "own"), {
                "Setup.exe": standin, "setup.iss": b"[own setup]\r\n",
                os.path.join("data", "read me \u00fc.txt"): b"read me\n",
                os.path.join("data", "sub", ".hidden"): b"",
            }),
            # As copied from a disc: upper-case names, read-only.
            "DISC": Folder(os.path.join(folders, "disc"), {
                "SETUP.EXE": standin, "SETUP.ISS": b"[disc setup]\r\n",
                "UPDATE.ISS": b"[disc update]\r\n", os.path.join("DATA", "DATA1.CAB"): b"cab",
            }, 0o555),
            "BARE": Folder(os.path.join(folders, "bare"), {"Setup.exe": standin}),
            "NO_SETUP": Folder(os.path.join(folders, "no setup"), {"setup.iss": b"[own]\r\n"}),
            "LAUNCHER_FOLDER": Folder(os.path.join(folders, "launcher"),
                                      {"Setup.exe": Read(other_product)}),
            "TWO_SETUPS": Folder(os.path.join(folders, "two"),
                                 {"Setup.exe": standin, "SETUP.EXE": standin}),
            "HOLDER": Folder(os.path.join(folders, "holder"), {"Setup.exe": standin}),
            "BROKEN_LINK": Folder(os.path.join(folders, "broken link"), {"Setup.exe": standin}),
        }
        os.symlink(self.programs["MISSING"], os.path.join(self.programs["BROKEN_LINK"], "gone"))
        self.programs["LOOP"] = Folder(os.path.join(folders, "loop"), {"Setup.exe": standin})
        os.makedirs(os.path.join(self.programs["LOOP"], "sub"))
        os.symlink("..", os.path.join(self.programs["LOOP"], "sub", "up"))
        # A DEST inside a row's folder: that folder would be copied into itself.
        self.programs["INSIDE"] = os.path.join(self.programs["HOLDER"], "medium")
        # What the set-up "existing, inputs inside" puts into DEST.
        self.programs.update({
            "LAUNCHER_IN_DEST": os.path.join(self.dest, "Setup.exe"),
            "FOLDER_IN_DEST": os.path.join(self.dest, "Win7", "Install_CD"),
            "ISS_IN_DEST": os.path.join(self.dest, "Win7", "Install_CD", "setup.iss")})

    def Existing(self):
        """A destination that holds a real medium's files."""
        os.makedirs(os.path.join(self.dest, "Win7", "Install_CD"))
        for name in ("autorun.inf", os.path.join("Win7", "Install_CD", "setup.iss")):
            with open(os.path.join(self.dest, name), "w") as f:
                f.write("the real one\n")

    def AssertMedium(self, launcher, rows, sums=True, responses=None):
        """DEST holds exactly the medium: the launcher and each row's program,
        compared byte for byte, the response files (responses maps
        "Win7/setup.iss" to its own file; samples elsewhere) and SHA256SUMS."""
        releases = sorted(rows)
        self.assertEqual(sorted(os.listdir(self.dest)),
                         sorted(["Setup.exe"] + releases + (["SHA256SUMS"] if sums else [])))
        self.assertTrue(filecmp.cmp(os.path.join(self.dest, "Setup.exe"), launcher, False))
        for release in releases:
            folder = os.path.join(self.dest, release, "Install_CD")
            self.assertEqual(sorted(os.listdir(folder)), ["Setup.exe", "setup.iss", "update.iss"])
            self.assertTrue(filecmp.cmp(os.path.join(folder, "Setup.exe"), rows[release], False),
                            release)
            for kind in ("setup", "update"):
                own = (responses or {}).get("%s/%s.iss" % (release, kind))
                self.assertEqual(Read(os.path.join(folder, kind + ".iss")),
                                 Read(own) if own else Sample(kind, release), (release, kind))

    def test_cases(self):
        def Made(rows, header="make_medium.sh: made DEST\n", launcher="LAUNCHER",
                 sums="  SHA256SUMS         the SHA-256 of all %d files\n"
                 % (1 + 3 * len(RELEASES))):
            return header + "  Setup.exe          the launcher, from %s\n" % launcher + "".join(
                "  %-18s Setup.exe from %s; sample setup.iss and update.iss\n"
                % (release + "/Install_CD", rows[release]) for release in sorted(
                    rows, key=lambda r: RELEASES.index(r) if r in RELEASES else 0)) + sums

        def Wrong(message):
            return ("make_medium.sh: " + message + "\nusage: make_medium.sh [--force] "
                    "[--no-sums] [--row RELEASE=PROGRAM|FOLDER]...\n         [--setup-iss "
                    "RELEASE=FILE]... [--update-iss RELEASE=FILE]... DEST LAUNCHER [STANDIN]\n")

        everywhere = {release: "STANDIN" for release in RELEASES}
        mixed = dict(everywhere, **{release: "VIEWER" for release in RELEASES[1:]})
        renamed = dict(everywhere, **{RENAMED: "STANDIN"})
        del renamed[RELEASES[0]]
        broken_copy = 'make_medium.sh: cannot copy "STANDIN": No space left on device\n'
        broken_sums = "make_medium.sh: cannot read back the copy Setup.exe: Input/output error\n"
        not_launcher = ("is not a build of this launcher that make_medium.sh can read (%s); "
                        "are LAUNCHER and STANDIN the wrong way round?\n")
        removed = ", which --force would remove with the rest; make the medium in another folder\n"
        build_of_launcher = "is a build of the launcher, which would start itself over and over\n"
        cases = [
            # (set-up, arguments, shell, exit code, output (standard output when it made the
            #  medium, standard error otherwise), the medium's rows afterwards: None for no
            #  medium, "kept" for the existing files untouched)
            (None, ["DEST", "LAUNCHER", "STANDIN"], "bash", 0, Made(everywhere), everywhere),
            (None, ["DEST", "LAUNCHER", "STANDIN"], "sh", 0, Made(everywhere), everywhere),
            ("empty", ["DEST", "LAUNCHER", "STANDIN"], "sh", 0, Made(everywhere), everywhere),
            (None, ["--row", "Win7=VIEWER", "DEST", "LAUNCHER", "STANDIN"], "sh", 0,
             Made(dict(everywhere, Win7="VIEWER")), dict(everywhere, Win7="VIEWER")),
            (None, ["--row=%s=STANDIN" % RELEASES[0]] + [
                a for r in RELEASES[1:] for a in ("--row", r + "=VIEWER")] + ["DEST", "LAUNCHER"],
             "bash", 0, Made(mixed), mixed),
            ("existing", ["DEST", "LAUNCHER", "STANDIN"], "bash", 3,
             'make_medium.sh: DEST "DEST" already holds files; --force replaces the folder and '
             "everything in it\n", "kept"),
            ("existing", ["--force", "DEST", "LAUNCHER", "STANDIN"], "bash", 0,
             Made(everywhere, "make_medium.sh: made DEST (replacing what was there)\n"),
             everywhere),
            ("file", ["DEST", "LAUNCHER", "STANDIN"], "sh", 3,
             'make_medium.sh: DEST "DEST" exists and is not a folder\n', None),
            ("link", ["--force", "DEST", "LAUNCHER", "STANDIN"], "py", 3,
             'make_medium.sh: DEST "DEST" is a symbolic link; name the folder itself\n', None),
            (None, ["--force", "/", "LAUNCHER", "STANDIN"], "py", 2,
             Wrong('DEST "/" must name a folder of its own'), None),
            # --force replaces what DEST holds, never a file the medium is made from.
            ("existing, inputs inside", ["--force", "DEST", "LAUNCHER_IN_DEST", "STANDIN"], "sh",
             3, 'make_medium.sh: DEST "DEST" holds LAUNCHER "LAUNCHER_IN_DEST"' + removed, "kept"),
            ("existing, inputs inside", ["--force", "--row", "Win7=FOLDER_IN_DEST", "DEST",
                                         "LAUNCHER", "STANDIN"], "py", 3,
             'make_medium.sh: DEST "DEST" holds --row Win7 "FOLDER_IN_DEST"' + removed, "kept"),
            ("existing, inputs inside", ["--force", "--setup-iss", "Win7=ISS_IN_DEST", "DEST",
                                         "LAUNCHER", "STANDIN"], "bash", 3,
             'make_medium.sh: DEST "DEST" holds --setup-iss Win7 "ISS_IN_DEST"' + removed, "kept"),
            (None, ["DEST", "STANDIN", "LAUNCHER"], "sh", 4,
             'make_medium.sh: LAUNCHER "STANDIN" is a console program; the launcher is a '
             "GUI-subsystem i386 image (are LAUNCHER and STANDIN the wrong way round?)\n", None),
            (None, ["DEST", "X64", "STANDIN"], "sh", 4,
             'make_medium.sh: LAUNCHER "X64" is built for machine 0x8664, not i386\n', None),
            (None, ["DEST", "MISSING", "STANDIN"], "sh", 4,
             'make_medium.sh: LAUNCHER "MISSING": no such file\n', None),
            (None, ["DEST", "LAUNCHER", "SCRIPT"], "sh", 4,
             'make_medium.sh: STANDIN "SCRIPT" is not a Windows program (no PE image)\n', None),
            (None, ["--row", "Win8=DLL", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --row Win8 program "DLL" is a DLL, not a program\n', None),
            (None, ["DEST", "LAUNCHER", "LAUNCHER"], "sh", 4,
             'make_medium.sh: STANDIN "LAUNCHER" is the launcher itself, which would start itself '
             "over and over\n", None),
            (None, ["DEST", "LAUNCHER"], "sh", 2,
             Wrong("no setup program for the row %s: give STANDIN or --row %s=PROGRAM"
                   % (RELEASES[0], RELEASES[0])), None),
            (None, ["--row", "Vista=VIEWER", "DEST", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong("--row Vista: no such row; the rows of LAUNCHER are " + ROW_NAMES), None),
            (None, ["--row", "Win 7=VIEWER", "DEST", "LAUNCHER", "STANDIN"], "bash", 2,
             Wrong("--row Win 7: no such row; the rows of LAUNCHER are " + ROW_NAMES), None),
            # The rows are the launcher's own: those of its table, not the build's.
            (None, ["DEST", "RENAMED_ROW", "STANDIN"], "sh", 0,
             Made(renamed, launcher="RENAMED_ROW"), dict(renamed, launcher="RENAMED_ROW")),
            (None, ["--row", RELEASES[0] + "=VIEWER", "DEST", "RENAMED_ROW", "STANDIN"], "sh", 2,
             Wrong("--row %s: no such row; the rows of LAUNCHER are %s"
                   % (RELEASES[0], RowNames(RENAMED_RELEASES))),
             None),
            (None, ["--row", "Win7=VIEWER", "--row", "Win7=STANDIN", "DEST", "LAUNCHER"], "sh", 2,
             Wrong("--row Win7 is given twice"), None),
            # A copy that fails half-way: no medium, and an existing one stays as it was.
            ("failing cp", ["DEST", "LAUNCHER", "STANDIN"], "py", 1, broken_copy, None),
            ("existing, failing cp", ["--force", "DEST", "LAUNCHER", "STANDIN"], "py", 1,
             broken_copy, "kept"),
            # Copies that cannot be read back for their checksums: the same.
            ("failing sha256sum", ["DEST", "LAUNCHER", "STANDIN"], "py", 1, broken_sums, None),
            ("existing, failing sha256sum", ["--force", "DEST", "LAUNCHER", "STANDIN"], "py", 1,
             broken_sums, "kept"),
            # A copy that is not what was checked: refused as a pinned launcher's is.
            ("changing cp", ["DEST", "LAUNCHER", "STANDIN"], "py", 1,
             'make_medium.sh: the copy Win7/Install_CD/Setup.exe no longer matches "STANDIN" as '
             "it was checked: was it changed while the medium was made?\n", None),
            (None, ["--no-sums", "DEST", "LAUNCHER", "STANDIN"], "sh", 0,
             Made(everywhere, sums=""), everywhere),
            # Any build of the launcher is one, whatever its bytes: as LAUNCHER
            # it is taken, in a row it is refused.
            (None, ["DEST", "SIGNED", "STANDIN"], "py", 0, Made(everywhere, launcher="SIGNED"),
             dict(everywhere, launcher="SIGNED")),
            (None, ["DEST", "OTHER_PRODUCT", "STANDIN"], "sh", 0,
             Made(everywhere, launcher="OTHER_PRODUCT"),
             dict(everywhere, launcher="OTHER_PRODUCT")),
            (None, ["--row", "Win7=OTHER_PRODUCT", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --row Win7 program "OTHER_PRODUCT" ' + build_of_launcher, None),
            (None, ["DEST", "LAUNCHER", "SIGNED"], "bash", 4,
             'make_medium.sh: STANDIN "SIGNED" ' + build_of_launcher, None),
            (None, ["DEST", "SIGNED", "LAUNCHER"], "sh", 4,
             'make_medium.sh: STANDIN "LAUNCHER" ' + build_of_launcher, None),
            # The two given the wrong way round, with a GUI-subsystem i386 program.
            (None, ["DEST", "EMPTY_EXIT", "LAUNCHER"], "sh", 4,
             'make_medium.sh: LAUNCHER "EMPTY_EXIT" '
             + not_launcher % TableError(self.programs["EMPTY_EXIT"]), None),
            # A launcher whose medium table is cut short.
            (None, ["DEST", "CUT_TABLE", "STANDIN"], "py", 4,
             'make_medium.sh: LAUNCHER "CUT_TABLE" '
             + not_launcher % TableError(self.programs["CUT_TABLE"]), None),
            (None, ["--row", "Win8=EMPTY_EXIT", "DEST", "VIEWER", "STANDIN"], "bash", 4,
             'make_medium.sh: LAUNCHER "VIEWER" is a console program; the launcher is a '
             "GUI-subsystem i386 image (are LAUNCHER and STANDIN the wrong way round?)\n", None),
            # Rows' folders that cannot be a row.
            (None, ["--row", "Win7=NO_SETUP", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --row Win7 folder "NO_SETUP" holds no Setup.exe\n', None),
            (None, ["--row", "XP=LAUNCHER_FOLDER", "DEST", "LAUNCHER", "STANDIN"], "bash", 4,
             'make_medium.sh: --row XP program "LAUNCHER_FOLDER/Setup.exe" ' + build_of_launcher,
             None),
            (None, ["--row", "Win8=TWO_SETUPS", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --row Win8 folder "TWO_SETUPS" holds both "SETUP.EXE" and '
             '"Setup.exe", which are one name on Windows\n', None),
            (None, ["--row", "WinBlue=BROKEN_LINK", "DEST", "LAUNCHER", "STANDIN"], "bash", 4,
             'make_medium.sh: --row WinBlue folder "BROKEN_LINK" holds "BROKEN_LINK/gone", which '
             "is neither a file nor a folder\n", None),
            (None, ["--row", "Win7=LOOP", "DEST", "LAUNCHER", "STANDIN"], "py", 4,
             'make_medium.sh: --row Win7 folder "LOOP" holds "LOOP/sub/up", a link to a folder '
             "that holds it, which would be copied without end\n", None),
            (None, ["--row", "Win7=HOLDER", "INSIDE", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong('--row Win7 folder "HOLDER" holds DEST, and would be copied into itself'), None),
            (None, ["DEST", "LAUNCHER", "FOLDER"], "sh", 4,
             'make_medium.sh: STANDIN "FOLDER" is a folder, not a program\n', None),
            # Response files.
            (None, ["--setup-iss", "Win7=SETUP_ISS", "--row", "Win7=FOLDER", "DEST", "LAUNCHER",
                    "STANDIN"], "sh", 2,
             Wrong('--setup-iss Win7: the row Win7 is the folder "FOLDER"; put its setup.iss in '
                   "the folder"), None),
            (None, ["--update-iss=Win8=UPDATE_ISS", "--update-iss", "Win8=SETUP_ISS", "DEST",
                    "LAUNCHER", "STANDIN"], "bash", 2, Wrong("--update-iss Win8 is given twice"),
             None),
            (None, ["--setup-iss", "Vista=SETUP_ISS", "DEST", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong("--setup-iss Vista: no such row; the rows of LAUNCHER are " + ROW_NAMES),
             None),
            (None, ["--setup-iss", "Win7", "DEST", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong('--setup-iss "Win7": give it as RELEASE=FILE, e.g. --setup-iss Win7=setup.iss'),
             None),
            (None, ["DEST", "LAUNCHER", "STANDIN", "--update-iss"], "sh", 2,
             Wrong("--update-iss needs RELEASE=FILE"), None),
            (None, ["--setup-iss", "XP=MISSING", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --setup-iss XP "MISSING": no such file\n', None),
            (None, ["--update-iss", "WinBlue=FOLDER", "DEST", "LAUNCHER", "STANDIN"], "bash", 4,
             'make_medium.sh: --update-iss WinBlue "FOLDER" is a folder, not a response file\n',
             None),
            (None, ["--setup-iss", "Win7=STANDIN", "DEST", "LAUNCHER", "STANDIN"], "sh", 4,
             'make_medium.sh: --setup-iss Win7 "STANDIN" is a Windows program, not a response '
             "file\n", None),
            (None, ["--sums", "DEST", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong("unknown option --sums"), None),
            (None, ["--row", "Win7=VIEWER", "DEST", "LAUNCHER", "STANDIN", "extra"], "py", 2,
             Wrong('too many arguments: "extra"'), None),
        ]
        for setup, arguments, shell, code, expected, rows in cases:
            with self.subTest(setup=setup, arguments=arguments, shell=shell):
                shutil.rmtree(self.parent, ignore_errors=True)
                if setup and setup.startswith("existing"):
                    self.Existing()
                    if setup == "existing, inputs inside":
                        shutil.copy(SETUP_EXE, self.programs["LAUNCHER_IN_DEST"])
                        shutil.copy(STANDIN, os.path.join(self.programs["FOLDER_IN_DEST"],
                                                          "Setup.exe"))
                elif setup == "link":
                    os.makedirs(self.parent)
                    os.symlink(self.work, self.dest)
                elif setup == "empty":
                    os.makedirs(self.dest)
                elif setup == "file":
                    os.makedirs(self.parent)
                    open(self.dest, "w").close()
                fault = {"failing cp": "full", "failing sha256sum": "unreadable",
                         "changing cp": "changing"}.get(
                    setup.replace("existing, ", "") if setup else None)
                done = self.Run(arguments, shell, fault)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(self.Output(done.stdout if code == 0 else done.stderr), expected)
                if rows == "kept":
                    inside = ["Setup.exe"] if setup == "existing, inputs inside" else []
                    self.assertEqual(sorted(os.listdir(self.dest)),
                                     inside + ["Win7", "autorun.inf"])
                    with open(os.path.join(self.dest, "Win7", "Install_CD", "setup.iss")) as f:
                        self.assertEqual(f.read(), "the real one\n")
                elif rows is not None:
                    self.AssertMedium(self.programs[rows.get("launcher", "LAUNCHER")],
                                      {r: self.programs[p] for r, p in rows.items()
                                       if r != "launcher"},
                                      "--no-sums" not in arguments)
                elif setup not in ("file", "link"):
                    self.assertFalse(os.path.lexists(self.dest))
                # Nothing half-made beside DEST.
                leftovers = [n for n in os.listdir(self.parent) if n != "medium"] \
                    if os.path.isdir(self.parent) else []
                self.assertEqual(leftovers, [])
                # Nothing made in a row's folder.
                self.assertEqual(os.listdir(self.programs["HOLDER"]), ["Setup.exe"])

    def test_row_folders(self):
        # (rows' folders, shell, the row's output, the files of its Install_CD, and the
        #  response files that are samples)
        cases = [
            ({"Win7": "FOLDER"}, "sh", "the folder FOLDER, copied whole; sample update.iss",
             ["Setup.exe", "data/read me \u00fc.txt", "data/sub/.hidden", "setup.iss",
              "update.iss"], ["update"]),
            ({"WinBlue": "BARE"}, "sh", "the folder BARE, copied whole; sample setup.iss and "
             "update.iss", ["Setup.exe", "setup.iss", "update.iss"], ["setup", "update"]),
            ({"XP": "DISC"}, "bash", "the folder DISC, copied whole",
             ["DATA/DATA1.CAB", "SETUP.EXE", "SETUP.ISS", "UPDATE.ISS"], []),
        ]
        for folders, shell, said, files, samples in cases:
            with self.subTest(folders=folders, shell=shell):
                shutil.rmtree(self.parent, ignore_errors=True)
                arguments = [a for r, f in folders.items() for a in ("--row", r + "=" + f)]
                done = self.Run(arguments + ["DEST", "LAUNCHER", "STANDIN"], shell)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                (release, folder), = folders.items()
                self.assertIn("  %-18s %s\n" % (release + "/Install_CD", said),
                              self.Output(done.stdout))
                copy = os.path.join(self.dest, release, "Install_CD")
                self.assertEqual(Files(copy), sorted(files))
                source = self.programs[folder]
                for name in Files(source):
                    self.assertEqual(Read(os.path.join(copy, name)),
                                     Read(os.path.join(source, name)), name)
                for kind in samples:
                    self.assertEqual(Read(os.path.join(copy, kind + ".iss")),
                                     Sample(kind, release))
                # Writable, even when it came from a read-only disc.
                for root, _, names in os.walk(copy):
                    for name in [root] + [os.path.join(root, n) for n in names]:
                        self.assertTrue(os.stat(name).st_mode & 0o200, name)
                # The other rows as ever.
                self.assertEqual(Files(os.path.join(self.dest, "Win8", "Install_CD")),
                                 ["Setup.exe", "setup.iss", "update.iss"])
        # The medium made from a read-only folder, last, can be replaced.
        done = self.Run(["--force", "DEST", "LAUNCHER", "STANDIN"])
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.AssertMedium(SETUP_EXE, {release: STANDIN for release in RELEASES})

    def test_response_files(self):
        done = self.Run(["--setup-iss", "Win7=SETUP_ISS", "--update-iss=Win7=UPDATE_ISS",
                         "--update-iss", "Win8=UPDATE_ISS", "--row", "XP=VIEWER",
                         "--setup-iss", "XP=SETUP_ISS", "DEST", "LAUNCHER", "STANDIN"], "sh")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        said = {
            "XP": "Setup.exe from VIEWER; setup.iss from SETUP_ISS; sample update.iss",
            "Win7": "Setup.exe from STANDIN; setup.iss from SETUP_ISS; update.iss from UPDATE_ISS",
            "Win8": "Setup.exe from STANDIN; sample setup.iss; update.iss from UPDATE_ISS",
        }
        self.assertEqual(self.Output(done.stdout), "make_medium.sh: made DEST\n"
                         "  Setup.exe          the launcher, from LAUNCHER\n" + "".join(
                             "  %-18s %s\n" % (release + "/Install_CD", said.get(
                                 release, "Setup.exe from STANDIN; sample setup.iss and "
                                 "update.iss")) for release in RELEASES) +
                         "  SHA256SUMS         the SHA-256 of all %d files\n"
                         % (1 + 3 * len(RELEASES)))
        self.AssertMedium(SETUP_EXE, dict({release: STANDIN for release in RELEASES}, XP=VIEWER),
                          responses={"XP/setup.iss": self.programs["SETUP_ISS"],
                                     "Win7/setup.iss": self.programs["SETUP_ISS"],
                                     "Win7/update.iss": self.programs["UPDATE_ISS"],
                                     "Win8/update.iss": self.programs["UPDATE_ISS"]})

    def test_sums(self):
        def Check():
            return subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dest,
                                  capture_output=True, text=True, timeout=60)

        win7 = ["Win7/Install_CD/" + name for name in (
            "Setup.exe", "data/read me \u00fc.txt", "data/sub/.hidden", "setup.iss",
            "update.iss")]
        for shell in ("sh", "bash"):
            with self.subTest(shell=shell):
                shutil.rmtree(self.parent, ignore_errors=True)
                done = self.Run(["--row", "Win7=FOLDER", "DEST", "LAUNCHER", "STANDIN"], shell)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn("  SHA256SUMS         the SHA-256 of all %d files\n"
                              % (3 + 3 * len(RELEASES)), done.stdout)
                with open(os.path.join(self.dest, "SHA256SUMS"), encoding="utf-8") as f:
                    lines = f.read().splitlines()
                # Relative paths, byte order, SHA256SUMS itself not among them.
                self.assertEqual([line[66:] for line in lines], sorted(
                    [n for n in MEDIUM_FILES if not n.startswith("Win7/")] + win7))
                self.assertTrue(all(re.fullmatch(r"[0-9a-f]{64}  .+", line) for line in lines))
                checked = Check()
                self.assertEqual((checked.returncode, checked.stderr), (0, ""))
                self.assertIn("Win7/Install_CD/data/read me \u00fc.txt: OK\n", checked.stdout)
                # One byte changed in a file is caught.
                name = os.path.join(self.dest, "Win7", "Install_CD", "data", "read me \u00fc.txt")
                Write(name, b"read me!")
                checked = Check()
                self.assertEqual(checked.returncode, 1)
                self.assertIn("Win7/Install_CD/data/read me \u00fc.txt: FAILED\n", checked.stdout)
                self.assertEqual(checked.stdout.count("FAILED"), 1)

    def test_list_rows(self):
        cases = [
            # (arguments, exit code, standard output, standard error)
            # The table's order, not the bytes' (XP before WinBlue).
            (["--list-rows", "LAUNCHER"], 0, "Win7\nWin8\nXP\nWinBlue\n", ""),
            # A signed copy, with no build folder beside it, has the same rows.
            (["--list-rows", "SIGNED"], 0, "".join(r + "\n" for r in RELEASES), ""),
            (["--list-rows", "RENAMED_ROW"], 0, "".join(r + "\n" for r in RENAMED_RELEASES), ""),
            (["--list-rows", "EMPTY_EXIT"], 4, "",
             'make_medium.sh: LAUNCHER "EMPTY_EXIT" is not a build of this launcher that '
             "make_medium.sh can read (%s); are LAUNCHER and STANDIN the wrong way round?\n"
             % TableError(self.programs["EMPTY_EXIT"])),
            (["--list-rows", "CUT_TABLE"], 4, "",
             'make_medium.sh: LAUNCHER "CUT_TABLE" is not a build of this launcher that '
             "make_medium.sh can read (%s); are LAUNCHER and STANDIN the wrong way round?\n"
             % TableError(self.programs["CUT_TABLE"])),
            (["--list-rows"], 2, "",
             "make_medium.sh: --list-rows takes LAUNCHER and nothing else\n"),
            (["--list-rows", "LAUNCHER", "DEST"], 2, "",
             "make_medium.sh: --list-rows takes LAUNCHER and nothing else\n"),
            (["--list-rows", "--force", "LAUNCHER"], 2, "",
             "make_medium.sh: --list-rows takes LAUNCHER and nothing else\n"),
        ]
        for arguments, code, stdout, stderr in cases:
            for shell in ("sh", "bash", "py"):
                with self.subTest(arguments=arguments, shell=shell):
                    done = self.Run(arguments, shell)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertEqual(self.Output(done.stdout), stdout)
                    self.assertEqual(self.Output(done.stderr).split("usage:")[0], stderr)
                    self.assertFalse(os.path.exists(self.parent))

    def test_help(self):
        for shell in ("sh", "bash", "py"):
            done = self.Run(["--help"], shell)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertTrue(done.stdout.startswith("usage: make_medium.sh [--force] "), done.stdout)


class PinnedMedium(MediumRun):
    """make_medium.sh with a pinned launcher: a medium is made only when the
    launcher will start it, and an unpinned launcher is not held to pins."""

    @classmethod
    def setUpClass(cls):
        RequireTools()

    def setUp(self):
        if not os.path.isfile(PINNED_EXE):
            self.skipTest("no pinned image to pin anew: SETUP_PINNED_EXE names none")
        self.work = tempfile.mkdtemp(prefix="pinned-medium-", dir=WINDOWS_BUILD)
        self.addCleanup(shutil.rmtree, self.work)
        self.parent = os.path.join(self.work, MEDIUM_FOLDER)
        self.dest = os.path.join(self.parent, "medium")
        standin, viewer = Read(STANDIN), Read(VIEWER)
        own_setup, own_update = b"[own]\r\nsetup\r\n", b"[own]\r\nupdate\r\n"
        # Win7 pins its own response files, XP no update.iss, WinBlue the
        # samples (a medium pinned as make_medium.sh laid it out); Win8 none.
        rows = [("Win7", standin, own_setup, own_update), ("Win8", None, None, None),
                ("XP", viewer, own_setup, None),
                ("WinBlue", standin, Sample("setup", "WinBlue"), Sample("update", "WinBlue"))]
        work = self.work
        pinned = Pinned(os.path.join(work, "pinned.exe"), rows)
        self.programs = {
            "LAUNCHER": SETUP_EXE,
            "PINNED": pinned,
            "STANDIN": STANDIN,
            "VIEWER": VIEWER,
            "SETUP_ISS": Write(os.path.join(work, "own setup \u00fc.iss"), own_setup),
            "UPDATE_ISS": Write(os.path.join(work, "own update.iss"), own_update),
            # One byte changed in the middle of the program, at the end of a
            # response file.
            "CHANGED_STANDIN": Write(os.path.join(work, "changed.exe"),
                                     OneByteChanged(standin, len(standin) // 2)),
            "CHANGED_SETUP_ISS": Write(os.path.join(work, "changed setup.iss"),
                                       OneByteChanged(own_setup, len(own_setup) - 1)),
            "CHANGED_UPDATE_ISS": Write(os.path.join(work, "changed update.iss"),
                                        OneByteChanged(own_update, len(own_update) - 1)),
            # Rows' folders as copied from a disc, upper-case names included.
            "FOLDER": Folder(os.path.join(work, "folders", "win7"), {
                "SETUP.EXE": standin, "setup.iss": own_setup, "UPDATE.ISS": own_update,
                os.path.join("DATA", "DATA1.CAB"): b"cab"}),
            "CHANGED_FOLDER": Folder(os.path.join(work, "folders", "changed"), {
                "Setup.exe": standin, "setup.iss": own_setup,
                "update.iss": OneByteChanged(own_update, 0)}),
            "BARE_FOLDER": Folder(os.path.join(work, "folders", "bare"), {"Setup.exe": standin}),
            "XP_FOLDER": Folder(os.path.join(work, "folders", "xp"), {
                "Setup.exe": viewer, "setup.iss": own_setup, "update.iss": own_update}),
            # Tables this make_medium.sh cannot read.
            "LAYOUT_2": TablePatched(pinned, os.path.join(work, "layout 2.exe"),
                                     lambda data, at: data.__setitem__(at + 12, 2)),
            "TWO_TABLES": TablePatched(pinned, os.path.join(work, "two tables.exe"),
                                       lambda data, at: data.extend(data[at:at + 64])),
            "CUT_SHORT": TablePatched(pinned, os.path.join(work, "cut short.exe"),
                                      lambda data, at: data.__setitem__(at + 15, 6)),
            "TWO_ROWS": TablePatched(pinned, os.path.join(work, "two rows.exe"),
                                     lambda data, at: data.__setitem__(
                                         slice(at + WIN8_FOLDER, at + WIN8_FOLDER + 4), b"Win7")),
            "UNKNOWN_PINS": TablePatched(pinned, os.path.join(work, "unknown pins.exe"),
                                         lambda data, at: data.__setitem__(
                                             at + 16 + data[at + 15] + 3 * SLOT, 9)),
        }

    def test_cases(self):
        pinned_made = ("make_medium.sh: made DEST\n"
                       "  Setup.exe          the pinned launcher, from PINNED\n"
                       "  Win7/Install_CD    %s\n"
                       "  Win8/Install_CD    none: LAUNCHER pins no setup program of this row\n"
                       "  XP/Install_CD      Setup.exe from VIEWER; setup.iss from SETUP_ISS; "
                       "no update.iss (not pinned)\n"
                       "  WinBlue/Install_CD Setup.exe from STANDIN; sample setup.iss and "
                       "update.iss\n"
                       "  SHA256SUMS         the SHA-256 of all %d files\n")
        own_win7 = "Setup.exe from STANDIN; setup.iss from SETUP_ISS; update.iss from UPDATE_ISS"
        winblue_xp = {
            "WinBlue/Install_CD/Setup.exe": "STANDIN",
            "WinBlue/Install_CD/setup.iss": Sample("setup", "WinBlue"),
            "WinBlue/Install_CD/update.iss": Sample("update", "WinBlue"),
            "XP/Install_CD/Setup.exe": "VIEWER", "XP/Install_CD/setup.iss": "SETUP_ISS"}
        own_files = dict(winblue_xp, **{
            "Setup.exe": "PINNED", "Win7/Install_CD/Setup.exe": "STANDIN",
            "Win7/Install_CD/setup.iss": "SETUP_ISS", "Win7/Install_CD/update.iss": "UPDATE_ISS"})
        folder_files = dict(winblue_xp, **{
            "Setup.exe": "PINNED", "Win7/Install_CD/SETUP.EXE": "STANDIN",
            "Win7/Install_CD/setup.iss": "SETUP_ISS", "Win7/Install_CD/UPDATE.ISS": "UPDATE_ISS",
            "Win7/Install_CD/DATA/DATA1.CAB": b"cab"})
        xp = ["--row", "XP=VIEWER", "--setup-iss", "XP=SETUP_ISS"]
        win7 = ["--setup-iss", "Win7=SETUP_ISS", "--update-iss", "Win7=UPDATE_ISS"]
        pinned = ["DEST", "PINNED", "STANDIN"]
        matches = " does not match the SHA-256 that LAUNCHER pins for "

        def Unreadable(name):
            return ('LAUNCHER "%s" is not a build of this launcher that make_medium.sh can read '
                    "(%s); are LAUNCHER and STANDIN the wrong way round?\n"
                    % (name, TableError(self.programs[name])))
        cases = [
            # (fault, arguments, shell, exit code, output (standard output when it made the
            #  medium, standard error otherwise), the medium's files by what they hold (a
            #  program's name or bytes; SHA256SUMS apart) or None for no medium)
            (None, xp + win7 + pinned, "sh", 0, pinned_made % (own_win7, 9), own_files),
            (None, xp + win7 + pinned, "py", 0, pinned_made % (own_win7, 9), own_files),
            (None, win7 + xp + ["--no-sums"] + pinned, "bash", 0,
             pinned_made.replace("  SHA256SUMS         the SHA-256 of all %d files\n", "")
             % own_win7, own_files),
            (None, xp + ["--row", "Win7=FOLDER"] + pinned, "sh", 0,
             pinned_made % ("the folder FOLDER, copied whole", 10), folder_files),
            # One byte changed in a program or a response file.
            (None, xp + win7 + ["--row", "Win7=CHANGED_STANDIN"] + pinned, "sh", 4,
             '--row Win7 program "CHANGED_STANDIN"' + matches + "Win7/Install_CD/Setup.exe\n",
             None),
            (None, xp + win7 + ["DEST", "PINNED", "CHANGED_STANDIN"], "bash", 4,
             'STANDIN "CHANGED_STANDIN"' + matches + "Win7/Install_CD/Setup.exe\n", None),
            (None, xp + win7 + ["--no-sums", "--row", "Win7=CHANGED_STANDIN"] + pinned, "sh", 4,
             '--row Win7 program "CHANGED_STANDIN"' + matches + "Win7/Install_CD/Setup.exe\n",
             None),
            (None, ["--row", "XP=VIEWER", "--setup-iss", "XP=CHANGED_SETUP_ISS"] + win7 + pinned,
             "sh", 4,
             '--setup-iss XP "CHANGED_SETUP_ISS"' + matches + "XP/Install_CD/setup.iss\n", None),
            (None, xp + ["--setup-iss", "Win7=SETUP_ISS", "--update-iss",
                         "Win7=CHANGED_UPDATE_ISS"] + pinned, "bash", 4,
             '--update-iss Win7 "CHANGED_UPDATE_ISS"' + matches + "Win7/Install_CD/update.iss\n",
             None),
            (None, xp + ["--row", "Win7=CHANGED_FOLDER"] + pinned, "sh", 4,
             '--row Win7 response file "CHANGED_FOLDER/update.iss"' + matches +
             "Win7/Install_CD/update.iss\n", None),
            # A sample where the row pins its own response file.
            (None, xp + ["--update-iss", "Win7=UPDATE_ISS"] + pinned, "sh", 4,
             "the sample setup.iss of the row Win7" + matches + "Win7/Install_CD/setup.iss; "
             "give the pinned one with --setup-iss Win7=FILE\n", None),
            (None, ["--row", "XP=VIEWER"] + win7 + pinned, "bash", 4,
             "the sample setup.iss of the row XP" + matches + "XP/Install_CD/setup.iss; "
             "give the pinned one with --setup-iss XP=FILE\n", None),
            (None, xp + ["--row", "Win7=BARE_FOLDER"] + pinned, "sh", 4,
             "the sample setup.iss of the row Win7" + matches + "Win7/Install_CD/setup.iss; "
             'put the pinned one in the folder "BARE_FOLDER"\n', None),
            # What the launcher pins nothing for.
            (None, xp + win7 + ["--row", "Win8=STANDIN"] + pinned, "sh", 4,
             '--row Win8 "STANDIN": LAUNCHER pins no setup program for the row Win8, so it '
             "starts nothing there; leave the row out\n", None),
            (None, xp + win7 + ["--setup-iss", "Win8=SETUP_ISS"] + pinned, "bash", 4,
             '--setup-iss Win8 "SETUP_ISS": LAUNCHER pins no setup program for the row Win8, so '
             "it starts nothing there; leave the row out\n", None),
            (None, xp + win7 + ["--update-iss", "XP=UPDATE_ISS"] + pinned, "sh", 4,
             '--update-iss XP "UPDATE_ISS": LAUNCHER pins no update.iss for the row XP and '
             "would refuse it; leave it out\n", None),
            (None, ["--row", "XP=XP_FOLDER"] + win7 + pinned, "sh", 4,
             '--row XP response file "XP_FOLDER/update.iss": LAUNCHER pins no update.iss for '
             "the row XP and would refuse it; leave it out\n", None),
            # A pinned row the medium would lack.
            (None, xp + win7 + ["--row", "Win7=STANDIN", "DEST", "PINNED"], "sh", 4,
             "LAUNCHER pins the setup program of the row WinBlue, which the medium would lack: "
             "give --row WinBlue=PROGRAM, the pinned one, or STANDIN\n", None),
            # Pin tables that cannot be read: refused with the reason the
            # table's reader gives.
            (None, xp + win7 + ["DEST", "LAYOUT_2", "STANDIN"], "sh", 4, Unreadable("LAYOUT_2"),
             None),
            (None, xp + win7 + ["DEST", "TWO_TABLES", "STANDIN"], "bash", 4,
             Unreadable("TWO_TABLES"), None),
            (None, xp + win7 + ["DEST", "CUT_SHORT", "STANDIN"], "sh", 4, Unreadable("CUT_SHORT"),
             None),
            (None, xp + win7 + ["DEST", "TWO_ROWS", "STANDIN"], "py", 4, Unreadable("TWO_ROWS"),
             None),
            (None, xp + win7 + ["DEST", "UNKNOWN_PINS", "STANDIN"], "sh", 4,
             Unreadable("UNKNOWN_PINS"), None),
            # The program changed after the check, while it was copied.
            ("changing", xp + win7 + pinned, "py", 1,
             "the copy of Win7/Install_CD/Setup.exe no longer matches the SHA-256 that LAUNCHER "
             "pins for it: was it changed while the medium was made?\n", None),
            # The launcher without pins takes what it is given, as ever.
            (None, ["--row", "Win7=CHANGED_STANDIN", "--update-iss", "XP=UPDATE_ISS", "DEST",
                    "LAUNCHER", "STANDIN"], "sh", 0,
             "make_medium.sh: made DEST\n"
             "  Setup.exe          the launcher, from LAUNCHER\n"
             "  Win7/Install_CD    Setup.exe from CHANGED_STANDIN; sample setup.iss and "
             "update.iss\n"
             "  Win8/Install_CD    Setup.exe from STANDIN; sample setup.iss and update.iss\n"
             "  XP/Install_CD      Setup.exe from STANDIN; sample setup.iss; update.iss from "
             "UPDATE_ISS\n"
             "  WinBlue/Install_CD Setup.exe from STANDIN; sample setup.iss and update.iss\n"
             "  SHA256SUMS         the SHA-256 of all 13 files\n", None),
        ]
        for fault, arguments, shell, code, expected, files in cases:
            with self.subTest(arguments=arguments, shell=shell, fault=fault):
                shutil.rmtree(self.parent, ignore_errors=True)
                done = self.Run(arguments, shell, fault)
                self.assertEqual(done.returncode, code, done.stderr)
                if code == 0:
                    self.assertEqual((self.Output(done.stdout), done.stderr), (expected, ""))
                else:
                    self.assertEqual(self.Output(done.stderr), "make_medium.sh: " + expected)
                if files is not None:
                    made = [n for n in Files(self.dest) if n != "SHA256SUMS"]
                    self.assertEqual(made, sorted(files))
                    for name, held in files.items():
                        data = Read(self.programs[held]) if isinstance(held, str) else held
                        self.assertEqual(Read(os.path.join(self.dest, name)), data, name)
                elif code != 0:
                    # Nothing made, nothing half-made beside DEST.
                    self.assertEqual(os.listdir(self.parent) if os.path.isdir(self.parent)
                                     else [], [])

    def test_real_pinned_image(self):
        # A pinned image the build made, and the medium it was pinned from.
        launcher = os.environ.get("SETUP_PINNED_EXE", "")
        medium = os.environ.get("SETUP_PINNED_MEDIUM", "")
        if not os.path.isfile(launcher) or not os.path.isdir(medium):
            self.skipTest("no pinned image: SETUP_PINNED_EXE and SETUP_PINNED_MEDIUM name none")
        rows = [r for r in RELEASES
                if os.path.isfile(os.path.join(medium, r, "Install_CD", "Setup.exe"))]
        self.assertTrue(rows, "the pinned medium %s has no row" % medium)
        copy = os.path.join(self.work, "copy")
        for release in rows:
            shutil.copytree(os.path.join(medium, release), os.path.join(copy, release))
        self.programs.update(REAL=launcher, MEDIUM=copy)
        arguments = [a for r in rows for a in ("--row", "%s=%s/%s/Install_CD" % (r, copy, r))]
        done = self.Run(arguments + ["DEST", "REAL"], "sh")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        said = self.Output(done.stdout)
        self.assertIn("  Setup.exe          the pinned launcher, from REAL\n", said)
        for release in RELEASES:
            self.assertEqual(os.path.isdir(os.path.join(self.dest, release)), release in rows)
            if release not in rows:
                self.assertIn("  %-18s none: LAUNCHER pins no setup program of this row\n"
                              % (release + "/Install_CD"), said)
        # One byte changed in the first row's program, then in a response file.
        release = rows[0]
        for name in ["Setup.exe"] + [n for n in ("setup.iss", "update.iss") if os.path.isfile(
                os.path.join(copy, release, "Install_CD", n))]:
            with self.subTest(name=name):
                shutil.rmtree(self.parent, ignore_errors=True)
                changed = os.path.join(copy, release, "Install_CD", name)
                original = Read(changed)
                Write(changed, OneByteChanged(original, len(original) // 2))
                done = self.Run(arguments + ["DEST", "REAL"], "sh")
                Write(changed, original)
                what = "program" if name == "Setup.exe" else "response file"
                self.assertEqual((done.returncode, self.Output(done.stderr)), (
                    4, 'make_medium.sh: --row %s %s "MEDIUM/%s/Install_CD/%s" does not match the '
                    "SHA-256 that LAUNCHER pins for %s/Install_CD/%s\n"
                    % (release, what, release, name, release, name)))
                self.assertFalse(os.path.exists(self.dest))


class EveryTree(MediumRun):
    """Each Windows tree's build of the launcher, as make_medium.sh's
    LAUNCHER: its rows are read from its medium table and a medium is made
    for it. The other groups run on this tree's images alone (the pinned
    ones on the release tree's pinned image)."""

    @classmethod
    def setUpClass(cls):
        RequireTools()
        for image in OTHER_IMAGES:
            if not os.path.isfile(image):
                tree = os.path.basename(os.path.dirname(image))
                raise AssertionError(
                    "%s is missing: these tests take every Windows tree's image (the "
                    "tree's SETUP_OTHER_IMAGES); build it: cmake --preset %s && "
                    "cmake --build --preset %s" % (image, tree, tree))

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="every-tree-", dir=WINDOWS_BUILD)
        self.addCleanup(shutil.rmtree, self.work)
        self.parent = os.path.join(self.work, MEDIUM_FOLDER)
        self.dest = os.path.join(self.parent, "medium")
        self.programs = {"STANDIN": STANDIN}

    def test_each_trees_launcher(self):
        for image in [SETUP_EXE] + OTHER_IMAGES:
            with self.subTest(image=image):
                self.programs["LAUNCHER"] = image
                done = self.Run(["--list-rows", "LAUNCHER"], "sh")
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, "".join(r + "\n" for r in RELEASES), ""))
                shutil.rmtree(self.parent, ignore_errors=True)
                done = self.Run(["DEST", "LAUNCHER", "STANDIN"], "sh")
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(Files(self.dest), sorted(MEDIUM_FILES + ["SHA256SUMS"]))
                self.assertTrue(filecmp.cmp(os.path.join(self.dest, "Setup.exe"), image, False))
                for release in RELEASES:
                    folder = os.path.join(self.dest, release, "Install_CD")
                    self.assertTrue(filecmp.cmp(os.path.join(folder, "Setup.exe"), STANDIN,
                                                False), release)
                    for kind in ("setup", "update"):
                        self.assertEqual(Read(os.path.join(folder, kind + ".iss")),
                                         Sample(kind, release), (release, kind))


if __name__ == "__main__":
    unittest.main()
