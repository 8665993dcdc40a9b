"""The real Setup.exe under Wine: every row, normal and silent mode, the
failure paths, waiting, the real calls as Wine saw them, and the viewer."""
import json
import os
import re
import shutil
import subprocess
import time
import unittest

from wine_harness import (GUARD_PROBE, PRODUCT, RESOLVE_PROBE, ROWS, TOOLS, UNINSTALL_KEY, UNINSTALL_KEY_WOW64,
                          VERSION_KEY, XP_HEAD, Launch, Medium, RowOf, Win, WineString,
                          WineTestCase)

NATIVE64 = os.environ.get("SETUP_WINE_ARCH") == "win64"


class Releases(WineTestCase):
    """Each version string takes its row; the child gets the command line."""

    def test_every_row(self):
        medium = Medium(self.prefix, "releases")
        for version in ["6.1", "6.2", "6.3", "5.1", "6.0", "6.10"]:
            with self.subTest(version=version):
                row = RowOf(version)
                self.prefix.SetVersion(version)
                run = Launch(self.prefix, medium, "/x")
                command_line = medium.Head(row) + " /x"
                self.assertEqual(run.exit_code, 0)
                self.AssertTrace(run, self.ExpectedStart(row) + [
                    ("line", row.setup_message + command_line + "\n"),
                    ("line", "Calling the setup : " + command_line + "\n"),
                    ("line", "LpCmdLine is: /x\n"),
                    ("line", "Setup call Successful\n"),
                    ("line", "Exiting the Setup helper\n")])
                self.assertEqual(run.received["commandLine"], command_line)
                self.assertEqual(run.received["modulePath"], medium.Program(row))
                self.assertEqual(run.received["currentDirectory"].rstrip("\\"),
                                 Win(medium.root))

    def test_empty_argument_text(self):
        medium = Medium(self.prefix, "empty")
        self.prefix.SetVersion("6.2")
        run = Launch(self.prefix, medium)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.received["commandLine"], medium.Head(ROWS["Win8"]) + " ")

    @unittest.skipUnless(NATIVE64, "64-bit Windows only")
    def test_the_64_bit_view_decides(self):
        medium = Medium(self.prefix, "views")
        for version32, version64, row in [("6.1", "6.2", "Win8"), ("6.3", "6.1", "Win7")]:
            with self.subTest(version32=version32, version64=version64):
                self.prefix.SetState(version32=version32, version64=version64)
                run = Launch(self.prefix, medium, "/x")
                self.assertEqual(run.exit_code, 0)
                texts = [r["text"] for r in run.records if "text" in r]
                self.assertEqual(texts[1:3], ["64bit system", ROWS[row].release_message])
                self.assertEqual(run.received["commandLine"], medium.Head(ROWS[row]) + " /x")

    def test_arguments_that_are_not_exactly_slash_s(self):
        medium = Medium(self.prefix, "arguments")
        self.prefix.SetVersion("6.1")
        head = medium.Head(ROWS["Win7"])
        for text in ["/S", "-s", '"/s"', "/s /v", "/s  "]:
            with self.subTest(text=text):
                run = Launch(self.prefix, medium, text)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(run.received["commandLine"], head + " " + text)
                self.assertNotIn("Enter silent install mode.\n",
                                 [r.get("text", "")[24:] for r in run.records])


