"""A pinned Setup.exe under Wine (the release tree's SetupPinned, pinned to
StandIn.exe on Win7, XP and WinBlue with response files of their own, and no
Win8 row): what it refuses, what it traces then, a signed copy beside a
planted program, and the files it holds while the setup program runs. Its
media are the harness's, with the pinned rows copied from the pinned medium;
the groups of test_launcher.py run on it too (the rows it starts)."""
import ctypes
import os
import select
import shutil
import struct
import sys
import threading
import time
import unittest

from wine_harness import (SETUP_EXE, SOURCE_DIR, TOOLS, Built, Launch, Medium, PassedOn0, Win,
                          WineTestCase)

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "sign"))
from signing import SignCopy  # noqa: E402

# The unpinned release image of the same tree, which starts what the pinned
# one refuses.
UNPINNED_EXE = os.environ.get("SETUP_UNPINNED_EXE")

PROGRAM = "{root}\\Win7\\Install_CD\\Setup.exe"
SETUP_ISS = "{root}\\Win7\\Install_CD\\setup.iss"
UPDATE_ISS = "{root}\\Win7\\Install_CD\\update.iss"
# The Win7 row's pass up to the start, for "/x" and for "/s" in each mode.
WIN7_X = [
    ("line", 'Vista Setup Path: "{root}\\Win7\\Install_CD\\Setup.exe" /x\n'),
    ("line", 'Calling the setup : "{root}\\Win7\\Install_CD\\Setup.exe" /x\n'),
    ("line", "LpCmdLine is: /x\n"),
]


def Win7Silent(mode, response):
    head = '"{root}\\Win7\\Install_CD\\Setup.exe" /s'
    return [
        ("line", "Vista Setup Path: " + head + "\n"),
        ("line", "Calling the setup : " + head + "\n"),
        ("line", "LpCmdLine is: /s\n"),
        ("line", "Enter silent install mode.\n"),
        ("line", f"install mode is {mode}.\n"),
        ("line", "IssPath is: " + response + "\n"),
        ("line", "commandLine is: " + head + ' /f1 " ' + response + ' "\n'),
    ]




def Started(files):
    """The end of a pass whose check of files files passed, the setup
    program ending with 0."""
    return ([("line", f"Pinned files checked: {files}\n"), ("line", "Setup call Successful\n")]
            + PassedOn0() + [("line", "Exiting the Setup helper\n")])


# ERROR_INVALID_IMAGE_HASH, as the trace viewer reports it (a Linux caller of
# Wine gets its low byte, 65).
REFUSED = 577


def Refused(message):
    return [("line", message), ("line", "Exiting the Setup helper\n")]


