"""The real Setup.exe under Wine: every row, normal and silent mode, the
failure paths, waiting, and a medium in a folder with blanks."""
import os
import shutil
import time
import unittest

from wine_harness import ROWS, TOOLS, Launch, Medium, Win, WineTestCase


def Quoted(path):
    return '"' + path + '"' if " " in path else path


class Releases(WineTestCase):
    """Each version string takes its row; the child gets the command line."""

    def test_every_row(self):
        cases = [("6.1", "Win7", "OS is Win7", "Vista Setup Path: "),
                 ("6.2", "Win8", "OS is Win8", "Vista Setup Path: "),
                 ("6.3", "WinBlue", "OS is Winblue", "Winblue Setup Path: "),
                 ("5.1", "XP", "OS is XP", "XP Setup Path: "),
                 ("6.0", "XP", "OS is XP", "XP Setup Path: "),
                 ("6.10", "XP", "OS is XP", "XP Setup Path: ")]
        medium = Medium(self.prefix, "releases")
        for version, row, release_message, setup_message in cases:
            with self.subTest(version=version):
                self.prefix.SetVersion(version)
                run = Launch(self.prefix, medium, "/x")
                program = Win(medium.Path(row, "Install_CD", "Setup.exe"))
                command_line = (r".\XP\Install_CD\Setup.exe   /x" if row == "XP"
                                else program + " /x")
                self.assertEqual(run.exit_code, 0)
                self.AssertTrace(run, self.ExpectedStart(release_message) + [
                    ("line", setup_message + command_line + "\n"),
                    ("line", "Calling the setup : " + command_line + "\n"),
                    ("line", "LpCmdLine is: /x\n"),
                    ("line", "Setup call Successful\n"),
                    ("line", "Exiting the Setup helper\n")])
                self.assertEqual(run.received["commandLine"], command_line)
                self.assertEqual(run.received["currentDirectory"].rstrip("\\"),
                                 Win(medium.root))

    def test_empty_argument_text(self):
        medium = Medium(self.prefix, "empty")
        self.prefix.SetVersion("6.2")
        run = Launch(self.prefix, medium)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.received["commandLine"],
                         Win(medium.Path("Win8", "Install_CD", "Setup.exe")) + " ")

    @unittest.skipUnless(os.environ.get("SETUP_WINE_ARCH") == "win64", "64-bit Windows only")
    def test_the_64_bit_view_decides(self):
        medium = Medium(self.prefix, "views")
        for version32, version64, row in [("6.1", "6.2", "Win8"), ("6.3", "6.1", "Win7")]:
            with self.subTest(version32=version32, version64=version64):
                self.prefix.SetState(version32=version32, version64=version64)
                run = Launch(self.prefix, medium, "/x")
                self.assertEqual(run.exit_code, 0)
                texts = [r["text"] for r in run.records if "text" in r]
                self.assertEqual(texts[1:3], ["64bit system", "OS is " + row])
                self.assertEqual(run.received["commandLine"],
                                 Win(medium.Path(row, "Install_CD", "Setup.exe")) + " /x")

    def test_arguments_that_are_not_exactly_slash_s(self):
        medium = Medium(self.prefix, "arguments")
        self.prefix.SetVersion("6.1")
        program = Win(medium.Path("Win7", "Install_CD", "Setup.exe"))
        for text in ["/S", "-s", '"/s"', "/s /v", "/s  "]:
            with self.subTest(text=text):
                run = Launch(self.prefix, medium, text)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(run.received["commandLine"], program + " " + text)
                self.assertNotIn("Enter silent install mode.\n",
                                 [r.get("text", "")[24:] for r in run.records])