class Silent(WineTestCase):
    """"/s" picks setup.iss or update.iss by the product's registration."""

    def Check(self, medium, version, product_views, mode):
        row = RowOf(version)
        self.prefix.SetState(version32=version, version64=version, product_views=product_views)
        run = Launch(self.prefix, medium, "/s")
        response = medium.ResponseFile(row, mode)
        base = medium.Head(row) + " /s"
        extended = base + ' /f1 " ' + response + ' "'
        self.assertEqual(run.exit_code, 0)
        self.AssertTrace(run, self.ExpectedStart(row) + [
            ("line", row.setup_message + base + "\n"),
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
                                     ("6.2", (), "fresh"), ("6.3", ("32",), "update"),
                                     ("5.1", (), "fresh"), ("5.1", ("32",), "update")]:
            with self.subTest(version=version, views=views):
                self.Check(medium, version, views, mode)

    @unittest.skipUnless(NATIVE64, "64-bit Windows only")
    def test_a_registration_only_in_the_64_bit_view_is_not_the_product(self):
        medium = Medium(self.prefix, "silent64")
        self.Check(medium, "6.2", ("64",), "fresh")
        self.Check(medium, "6.2", ("32", "64"), "update")


class Failures(WineTestCase):
    """What the launcher reports and returns when it cannot start the setup."""

    def Failed(self, medium):
        head = medium.Head(ROWS["Win7"])
        return self.ExpectedStart(ROWS["Win7"]) + [
            ("line", "Vista Setup Path: " + head + " /x\n"),
            ("line", "Calling the setup : " + head + " /x\n"),
            ("line", "LpCmdLine is: /x\n"),
            ("line", "Setup call Failed\n"),
            ("line", "Exiting the Setup helper\n")]

    def setUp(self):
        self.prefix.SetVersion("6.1")

    def test_setup_program_missing(self):
        for version in ["6.1", "5.1"]:
            with self.subTest(version=version):
                row = RowOf(version)
                self.prefix.SetVersion(version)
                medium = Medium(self.prefix, "missing")
                os.remove(medium.Path(row.folder, "Install_CD", "Setup.exe"))
                run = Launch(self.prefix, medium, "/x")
                self.assertEqual(run.exit_code, 2)
                self.AssertTrace(run, self.ExpectedStart(row) + [
                    ("line", row.missing_message.format(medium.Program(row)))])
                self.assertIsNone(run.received)

    def test_setup_program_is_a_directory(self):
        medium = Medium(self.prefix, "directory")
        program = medium.Path("Win7", "Install_CD", "Setup.exe")
        os.remove(program)
        os.mkdir(program)
        run = Launch(self.prefix, medium, "/x")
        # CreateProcessW's error for a directory as the program to run:
        # ERROR_ACCESS_DENIED on Windows, ERROR_INVALID_HANDLE on Wine 8.
        self.assertIn(run.exit_code, (5, 6))
        self.AssertTrace(run, self.Failed(medium))

    def test_setup_program_is_not_an_executable(self):
        medium = Medium(self.prefix, "not-exe")
        with open(medium.Path("Win7", "Install_CD", "Setup.exe"), "w") as f:
            f.write("not a program\r\n")
        run = Launch(self.prefix, medium, "/x")
        self.assertEqual(run.exit_code, 193)  # ERROR_BAD_EXE_FORMAT
        self.AssertTrace(run, self.Failed(medium))

    def test_current_directory_not_the_medium_root(self):
        medium = Medium(self.prefix, "elsewhere")
        cwd = medium.Path("Win7")
        run = Launch(self.prefix, medium, "/x", cwd=cwd)
        self.assertEqual(run.exit_code, 2)
        self.AssertTrace(run, self.ExpectedStart(ROWS["Win7"]) + [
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


class Platform(WineTestCase):
    """What the real calls did, as Wine's debug channels and the child saw it."""

    def setUp(self):
        self.prefix.SetVersion("6.1")

    def test_the_child_is_started_as_the_launcher_was(self):
        medium = Medium(self.prefix, "creation")
        marker = "a value with blanks and \u00fc"
        # Wine's server writes the +server dumps to its own standard error: a
        # server started by this run writes them where the run's output goes.
        self.prefix.StopServer()
        run = Launch(self.prefix, medium, "/x",
                     env={"WINEDEBUG": "+process,+server", "SETUP_TEST_MARKER": marker})
        self.assertEqual(run.exit_code, 0)
        program = medium.Program(ROWS["Win7"])
        command_line = medium.Head(ROWS["Win7"]) + " /x"

        # CreateProcessW got the program's name explicitly, beside the command line.
        calls = [re.fullmatch(r'trace:process:CreateProcessInternalW app L"(.*)" cmdline L"(.*)"',
                              line) for line in run.DebugLines()]
        calls = [(WineString(m.group(1)), WineString(m.group(2))) for m in calls if m]
        self.assertEqual(calls, [(program, command_line)])

        # Wine's request for each new process: the launcher's own, made by the
        # viewer with a zeroed STARTUPINFOW, and the child's, made by the launcher.
        stderr = run.stderr.decode("utf-8", "replace")
        requests = [line for line in stderr.splitlines() if ": new_process(" in line]
        # (Its dumps double each backslash.)
        [own] = [r for r in requests if r' 1\\Setup.exe"' in r]
        [child] = [r for r in requests if r'\\Win7\\Install_CD\\Setup.exe"' in r]
        request = re.compile(r".*: new_process\( .*?debug=(\w+), parent_process=\w+, flags=(\w+),"
                             r".*?info=\{(.*?),curdir=")
        _, _, own_startup = request.match(own).groups()
        debug, flags, startup = request.match(child).groups()
        # Handles inherited (PROCESS_CREATE_FLAGS_INHERIT_HANDLES) and no other
        # flag; not debugged; the startup information, console included, as
        # the launcher's own.
        self.assertEqual((debug, flags), ("0000", "00000004"))
        self.assertEqual(re.sub(r"hstd\w+=\w+,", "", startup),
                         re.sub(r"hstd\w+=\w+,", "", own_startup))

        received = run.received
        self.assertEqual(received["modulePath"], program)
        self.assertEqual((received["startupFlags"], received["showWindow"]), (0, 0))
        self.assertEqual(received["priorityClass"], 0x20)  # NORMAL_PRIORITY_CLASS
        self.assertEqual(received["environment"].get("SETUP_TEST_MARKER"), marker)
        self.assertEqual(received["currentDirectory"].rstrip("\\"), Win(medium.root))

    def test_a_handle_the_caller_made_inheritable_works_in_the_child(self):
        medium = Medium(self.prefix, "inherit")
        caller_record = os.path.join(os.path.dirname(medium.root), "caller.json")
        if os.path.exists(caller_record):
            os.remove(caller_record)
        done = self.prefix.Wine(
            [os.path.join(TOOLS, "StandIn.exe"), "--start-inheriting",
             '"%s" /x' % Win(medium.Path("Setup.exe"))],
            env={"STANDIN_RECORD": Win(medium.record),
                 "STANDIN_CALLER_RECORD": Win(caller_record)},
            cwd=medium.root, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        with open(caller_record, encoding="utf-8") as f:
            caller = json.load(f)
        with open(medium.record, encoding="utf-8") as f:
            received = json.load(f)
        self.assertEqual(received["commandLine"], medium.Head(ROWS["Win7"]) + " /x")
        self.assertIs(received["inheritedHandle"], True)
        self.assertEqual(caller, {"exitCode": 0,
                                  "throughHandle": "written through the inherited handle"})

    def test_the_registry_is_only_read(self):
        # The product installed: both keys open, and each must open read-only.
        self.prefix.SetState(version32="6.1", version64="6.1", product_views=("32",))
        medium = Medium(self.prefix, "registry")
        run = Launch(self.prefix, medium, "/s", env={"WINEDEBUG": "+reg"})
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(run.received["commandLine"].endswith('update.iss "'))
        uninstall = UNINSTALL_KEY_WOW64 if NATIVE64 else UNINSTALL_KEY
        lines = run.DebugLines()
        calls, first = [], None
        for i, line in enumerate(lines):
            match = re.fullmatch(r'trace:reg:(Nt\w+) \(\w+,L"(.*?)",(.*)\)', line)
            if match and WineString(match.group(2)) in (VERSION_KEY, uninstall):
                calls.append((match.group(1), WineString(match.group(2)),
                              match.group(3).split(",")[-2]))
                first = i if first is None else first
        # KEY_READ, with KEY_WOW64_64KEY for the version key on 64-bit Windows.
        self.assertEqual(calls, [("NtOpenKeyEx", VERSION_KEY, "20119" if NATIVE64 else "20019"),
                                 ("NtOpenKeyEx", uninstall, "20019")])
        # From its first registry call on, the launcher creates and writes
        # nothing. (Before it, the first trace line's GetLocalTime has Wine
        # record the time zone it found.)
        writes = [line for line in lines[first:]
                  if re.match(r"trace:reg:Nt(Create|Set|Delete|Rename|Save|Restore)\w* \(", line)]
        self.assertEqual(writes, [])
        self.assertFalse([line for line in lines if PRODUCT in line and "CreateKey" in line])


def LongPath(start, length):
    """start and then folders of at most 200 units, length units in all."""
    path = start
    while len(path) < length:
        room = length - len(path) - 1
        width = min(200, room)
        if room - width == 1:
            width -= 1
        path += "\\" + "p" * width
    assert len(path) == length
    return path


class Resolution(WineTestCase):
    """The launcher's path resolution through the real GetFullPathNameW, at
    lengths no current directory reaches: Wine keeps that under 259 units."""

    def test_paths_at_the_limit(self):
        medium = Medium(self.prefix, "resolution")
        root = Win(medium.root)
        cases = []
        for length, status in [(1022, 0), (1023, 0), (1024, 206), (1500, 206)]:
            # An absolute path, and a relative one against the medium's root
            # with the two trailing blanks of the media table.
            cases.append((LongPath("Z:", length), status, LongPath("Z:", length)))
            relative = LongPath(".", length - len(root) + 1)
            cases.append((relative + "  ", status, root + relative[1:]))
        done = self.prefix.Wine([RESOLVE_PROBE] + [path for path, _, _ in cases],
                                cwd=medium.root)
        results = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        self.assertEqual(len(results), len(cases), done.stderr[-2000:])
        for (path, status, resolved), result in zip(cases, results):
            with self.subTest(length=len(resolved), relative=path.startswith(".")):
                self.assertEqual(result["status"], status)
                self.assertEqual(result["resolved"], resolved if status == 0 else "")
                self.assertIs(result["guardsIntact"], True)


class StackGuard(WineTestCase):
    """The stack protector of the real image: GuardProbe is the launcher
    behind a test-only entry that reports the guard and, on request,
    overruns a buffer of its own first."""

    GUARD = re.compile(r"stack guard: ([0-9A-F]{8})")

    def setUp(self):
        self.prefix.SetVersion("6.1")
        self.medium = Medium(self.prefix, "guard")
        shutil.copy(GUARD_PROBE, self.medium.Path("GuardProbe.exe"))

    def Probe(self, argument_text):
        run = Launch(self.prefix, self.medium, argument_text, program="GuardProbe.exe")
        texts = [r["text"] for r in run.records if "text" in r]
        guard = self.GUARD.fullmatch(texts[0])
        self.assertIsNotNone(guard, texts[:1])
        run.records = [r for r in run.records if r.get("text") != texts[0]]
        return run, int(guard.group(1), 16)

    def test_an_overrun_ends_the_process_at_once(self):
        run, _ = self.Probe("--overrun " + "x" * 40)
        self.assertEqual(run.exit_code, 0xC0000409)  # STATUS_STACK_BUFFER_OVERRUN
        self.AssertTrace(run, [])
        self.assertIsNone(run.received)

    def test_without_the_request_the_pass_is_the_launchers(self):
        run, _ = self.Probe("/x")
        head = self.medium.Head(ROWS["Win7"])
        self.assertEqual(run.exit_code, 0)
        self.AssertTrace(run, self.ExpectedStart(ROWS["Win7"]) + [
            ("line", "Vista Setup Path: " + head + " /x\n"),
            ("line", "Calling the setup : " + head + " /x\n"),
            ("line", "LpCmdLine is: /x\n"),
            ("line", "Setup call Successful\n"),
            ("line", "Exiting the Setup helper\n")])
        self.assertEqual(run.received["commandLine"], head + " /x")

    def test_the_guard_is_set_anew_for_each_start(self):
        guards = [self.Probe("/x")[1] for _ in range(2)]
        self.assertNotEqual(guards[0], guards[1])
        self.assertNotIn(0, guards)


class Viewer(WineTestCase):
    """The trace viewer itself: exit codes, time limit, records as sent."""

    def View(self, medium, options, command_line, env):
        extra = {"STANDIN_RECORD": Win(medium.record)}
        extra.update(env)
        return self.prefix.Wine([os.path.join(TOOLS, "TraceViewer.exe")] + options +
                                ["--", command_line], env=extra, timeout=60)

    def test_ends_with_the_programs_exit_code(self):
        medium = Medium(self.prefix, "viewer-exit")
        standin = '"%s"' % medium.Program(ROWS["Win7"])
        done = self.View(medium, ["--json"], standin + " a", {"STANDIN_EXIT_CODE": "1603"})
        self.assertEqual(done.stdout.decode().splitlines()[-1], '{"event":"exit","code":1603}')
        self.assertEqual(done.returncode, 1603 & 0xFF)  # Wine hands Linux the low byte

    def test_time_limit(self):
        medium = Medium(self.prefix, "viewer-timeout")
        standin = '"%s"' % medium.Program(ROWS["Win7"])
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
            "Path not Found! - " + medium.Program(ROWS["XP"]) + ' \\n"'), lines[3])
        self.assertEqual(lines[-1], "-- exit code 2")


if __name__ == "__main__":
    unittest.main()