def ChangeOneByte(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0x01
    with open(path, "wb") as f:
        f.write(data)


class PinnedTestCase(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not Built().pinned_folder:
            raise AssertionError("SETUP_WINDOWS_BUILD names no pinned image's build folder")

    def AssertRun(self, medium, run, release, expected, code):
        self.assertEqual(run.exit_code, code)
        self.AssertTrace(run, self.ExpectedStart(release) +
                         [(kind, medium.Fill(text)) for kind, text in expected])


class Refusals(PinnedTestCase):
    """One changed byte in a file the launcher hands over, or a row without
    pins: nothing is started, and the trace names the file."""

    def test_the_pinned_medium_is_as_expected(self):
        self.assertEqual(Built().pinned_rows, ["Win7", "WinBlue", "XP"])

    def test_a_changed_byte(self):
        cases = [
            # (file changed, registered, argument text, the pass, exit code)
            ("Setup.exe", (), "/x", WIN7_X + Refused("Pinned file does not match: " + PROGRAM +
                                                     "\n"), REFUSED),
            ("update.iss", ("32",), "/s", Win7Silent("update", UPDATE_ISS) +
             Refused("Pinned file does not match: " + UPDATE_ISS + "\n"), REFUSED),
            ("setup.iss", (), "/s", Win7Silent("fresh", SETUP_ISS) +
             Refused("Pinned file does not match: " + SETUP_ISS + "\n"), REFUSED),
            # A response file the pass does not hand over is not looked at.
            ("update.iss", (), "/s", Win7Silent("fresh", SETUP_ISS) + Started(2), 0),
        ]
        for name, views, argument_text, expected, code in cases:
            with self.subTest(file=name, registered=views):
                self.prefix.SetState(version32="6.1", version64="6.1", product_views=views)
                medium = Medium(self.prefix, "changed")
                ChangeOneByte(medium.Path("Win7", "Install_CD", name))
                run = Launch(self.prefix, medium, argument_text)
                self.AssertRun(medium, run, "OS is Win7", expected, code)
                self.assertEqual(run.received is not None, code == 0)

    def test_a_row_the_pinned_medium_lacks_is_not_started(self):
        self.prefix.SetVersion("6.2")
        medium = Medium(self.prefix, "unpinned")
        run = Launch(self.prefix, medium, "/x")
        program = "{root}\\Win8\\Install_CD\\Setup.exe"
        self.AssertRun(medium, run, "OS is Win8", [
            ("line", 'Vista Setup Path: "' + program + '" /x\n'),
            ("line", 'Calling the setup : "' + program + '" /x\n'),
            ("line", "LpCmdLine is: /x\n"),
        ] + Refused("File is not pinned: " + program + "\n"), REFUSED)
        self.assertIsNone(run.received)


class SignedCopy(PinnedTestCase):
    """The signed, pinned launcher copied next to a program planted where the
    row's setup program belongs: a signed proxy for nothing."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.signed = os.path.join(cls.prefix.work, "signed-launcher", "Setup.exe")
        try:
            SignCopy(SETUP_EXE, cls.signed)
        except SystemExit as e:
            raise AssertionError(f"signing the pinned image failed: {e}")

    def Planted(self, launcher):
        """A medium with launcher as Setup.exe and, as Win7's setup program,
        StandIn.exe with one byte more: a program that records it ran."""
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "planted")
        with open(os.path.join(TOOLS, "StandIn.exe"), "rb") as f:
            planted = f.read() + b"\0"
        with open(medium.Path("Win7", "Install_CD", "Setup.exe"), "wb") as f:
            f.write(planted)
        with open(launcher, "rb") as f, open(medium.Path("Setup.exe"), "wb") as out:
            out.write(f.read())
        return medium

    def test_the_signed_copy_starts_its_own_rows(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "signed-medium")
        with open(self.signed, "rb") as f, open(medium.Path("Setup.exe"), "wb") as out:
            out.write(f.read())
        run = Launch(self.prefix, medium, "/x")
        self.AssertRun(medium, run, "OS is Win7", WIN7_X + Started(1), 0)
        self.assertIsNotNone(run.received)

    def test_beside_a_planted_program_it_starts_nothing(self):
        medium = self.Planted(self.signed)
        run = Launch(self.prefix, medium, "/x")
        self.AssertRun(medium, run, "OS is Win7",
                       WIN7_X + Refused("Pinned file does not match: " + PROGRAM + "\n"), REFUSED)
        self.assertIsNone(run.received)

    @unittest.skipUnless(UNPINNED_EXE, "SETUP_UNPINNED_EXE names no unpinned image")
    def test_an_unpinned_launcher_starts_the_planted_program(self):
        # What the pin prevents: the planted program runs when started.
        medium = self.Planted(UNPINNED_EXE)
        run = Launch(self.prefix, medium, "/x")
        self.AssertRun(medium, run, "OS is Win7", WIN7_X + [
            ("line", "Setup call Successful\n"), ("line", "Exiting the Setup helper\n")], 0)
        self.assertIsNotNone(run.received)


class Holding(PinnedTestCase):
    """While the setup program runs, the launcher holds its program and its
    response file open: a Windows process can neither write nor delete nor
    rename them (writes from Linux pass by Wine's share modes), and the setup
    program itself can still read its response file."""

    def setUp(self):
        self.prefix.SetState(version32="6.1", version64="6.1")

    def Cmd(self, medium, command):
        """command through cmd.exe, a Windows process of the prefix, in the
        medium's root: its paths are relative, ASCII, as a command script
        holds them in cmd's code page."""
        script = os.path.join(self.prefix.work, "holding.bat")
        with open(script, "w", encoding="ascii", newline="\r\n") as f:
            f.write("@echo off\n" + command + "\n")
        return self.prefix.Wine([self.prefix.Program("cmd.exe"), "/c", Win(script)],
                               cwd=medium.root)

    def test_the_held_files_cannot_be_changed(self):
        medium = Medium(self.prefix, "holding")
        program = medium.Path("Win7", "Install_CD", "Setup.exe")
        response = medium.Path("Win7", "Install_CD", "setup.iss")
        files = {}
        for path in (program, response):
            with open(path, "rb") as f:
                files[path] = f.read()
        attempts = [
            # (what, cmd command)
            ("append to the program", r"echo x>>Win7\Install_CD\Setup.exe"),
            ("append to the response file", r"echo x>>Win7\Install_CD\setup.iss"),
            ("delete the program", r"del Win7\Install_CD\Setup.exe"),
            ("delete the response file", r"del Win7\Install_CD\setup.iss"),
            ("rename the response file", r"ren Win7\Install_CD\setup.iss moved.iss"),
        ]
        result = {}
        # The stand-in first starts a grandchild, which records at once: the
        # sign that the setup program runs and the launcher holds its files.
        # The setup program runs until the attempts are done (or 60 s).
        done_file = os.path.join(self.prefix.work, "holding.done")
        if os.path.exists(done_file):
            os.remove(done_file)
        launcher = threading.Thread(target=lambda: result.update(run=Launch(
            self.prefix, medium, "/s", env={"STANDIN_SLEEP_MS": "60000",
                                            "STANDIN_SLEEP_UNTIL": Win(done_file),
                                            "STANDIN_GRANDCHILD_MS": "0"}, timeout=120)))
        launcher.start()
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(medium.grandchild_record) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(medium.grandchild_record), "the setup program never ran")
            for what, command in attempts:
                with self.subTest(what):
                    self.Cmd(medium, command)
                    for path, content in files.items():
                        self.assertTrue(os.path.exists(path), path)
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), content, path)
            self.assertTrue(launcher.is_alive(), "the launcher ended before every attempt was made")
        finally:
            with open(done_file, "w"):
                pass
            launcher.join(timeout=120)
        run = result["run"]
        self.AssertRun(medium, run, "OS is Win7", Win7Silent("fresh", SETUP_ISS) + Started(2), 0)
        # Once the launcher has let them go, the same commands work.
        self.Cmd(medium, attempts[1][1])
        with open(response, "rb") as f:
            self.assertEqual(f.read(), files[response] + b"x\r\n")

    def test_the_setup_program_reads_its_response_file(self):
        medium = Medium(self.prefix, "reading")
        response = medium.Path("Win7", "Install_CD", "setup.iss")
        run = Launch(self.prefix, medium, "/s", env={"STANDIN_READ_FILE": Win(response)})
        self.AssertRun(medium, run, "OS is Win7", Win7Silent("fresh", SETUP_ISS) + Started(2), 0)
        self.assertEqual(run.received["readFile"],
                         {"content": "; Win7 fresh install, pinned\r\n[Mode]\r\nSilent=1\r\n"})