class Silent(WineTestCase):
    """"/s" picks setup.iss or update.iss by the product's registration."""

    def Check(self, medium, version, product_views, mode):
        row = ROWS.get(version, "XP")
        self.prefix.SetState(version32=version, version64=version, product_views=product_views)
        run = Launch(self.prefix, medium, "/s")
        program = Win(medium.Path(row, "Install_CD", "Setup.exe"))
        head = r".\XP\Install_CD\Setup.exe  " if row == "XP" else program
        response = Win(medium.Path(row, "Install_CD", "update.iss" if mode == "update"
                                   else "setup.iss"))
        base = head + " /s"
        extended = base + ' /f1 " ' + response + ' "'
        setup_message = {"Win7": "Vista Setup Path: ", "Win8": "Vista Setup Path: ",
                         "WinBlue": "Winblue Setup Path: ", "XP": "XP Setup Path: "}[row]
        release_message = {"Win7": "OS is Win7", "Win8": "OS is Win8",
                           "WinBlue": "OS is Winblue", "XP": "OS is XP"}[row]
        self.assertEqual(run.exit_code, 0)
        self.AssertTrace(run, self.ExpectedStart(release_message) + [
            ("line", setup_message + base + "\n"),
            ("line", "Calling the setup : " + base + "\n"),
            ("line", "LpCmdLine is: /s\n"),
            ("line", "Enter silent install mode.\n"),
            ("line", f"install mode is {mode}.\n"),
            ("line", "IssPath is: " + response + "\n"),
            ("line", "commandLine is: " + extended + "\n"),
            ("line", "Setup call Successful\n"),
            ("line", "Exiting the Setup helper\n")])
        self.assertEqual(run.received["commandLine"], extended)

    def test_fresh_and_update(self):
        medium = Medium(self.prefix, "silent")
        # A 32-bit program registers under the 32-bit view, which is
        # Wow6432Node on 64-bit Windows: that is where the launcher looks.
        for version, views, mode in [("6.1", (), "fresh"), ("6.1", ("32",), "update"),
                                     ("6.3", ("32",), "update"), ("5.1", (), "fresh"),
                                     ("5.1", ("32",), "update")]:
            with self.subTest(version=version, views=views):
                self.Check(medium, version, views, mode)

    @unittest.skipUnless(os.environ.get("SETUP_WINE_ARCH") == "win64", "64-bit Windows only")
    def test_a_registration_only_in_the_64_bit_view_is_not_the_product(self):
        medium = Medium(self.prefix, "silent64")
        self.Check(medium, "6.2", ("64",), "fresh")
        self.Check(medium, "6.2", ("32", "64"), "update")


class Failures(WineTestCase):
    """What the launcher reports and returns when it cannot start the setup."""

    def Failed(self, run, program, release_message="OS is Win7"):
        return self.ExpectedStart(release_message) + [
            ("line", "Vista Setup Path: " + program + " /x\n"),
            ("line", "Calling the setup : " + program + " /x\n"),
            ("line", "LpCmdLine is: /x\n"),
            ("line", "Setup call Failed\n"),
            ("line", "Exiting the Setup helper\n")]

    def setUp(self):
        self.prefix.SetVersion("6.1")

    def test_setup_program_missing(self):
        medium = Medium(self.prefix, "missing")
        os.remove(medium.Path("Win7", "Install_CD", "Setup.exe"))
        run = Launch(self.prefix, medium, "/x")
        self.assertEqual(run.exit_code, 2)
        program = Win(medium.Path("Win7", "Install_CD", "Setup.exe"))
        self.AssertTrace(run, self.ExpectedStart("OS is Win7") + [
            ("line", "Path not Found! - " + program + "\n")])
        self.assertIsNone(run.received)

    def test_xp_setup_program_missing(self):
        medium = Medium(self.prefix, "missing-xp")
        self.prefix.SetVersion("5.1")
        os.remove(medium.Path("XP", "Install_CD", "Setup.exe"))
        run = Launch(self.prefix, medium, "/x")
        self.assertEqual(run.exit_code, 2)
        program = Win(medium.Path("XP", "Install_CD", "Setup.exe"))
        self.AssertTrace(run, self.ExpectedStart("OS is XP") + [
            ("line", "Path not Found! - " + program + " \n")])

    def test_setup_program_is_a_directory(self):
        medium = Medium(self.prefix, "directory")
        program = medium.Path("Win7", "Install_CD", "Setup.exe")
        os.remove(program)
        os.mkdir(program)
        run = Launch(self.prefix, medium, "/x")
        # CreateProcessW's error for a directory as the program to run:
        # ERROR_ACCESS_DENIED on Windows, ERROR_INVALID_HANDLE on Wine 8.
        self.assertIn(run.exit_code, (5, 6))
        self.AssertTrace(run, self.Failed(run, Win(program)))

    def test_setup_program_is_not_an_executable(self):
        medium = Medium(self.prefix, "not-exe")
        program = medium.Path("Win7", "Install_CD", "Setup.exe")
        with open(program, "w") as f:
            f.write("not a program\r\n")
        run = Launch(self.prefix, medium, "/x")
        self.assertEqual(run.exit_code, 193)  # ERROR_BAD_EXE_FORMAT
        self.AssertTrace(run, self.Failed(run, Win(program)))

    def test_current_directory_not_the_medium_root(self):
        medium = Medium(self.prefix, "elsewhere")
        cwd = medium.Path("Win7")
        run = Launch(self.prefix, medium, "/x", cwd=cwd)
        self.assertEqual(run.exit_code, 2)
        self.AssertTrace(run, self.ExpectedStart("OS is Win7") + [
            ("line", "Path not Found! - " + Win(os.path.join(cwd, "Win7", "Install_CD",
                                                             "Setup.exe")) + "\n")])

    def test_child_exit_code_is_not_read(self):
        medium = Medium(self.prefix, "exit-code")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_EXIT_CODE": "1603"})
        self.assertEqual(run.exit_code, 0)
        texts = [r["text"] for r in run.records if "text" in r]
        self.assertTrue(texts[-2].endswith("] Setup call Successful\n"), texts[-2])


