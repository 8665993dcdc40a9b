"""tools/make_medium.sh on this machine, without Wine: what it makes from
which programs, what it refuses, and that a failure leaves nothing behind."""
import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from wine_harness import MAKE_MEDIUM, MEDIUM_FOLDER, SETUP_EXE, TOOLS, WINDOWS_BUILD

STANDIN = os.path.join(TOOLS, "StandIn.exe")
VIEWER = os.path.join(TOOLS, "TraceViewer.exe")
RELEASES = ["XP", "Win7", "Win8", "WinBlue"]

# A cp that fails for the Win8 row: a copy that breaks half-way.
FAILING_CP = """#!/bin/sh
case $3 in */Win8/*) echo "cp: No space left on device" >&2; exit 1 ;; esac
exec /bin/cp "$@"
"""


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


class MakeMedium(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="make-medium-", dir=WINDOWS_BUILD)
        self.addCleanup(shutil.rmtree, self.work)
        # A folder with a blank and a letter outside ASCII, as on every medium.
        self.parent = os.path.join(self.work, MEDIUM_FOLDER)
        self.dest = os.path.join(self.parent, "medium")
        bin_folder = os.path.join(self.work, "bin")
        os.makedirs(bin_folder)
        with open(os.path.join(bin_folder, "cp"), "w") as f:
            f.write(FAILING_CP)
        os.chmod(os.path.join(bin_folder, "cp"), 0o755)
        self.failing_path = bin_folder + os.pathsep + os.environ["PATH"]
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
        }

    def Existing(self):
        """A destination that holds a real medium's files."""
        os.makedirs(os.path.join(self.dest, "Win7", "Install_CD"))
        for name in ("autorun.inf", os.path.join("Win7", "Install_CD", "setup.iss")):
            with open(os.path.join(self.dest, name), "w") as f:
                f.write("the real one\n")

    def Run(self, arguments, shell="bash", path=None):
        words = [{"DEST": self.dest}.get(a, self.programs.get(a, a)) for a in arguments]
        words = [re.sub(r"=(\w+)$", lambda m: "=" + self.programs.get(m.group(1), m.group(1)), w)
                 for w in words]
        env = dict(os.environ, PATH=path or os.environ["PATH"])
        return subprocess.run([shell, MAKE_MEDIUM] + words, capture_output=True, text=True,
                              env=env, timeout=60)

    def AssertMedium(self, launcher, rows):
        """DEST holds exactly the medium: the launcher and each row's program,
        compared byte for byte, and the sample response files."""
        self.assertEqual(sorted(os.listdir(self.dest)), sorted(["Setup.exe"] + RELEASES))
        self.assertTrue(filecmp.cmp(os.path.join(self.dest, "Setup.exe"), launcher, False))
        for release in RELEASES:
            folder = os.path.join(self.dest, release, "Install_CD")
            self.assertEqual(sorted(os.listdir(folder)), ["Setup.exe", "setup.iss", "update.iss"])
            self.assertTrue(filecmp.cmp(os.path.join(folder, "Setup.exe"), rows[release], False),
                            release)
            for kind in ("setup", "update"):
                with open(os.path.join(folder, kind + ".iss"), "rb") as f:
                    self.assertEqual(f.read(), b"; Sample %s response file for %s\r\n[Mode]\r\n"
                                     b"Silent=1\r\n" % (kind.encode(), release.encode()))

    def test_cases(self):
        def Made(rows, header="make_medium.sh: made DEST\n"):
            return header + "  Setup.exe          the launcher, from LAUNCHER\n" + "".join(
                "  %-18s Setup.exe from %s; sample setup.iss and update.iss\n"
                % (release + "/Install_CD", rows[release]) for release in RELEASES)

        def Wrong(message):
            return ("make_medium.sh: " + message + "\nusage: make_medium.sh [--force] "
                    "[--row RELEASE=PROGRAM]... DEST LAUNCHER [STANDIN]\n")

        everywhere = {release: "STANDIN" for release in RELEASES}
        mixed = dict(XP="VIEWER", Win7="VIEWER", Win8="STANDIN", WinBlue="VIEWER")
        broken_copy = 'cp: No space left on device\nmake_medium.sh: cannot copy "STANDIN"\n'
        cases = [
            # (set-up, arguments, shell, exit code, output (standard output when it made the
            #  medium, standard error otherwise), the medium's rows afterwards: None for no
            #  medium, "kept" for the existing files untouched)
            (None, ["DEST", "LAUNCHER", "STANDIN"], "bash", 0, Made(everywhere), everywhere),
            (None, ["DEST", "LAUNCHER", "STANDIN"], "sh", 0, Made(everywhere), everywhere),
            ("empty", ["DEST", "LAUNCHER", "STANDIN"], "sh", 0, Made(everywhere), everywhere),
            (None, ["--row", "Win7=VIEWER", "DEST", "LAUNCHER", "STANDIN"], "sh", 0,
             Made(dict(everywhere, Win7="VIEWER")), dict(everywhere, Win7="VIEWER")),
            (None, ["--row=XP=VIEWER", "--row", "Win7=VIEWER", "--row", "Win8=STANDIN", "--row",
                    "WinBlue=VIEWER", "DEST", "LAUNCHER"], "bash", 0, Made(mixed), mixed),
            ("existing", ["DEST", "LAUNCHER", "STANDIN"], "bash", 3,
             'make_medium.sh: DEST "DEST" already holds files; --force replaces the folder and '
             "everything in it\n", "kept"),
            ("existing", ["--force", "DEST", "LAUNCHER", "STANDIN"], "bash", 0,
             Made(everywhere, "make_medium.sh: made DEST (replacing what was there)\n"),
             everywhere),
            ("file", ["DEST", "LAUNCHER", "STANDIN"], "sh", 3,
             'make_medium.sh: DEST "DEST" exists and is not a folder\n', None),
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
             Wrong("no setup program for the row XP: give STANDIN or --row XP=PROGRAM"), None),
            (None, ["--row", "Vista=VIEWER", "DEST", "LAUNCHER", "STANDIN"], "sh", 2,
             Wrong("--row Vista: no such row; the rows are XP, Win7, Win8 and WinBlue"), None),
            (None, ["--row", "Win7=VIEWER", "--row", "Win7=STANDIN", "DEST", "LAUNCHER"], "sh", 2,
             Wrong("--row Win7 is given twice"), None),
            # A copy that fails half-way: no medium, and an existing one stays as it was.
            ("failing cp", ["DEST", "LAUNCHER", "STANDIN"], "sh", 1, broken_copy, None),
            ("existing, failing cp", ["--force", "DEST", "LAUNCHER", "STANDIN"], "bash", 1,
             broken_copy, "kept"),
        ]
        for setup, arguments, shell, code, expected, rows in cases:
            with self.subTest(setup=setup, arguments=arguments, shell=shell):
                shutil.rmtree(self.parent, ignore_errors=True)
                if setup in ("existing", "existing, failing cp"):
                    self.Existing()
                elif setup == "empty":
                    os.makedirs(self.dest)
                elif setup == "file":
                    os.makedirs(self.parent)
                    open(self.dest, "w").close()
                done = self.Run(arguments, shell,
                                self.failing_path if setup and "failing" in setup else None)
                self.assertEqual(done.returncode, code, done.stderr)
                output = done.stdout if code == 0 else done.stderr
                for name in ["DEST"] + list(self.programs):
                    output = output.replace(self.dest if name == "DEST" else self.programs[name],
                                            name)
                self.assertEqual(output, expected)
                if rows == "kept":
                    self.assertEqual(sorted(os.listdir(self.dest)), ["Win7", "autorun.inf"])
                    with open(os.path.join(self.dest, "Win7", "Install_CD", "setup.iss")) as f:
                        self.assertEqual(f.read(), "the real one\n")
                elif rows is not None:
                    self.AssertMedium(SETUP_EXE, {r: self.programs[p] for r, p in rows.items()})
                elif setup != "file":
                    self.assertFalse(os.path.exists(self.dest))
                # Nothing half-made beside DEST.
                leftovers = [n for n in os.listdir(self.parent) if n != "medium"] \
                    if os.path.isdir(self.parent) else []
                self.assertEqual(leftovers, [])

    def test_help(self):
        for shell in ("sh", "bash"):
            done = self.Run(["--help"], shell)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertTrue(done.stdout.startswith("usage: make_medium.sh [--force] "), done.stdout)


if __name__ == "__main__":
    unittest.main()