class OpenPause:
    """Holds the first open of a file, by any process, until then() has run
    (a fanotify open-permission mark on the file, which needs root), and
    lets that open and every later one through. The launcher's check opens
    the file it hashes: then() runs between its check and its start, as
    deterministically as the order of the launcher's own calls."""

    FAN_CLASS_CONTENT, FAN_CLOEXEC, FAN_MARK_ADD, FAN_OPEN_PERM, FAN_ALLOW = 4, 1, 1, 0x10000, 1
    EVENT = struct.Struct("=IBBHQii")  # fanotify_event_metadata

    def __init__(self, path, then):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64,
                                            ctypes.c_int, ctypes.c_char_p]
        self.fd = self.libc.fanotify_init(self.FAN_CLASS_CONTENT | self.FAN_CLOEXEC, os.O_RDONLY)
        if self.fd < 0:
            raise unittest.SkipTest("no fanotify here (it needs root): "
                                    + os.strerror(ctypes.get_errno()))
        if self.libc.fanotify_mark(self.fd, self.FAN_MARK_ADD, self.FAN_OPEN_PERM, -100,
                                   os.fsencode(path)) != 0:
            os.close(self.fd)
            raise AssertionError(f"fanotify_mark {path}: {os.strerror(ctypes.get_errno())}")
        self.then = then
        self.paused = 0
        self.failure = None
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self.Serve, daemon=True)
        self.thread.start()

    def Serve(self):
        while True:
            ready, _, _ = select.select([self.fd, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            data = os.read(self.fd, 4096)
            for offset in range(0, len(data), self.EVENT.size):
                _, _, _, _, _, fd, _ = self.EVENT.unpack_from(data, offset)
                if self.paused == 0:
                    try:
                        self.then()
                    except Exception as e:  # reported by Close, in the test's thread
                        self.failure = e
                self.paused += 1
                os.write(self.fd, struct.pack("=iI", fd, self.FAN_ALLOW))
                os.close(fd)

    def Close(self):
        os.write(self.stop_write, b"x")
        self.thread.join(timeout=30)
        for fd in (self.fd, self.stop_read, self.stop_write):
            os.close(fd)
        if self.failure is not None:
            raise self.failure
        return self.paused


class Swapped(PinnedTestCase):
    """The row's folder re-pointed, by a process that Windows' sharing rules
    do not bind, between the launcher's check of a file and its start: to a
    folder whose setup program and response file are planted. The child
    waits suspended until its paths are confirmed, and the planted program
    never runs."""

    def Swap(self, medium):
        """The medium's Win7 folder and a planted copy of it: StandIn.exe with
        one byte more, which records it ran, and its own setup.iss. Returns
        the function that re-points Win7 to the copy."""
        planted = os.path.join(self.prefix.work, "planted-row")
        shutil.rmtree(planted, ignore_errors=True)
        shutil.copytree(medium.Path("Win7"), planted)
        with open(os.path.join(TOOLS, "StandIn.exe"), "rb") as f:
            program = f.read() + b"\0"
        with open(os.path.join(planted, "Install_CD", "Setup.exe"), "wb") as f:
            f.write(program)
        with open(os.path.join(planted, "Install_CD", "setup.iss"), "w") as f:
            f.write("[planted]\n")

        def Repoint():
            os.rename(medium.Path("Win7"), medium.Path("Win7-checked"))
            os.symlink(planted, medium.Path("Win7"))
        return Repoint

    def test_re_pointed_after_a_check(self):
        cases = [
            # (argument text, the file whose check comes last, the pass)
            ("/x", "Setup.exe", WIN7_X + [("line", "Pinned files checked: 1\n")]),
            ("/s", "setup.iss", Win7Silent("fresh", SETUP_ISS)
             + [("line", "Pinned files checked: 2\n")]),
        ]
        self.prefix.SetState(version32="6.1", version64="6.1")
        for argument_text, checked, expected in cases:
            with self.subTest(argument_text=argument_text):
                medium = Medium(self.prefix, "swapped")
                pause = OpenPause(medium.Path("Win7", "Install_CD", checked), self.Swap(medium))
                try:
                    run = Launch(self.prefix, medium, argument_text)
                finally:
                    paused = pause.Close()
                self.assertEqual(paused, 1)
                self.assertTrue(os.path.islink(medium.Path("Win7")))
                self.AssertRun(medium, run, "OS is Win7", expected + Refused(
                    "Pinned file was replaced after its check: " + PROGRAM + "\n"), REFUSED)
                self.assertIsNone(run.received)

    def test_a_link_on_the_path_from_the_start(self):
        # Where Windows shows the link as a reparse point, the launcher
        # refuses it; a Unix link under Wine may be none, and then the files
        # the link reaches are checked and started as any others.
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "linked")
        os.rename(medium.Path("Win7"), medium.Path("Win7-target"))
        os.symlink(medium.Path("Win7-target"), medium.Path("Win7"))
        run = Launch(self.prefix, medium, "/x")
        if run.exit_code == 681:  # ERROR_STOPPED_ON_SYMLINK
            self.AssertRun(medium, run, "OS is Win7", WIN7_X + Refused(
                "Pinned path has a reparse point: {root}\\Win7\n"), 681)
            self.assertIsNone(run.received)
        else:
            self.AssertRun(medium, run, "OS is Win7", WIN7_X + Started(1), 0)
            self.assertIsNotNone(run.received)


if __name__ == "__main__":
    unittest.main()