class Waiting(WineTestCase):
    """The launcher waits for its child, and for nothing beyond it."""

    def test_waits_for_the_child(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "wait")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_SLEEP_MS": "2000"})
        self.assertEqual(run.exit_code, 0)
        # The stand-in writes its record just before it ends.
        self.assertIsNotNone(run.received)
        self.assertGreaterEqual(run.elapsed, 2.0)

    def test_does_not_wait_for_the_grandchild(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "grandchild")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_GRANDCHILD_MS": "5000"})
        self.assertEqual(run.exit_code, 0)
        self.assertIsNotNone(run.received)
        self.assertFalse(os.path.exists(medium.grandchild_record),
                         "the launcher waited for the grandchild")
        self.assertLess(run.elapsed, 5.0)
        # Let the grandchild finish so that nothing outlives the test.
        deadline = time.monotonic() + 30
        while not os.path.exists(medium.grandchild_record) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(medium.grandchild_record))


class Blanks(WineTestCase):
    """A medium copied to a folder whose name holds blanks."""

    def test_medium_in_a_folder_with_blanks(self):
        medium = Medium(self.prefix, "blanks", os.path.join("Release Media", "Product"))
        self.assertIn(" ", medium.root)
        for version, views in [("6.1", ()), ("6.3", ("32",))]:
            with self.subTest(version=version):
                self.prefix.SetState(version32=version, version64=version,
                                     product_views=views)
                row = ROWS[version]
                program = Win(medium.Path(row, "Install_CD", "Setup.exe"))
                response = Win(medium.Path(row, "Install_CD",
                                           "update.iss" if views else "setup.iss"))
                run = Launch(self.prefix, medium, "/s")
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(run.received["commandLine"],
                                 Quoted(program) + ' /s /f1 " ' + response + ' "')

    def test_xp_head_stays_relative(self):
        medium = Medium(self.prefix, "blanks-xp", os.path.join("Release Media", "Product"))
        self.prefix.SetVersion("5.1")
        run = Launch(self.prefix, medium, "/x")
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.received["commandLine"], r".\XP\Install_CD\Setup.exe   /x")


class Viewer(WineTestCase):
    """The trace viewer itself: exit codes, time limit, records as sent."""

    def View(self, medium, options, command_line, env):
        extra = {"STANDIN_RECORD": Win(medium.record)}
        extra.update(env)
        return self.prefix.Wine([os.path.join(TOOLS, "TraceViewer.exe")] + options +
                                ["--", command_line], env=extra, timeout=60)

    def test_ends_with_the_programs_exit_code(self):
        medium = Medium(self.prefix, "viewer-exit")
        standin = '"%s"' % Win(medium.Path("Win7", "Install_CD", "Setup.exe"))
        done = self.View(medium, ["--json"], standin + " a", {"STANDIN_EXIT_CODE": "1603"})
        self.assertEqual(done.stdout.decode().splitlines()[-1], '{"event":"exit","code":1603}')
        self.assertEqual(done.returncode, 1603 & 0xFF)  # Wine hands Linux the low byte

    def test_time_limit(self):
        medium = Medium(self.prefix, "viewer-timeout")
        standin = '"%s"' % Win(medium.Path("Win7", "Install_CD", "Setup.exe"))
        started = time.monotonic()
        done = self.View(medium, ["--timeout", "2"], standin, {"STANDIN_SLEEP_MS": "20000"})
        self.assertLess(time.monotonic() - started, 15)
        self.assertEqual(done.returncode, 1460 & 0xFF)  # ERROR_TIMEOUT
        self.assertIn(b"time limit of 2 s reached", done.stderr)

    def test_readable_records_show_line_ends_and_blanks(self):
        self.prefix.SetVersion("5.1")
        medium = Medium(self.prefix, "viewer-readable")
        os.remove(medium.Path("XP", "Install_CD", "Setup.exe"))
        done = self.View(medium, ["--cwd", Win(medium.root)],
                         '"%s"' % Win(medium.Path("Setup.exe")), {})
        lines = done.stdout.decode().splitlines()
        self.assertEqual(lines[1:3], ['"32bit system"' if not self.prefix.native64
                                      else '"64bit system"', '"OS is XP"'])
        self.assertTrue(lines[3].endswith(
            "Path not Found! - " + Win(medium.Path("XP", "Install_CD", "Setup.exe")) + ' \\n"'),
            lines[3])
        self.assertEqual(lines[-1], "-- exit code 2")


if __name__ == "__main__":
    unittest.main()
