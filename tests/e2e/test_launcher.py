"""The real Setup.exe under Wine: every row, normal and silent mode, the
failure paths, waiting, the real calls as Wine saw them, and the viewer."""
import collections
import datetime
import json
import os
import re
import shutil
import subprocess
import socket
import tempfile
import time
import unittest
import zoneinfo

from wine_harness import (GUARD_PROBE, RESOLVE_PROBE, SOURCE_DIR, TIME_ZONE, TOOLS,
                          VERSION_KEY, Built, Launch, Medium, Messages, PassedOn0, PinnedChecked,
                          Win, WineString, WineTestCase)

NATIVE64 = os.environ.get("SETUP_WINE_ARCH") == "win64"

Row = collections.namedtuple("Row", "release setup_label head program setup_iss update_iss missing")

# What each row's pass must show, written out with {root} for the medium's
# root: the release message, the label of the setup-path line, the head of
# the setup program's command line (in quotation marks, since every medium's
# path has a blank; the XP row's is its stored relative path, two blanks
# and all), the setup program, its response files and the line that says it
# is missing.
ROWS = {
    "Win7": Row("OS is Win7", "Vista Setup Path: ", '"{root}\\Win7\\Install_CD\\Setup.exe"',
                "{root}\\Win7\\Install_CD\\Setup.exe", "{root}\\Win7\\Install_CD\\setup.iss",
                "{root}\\Win7\\Install_CD\\update.iss",
                "Path not Found! - {root}\\Win7\\Install_CD\\Setup.exe\n"),
    "Win8": Row("OS is Win8", "Vista Setup Path: ", '"{root}\\Win8\\Install_CD\\Setup.exe"',
                "{root}\\Win8\\Install_CD\\Setup.exe", "{root}\\Win8\\Install_CD\\setup.iss",
                "{root}\\Win8\\Install_CD\\update.iss",
                "Path not Found! - {root}\\Win8\\Install_CD\\Setup.exe\n"),
    "WinBlue": Row("OS is Winblue", "Winblue Setup Path: ",
                   '"{root}\\WinBlue\\Install_CD\\Setup.exe"',
                   "{root}\\WinBlue\\Install_CD\\Setup.exe",
                   "{root}\\WinBlue\\Install_CD\\setup.iss",
                   "{root}\\WinBlue\\Install_CD\\update.iss",
                   "Path not Found! - {root}\\WinBlue\\Install_CD\\Setup.exe\n"),
    "XP": Row("OS is XP", "XP Setup Path: ", ".\\XP\\Install_CD\\Setup.exe  ",
              "{root}\\XP\\Install_CD\\Setup.exe", "{root}\\XP\\Install_CD\\setup.iss",
              "{root}\\XP\\Install_CD\\update.iss",
              "Path not Found! - {root}\\XP\\Install_CD\\Setup.exe \n"),
}
# The Win7 row's command line for "/x", which most groups start.
WIN7_X = '"{root}\\Win7\\Install_CD\\Setup.exe" /x'
WIN7_PROGRAM = "{root}\\Win7\\Install_CD\\Setup.exe"


class Releases(WineTestCase):
    """Each version string takes its row; the child gets the command line."""

    def test_every_row_has_its_expectation(self):
        self.assertEqual(sorted(ROWS), sorted(Built().row_folders))

    def test_every_row(self):
        medium = Medium(self.prefix, "releases")
        versions = [("6.1", "Win7"), ("6.2", "Win8"), ("6.3", "WinBlue"), ("5.1", "XP"),
                    ("6.0", "XP"), ("6.10", "XP")]
        # A new row needs its version string here, or it never runs.
        self.assertEqual(sorted({name for _, name in versions}), sorted(ROWS))
        for version, name in versions:
            with self.subTest(version=version):
                self.SkipUnlessStartable(name)
                row = ROWS[name]
                self.prefix.SetVersion(version)
                run = Launch(self.prefix, medium, "/x")
                command_line = medium.Fill(row.head + " /x")
                self.assertEqual(run.exit_code, 0)
                self.AssertTrace(run, self.ExpectedStart(row.release) + [
                    ("line", row.setup_label + command_line + "\n"),
                    ("line", "Calling the setup : " + command_line + "\n"),
                    ("line", "LpCmdLine is: /x\n")] + PinnedChecked(1) + [
                    ("line", "Setup call Successful\n")] + PassedOn0() + [
                    ("line", "Exiting the Setup helper\n")])
                self.assertEqual(run.received["commandLine"], command_line)
                self.assertEqual(run.received["modulePath"], medium.Fill(row.program))
                self.assertEqual(run.received["currentDirectory"].rstrip("\\"),
                                 Win(medium.root))

    def test_empty_argument_text(self):
        self.SkipUnlessStartable("Win8")
        medium = Medium(self.prefix, "empty")
        self.prefix.SetVersion("6.2")
        run = Launch(self.prefix, medium)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.received["commandLine"],
                         medium.Fill('"{root}\\Win8\\Install_CD\\Setup.exe" '))

    @unittest.skipUnless(NATIVE64, "64-bit Windows only")
    def test_the_64_bit_view_decides(self):
        medium = Medium(self.prefix, "views")
        for version32, version64, name in [("6.1", "6.2", "Win8"), ("6.3", "6.1", "Win7")]:
            with self.subTest(version32=version32, version64=version64):
                self.SkipUnlessStartable(name)
                self.prefix.SetState(version32=version32, version64=version64)
                run = Launch(self.prefix, medium, "/x")
                self.assertEqual(run.exit_code, 0)
                texts = [r["text"] for r in run.records if "text" in r]
                self.assertEqual(texts[1:3], ["64bit system", ROWS[name].release])
                self.assertEqual(run.received["commandLine"], medium.Fill(ROWS[name].head + " /x"))

    def test_arguments_that_are_not_exactly_slash_s(self):
        medium = Medium(self.prefix, "arguments")
        self.prefix.SetVersion("6.1")
        for text in ["/S", "-s", '"/s"', "/s /v", "/s  "]:
            with self.subTest(text=text):
                run = Launch(self.prefix, medium, text)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(run.received["commandLine"],
                                 medium.Fill('"{root}\\Win7\\Install_CD\\Setup.exe" ' + text))
                messages = Messages(run.records)
                self.assertIn("LpCmdLine is: " + text + "\n", messages)
                self.assertNotIn("Enter silent install mode.\n", messages)


class Silent(WineTestCase):
    """"/s" picks setup.iss or update.iss by the product's registration."""

    def Check(self, medium, version, name, product_views, mode):
        self.SkipUnlessStartable(name)
        row = ROWS[name]
        self.prefix.SetState(version32=version, version64=version, product_views=product_views)
        run = Launch(self.prefix, medium, "/s")
        response = medium.Fill(row.update_iss if mode == "update" else row.setup_iss)
        base = medium.Fill(row.head + " /s")
        extended = base + ' /f1 " ' + response + ' "'
        self.assertEqual(run.exit_code, 0)
        self.AssertTrace(run, self.ExpectedStart(row.release) + [
            ("line", row.setup_label + base + "\n"),
            ("line", "Calling the setup : " + base + "\n"),
            ("line", "LpCmdLine is: /s\n"),
            ("line", "Enter silent install mode.\n"),
            ("line", f"install mode is {mode}.\n"),
            ("line", "IssPath is: " + response + "\n"),
            ("line", "commandLine is: " + extended + "\n")] + PinnedChecked(2) + [
            ("line", "Setup call Successful\n")]
            + ([("line", "Setup program exit code: 0 (0x0)\n")] if Built().passes_exit_code else [])
            + [("line", "Exiting the Setup helper\n")])
        self.assertEqual(run.received["commandLine"], extended)

    def test_fresh_and_update(self):
        medium = Medium(self.prefix, "silent")
        # A 32-bit program registers under the 32-bit view, which is
        # Wow6432Node on 64-bit Windows: that is where the launcher looks.
        for version, name, views, mode in [
                ("6.1", "Win7", (), "fresh"), ("6.1", "Win7", ("32",), "update"),
                ("6.2", "Win8", (), "fresh"), ("6.3", "WinBlue", ("32",), "update"),
                ("5.1", "XP", (), "fresh"), ("5.1", "XP", ("32",), "update")]:
            with self.subTest(version=version, views=views):
                self.Check(medium, version, name, views, mode)

    @unittest.skipUnless(NATIVE64, "64-bit Windows only")
    def test_a_registration_only_in_the_64_bit_view_is_not_the_product(self):
        medium = Medium(self.prefix, "silent64")
        self.Check(medium, "6.2", "Win8", ("64",), "fresh")
        self.Check(medium, "6.2", "Win8", ("32", "64"), "update")


class Failures(WineTestCase):
    """What the launcher reports and returns when it cannot start the setup."""

    def Failed(self, medium):
        command_line = medium.Fill(WIN7_X)
        return self.ExpectedStart("OS is Win7") + [
            ("line", "Vista Setup Path: " + command_line + "\n"),
            ("line", "Calling the setup : " + command_line + "\n"),
            ("line", "LpCmdLine is: /x\n"),
            ("line", "Setup call Failed\n"),
            ("line", "Exiting the Setup helper\n")]

    def setUp(self):
        self.prefix.SetVersion("6.1")

    def test_setup_program_missing(self):
        for version, name in [("6.1", "Win7"), ("5.1", "XP")]:
            with self.subTest(version=version):
                row = ROWS[name]
                self.prefix.SetVersion(version)
                medium = Medium(self.prefix, "missing")
                os.remove(medium.Path(name, "Install_CD", "Setup.exe"))
                run = Launch(self.prefix, medium, "/x")
                self.assertEqual(run.exit_code, 2)
                self.AssertTrace(run, self.ExpectedStart(row.release) + [
                    ("line", medium.Fill(row.missing))])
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
        self.AssertTrace(run, self.ExpectedStart("OS is Win7") + [
            ("line",
             medium.Fill("Path not Found! - {root}\\Win7\\Win7\\Install_CD\\Setup.exe\n"))])

    def test_child_exit_code_is_not_read(self):
        medium = Medium(self.prefix, "exit-code")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_EXIT_CODE": "1603"})
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(Messages(run.records)[-2:], ["Setup call Successful\n",
                                              "Exiting the Setup helper\n"])


class ExitCodes(WineTestCase):
    """The setup program's exit code: the launcher's own on an image built
    with SETUP_PASS_EXIT_CODE ON, traced after "Setup call Successful"; 0
    from every other image, with no such line."""

    def test_the_setup_programs_code(self):
        medium = Medium(self.prefix, "exit codes")
        self.prefix.SetState(version32="6.1", version64="6.1")
        for code, line in [(0, "Setup program exit code: 0 (0x0)\n"),
                           (3010, "Setup program exit code: 3010 (0xBC2)\n"),
                           (1641, "Setup program exit code: 1641 (0x669)\n"),
                           (1603, "Setup program exit code: 1603 (0x643)\n"),
                           # A crash's code needs all 32 bits, and reads as
                           # negative in decimal.
                           (0xC0000005,
                            "Setup program exit code: -1073741819 (0xC0000005)\n")]:
            with self.subTest(code=code):
                run = Launch(self.prefix, medium, "/x", env={"STANDIN_EXIT_CODE": str(code)})
                tail = Messages(run.records)[-3:] if Built().passes_exit_code else Messages(
                    run.records)[-2:]
                if Built().passes_exit_code:
                    self.assertEqual((run.exit_code, tail), (code, [
                        "Setup call Successful\n", line, "Exiting the Setup helper\n"]))
                else:
                    self.assertEqual((run.exit_code, tail), (0, [
                        "Setup call Successful\n", "Exiting the Setup helper\n"]))


class Waiting(WineTestCase):
    """The launcher waits for its child, and for nothing beyond it."""

    def test_waits_for_the_child(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "wait")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_SLEEP_MS": "2000"})
        self.assertEqual(run.exit_code, 0)
        # The stand-in writes its record after its wait, just before it ends:
        # there when the viewer returns, it shows that the launcher ended
        # after its child.
        self.assertIsNotNone(run.received)

    def test_does_not_wait_for_the_grandchild(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "grandchild")
        run = Launch(self.prefix, medium, "/x", env={"STANDIN_GRANDCHILD_MS": "5000"})
        self.assertEqual(run.exit_code, 0)
        self.assertIsNotNone(run.received)
        # The grandchild writes its record after 5 s: none yet is the sign,
        # whatever the machine's load, that the launcher did not wait for it.
        self.assertFalse(os.path.exists(medium.grandchild_record),
                         "the launcher waited for the grandchild")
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
        program = medium.Fill(WIN7_PROGRAM)
        command_line = medium.Fill(WIN7_X)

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
        self.assertEqual(received["commandLine"], medium.Fill(WIN7_X))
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
        uninstall = Built().uninstall_key_wow64 if NATIVE64 else Built().uninstall_key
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
        self.assertFalse([line for line in lines if Built().product_code in line and "CreateKey" in line])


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
        command_line = self.medium.Fill(WIN7_X)
        self.assertEqual(run.exit_code, 0)
        self.AssertTrace(run, self.ExpectedStart("OS is Win7") + [
            ("line", "Vista Setup Path: " + command_line + "\n"),
            ("line", "Calling the setup : " + command_line + "\n"),
            ("line", "LpCmdLine is: /x\n"),
            ("line", "Setup call Successful\n"),
            ("line", "Exiting the Setup helper\n")])
        self.assertEqual(run.received["commandLine"], command_line)

    # Starts enough that a good guard fails only by a fluke of about 1 in
    # 67 million: a bit of a uniform guard keeps its value over n starts
    # with a chance of 2 in 2**n, so some bit of 32 does with at most
    # 32 * 2 / 2**n, 2**-26 for n = 32.
    STARTS = 32

    def test_the_guard_is_set_anew_for_each_start(self):
        guards = [self.Probe("/x")[1] for _ in range(self.STARTS)]
        self.assertNotIn(0, guards)
        self.assertEqual(len(set(guards)), len(guards), [f"{g:08X}" for g in guards])
        # Every bit takes both values: a guard drawn from fewer bits (masked
        # to 16, or high bits that follow a slow counter) leaves some fixed.
        fixed = [bit for bit in range(32) if len({guard >> bit & 1 for guard in guards}) == 1]
        self.assertEqual(fixed, [], [f"{g:08X}" for g in guards])


VIEWER = os.path.join(TOOLS, "TraceViewer.exe")
STANDIN = os.path.join(TOOLS, "StandIn.exe")
COMPUTER_NAME_KEY = r"HKLM\System\CurrentControlSet\Control\ComputerName\ActiveComputerName"


def WindowsText(error):
    """A message's end: Windows' own words for the error (Wine's have no
    parentheses), then its number."""
    return r"[^()\n]+ \(error %d\)" % error


def Readable(text):
    """A text as the tools quote it for people: in quotation marks, with the
    quotation marks inside escaped and backslashes left alone."""
    return '"' + text.replace('"', '\\"') + '"'


def StartRecord(line):
    """The viewer's readable start record, split into pid, command line, local
    time and computer name."""
    match = re.fullmatch(r'-- start pid (\d+) "(.*)" at (\S+) on "(.*)"', line)
    return match and (int(match.group(1)), match.group(2).replace('\\"', '"'), match.group(3),
                      match.group(4).replace('\\"', '"'))


class Viewer(WineTestCase):
    """The trace viewer itself: exit codes, time limit, records as sent, the
    trace file, and what it says about its own mistakes."""

    def Released(self, medium):
        """A file beside the medium, not there yet, that ends the stand-in's
        wait (STANDIN_SLEEP_UNTIL) once the test makes it: made at the end
        in any case, so that no stand-in outlives the test."""
        release = os.path.join(os.path.dirname(medium.root), "release")
        if os.path.exists(release):
            os.remove(release)
        self.addCleanup(lambda: open(release, "a").close())
        return release

    def View(self, medium, arguments, env=None):
        extra = {"STANDIN_RECORD": Win(medium.record)}
        extra.update(env or {})
        if os.path.exists(medium.record):
            os.remove(medium.record)
        return self.prefix.Wine([VIEWER] + arguments, env=extra, timeout=60)

    def test_every_outcome_ends_with_one_closing_record(self):
        medium = Medium(self.prefix, "viewer-outcomes")
        standin = medium.Fill('"%s"' % WIN7_PROGRAM)
        ended = ("time limit of 1 s reached; the program was ended with exit code 1460, what it "
                 "started was left running")
        cases = [
            # (options, the stand-in's settings, exit code, closing record: readable, JSON)
            (["--timeout", "60"], {"STANDIN_EXIT_CODE": "1603"}, 1603,
             "-- exit code 1603", {"event": "exit", "code": 1603}),
            # A program's own code in the viewer's block: the record tells them apart.
            (["--timeout", "60"], {"STANDIN_EXIT_CODE": "122"}, 122,
             "-- exit code 122", {"event": "exit", "code": 122}),
            # A stand-in that would wait a day: the record it did not write
            # shows that the time limit ended it.
            (["--timeout", "1"], {"STANDIN_SLEEP_MS": "86400000"}, 124,
             "-- " + ended + " (exit code 124)",
             {"event": "timeout", "code": 124, "seconds": 1, "message": ended}),
        ]
        for options, settings, code, readable, closing in cases:
            for json_mode in (False, True):
                with self.subTest(options=options, settings=settings, json=json_mode):
                    done = self.View(medium, (["--json"] if json_mode else []) + options +
                                     ["--", standin + " a"], settings)
                    lines = done.stdout.decode("utf-8").splitlines()
                    # Wine hands Linux the low byte.
                    self.assertEqual(done.returncode, code & 0xFF, done.stderr)
                    if json_mode:
                        records = [json.loads(line) for line in lines]
                        self.assertEqual(records[0]["event"], "start")
                        self.assertEqual(records[0]["commandLine"], standin + " a")
                        self.assertEqual(records[1:], [closing])
                    else:
                        self.assertEqual(StartRecord(lines[0])[1], standin + " a")
                        self.assertEqual(lines[1:], [readable])
                    self.assertEqual(os.path.exists(medium.record), code != 124)
                    if code == 124:
                        self.assertIn(("TraceViewer: " + ended).encode(), done.stderr)

    def test_time_limit_ends_the_program_not_what_it_started(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "viewer-left-running")
        release = self.Released(medium)
        done = self.View(medium, ["--json", "--timeout", "2", "--cwd", Win(medium.root), "--",
                                  '"%s" /x' % Win(medium.Path("Setup.exe"))],
                         {"STANDIN_SLEEP_MS": "86400000", "STANDIN_SLEEP_UNTIL": Win(release)})
        self.assertEqual(done.returncode, 124)
        records = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        self.assertEqual(records[-1]["event"], "timeout")
        # The launcher was ended while it waited for the setup program ...
        self.assertEqual(Messages(records)[-1], "LpCmdLine is: /x\n")
        self.assertFalse(os.path.exists(medium.record))
        # ... which runs on, and ends by itself once it is let go.
        open(release, "w").close()
        deadline = time.monotonic() + 30
        while not os.path.exists(medium.record) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(medium.record), "the setup program was ended too")

    def test_the_start_record_says_when_and_where(self):
        medium = Medium(self.prefix, "viewer-when")
        standin = medium.Fill('"%s"' % WIN7_PROGRAM)
        # The computer's name as Wine reports it: what it took from this
        # machine's host name (upper case, cut at the first dot) into the
        # prefix's registry.
        query = self.prefix.Wine([self.prefix.Program("reg.exe"), "query", COMPUTER_NAME_KEY,
                                  "/v", "ComputerName"])
        [computer] = re.findall(r"ComputerName\s+REG_SZ\s+(\S+)", query.stdout.decode())
        self.assertTrue(socket.gethostname().upper().startswith(computer), computer)
        zones = [
            # (TZ, offset in standard time, in daylight saving time); the two
            # zones with daylight saving have it in opposite halves of the
            # year, so one of them is always in it.
            (TIME_ZONE, "+05:45", None),
            ("Europe/Berlin", "+01:00", "+02:00"),
            ("Australia/Sydney", "+10:00", "+11:00"),
            ("America/St_Johns", "-03:30", "-02:30"),
        ]
        for zone, standard, daylight in zones:
            for json_mode in (False, True):
                with self.subTest(zone=zone, json=json_mode):
                    first = time.time()
                    done = self.View(medium, (["--json"] if json_mode else []) +
                                     ["--timeout", "60", "--", standin], {"TZ": zone})
                    last = time.time()
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                    line = done.stdout.decode("utf-8").splitlines()[0]
                    if json_mode:
                        record = json.loads(line)
                        self.assertEqual(record["commandLine"], standin)
                        when, where = record["localTime"], record["computer"]
                    else:
                        _, command_line, when, where = StartRecord(line)
                        self.assertEqual(command_line, standin)
                    self.assertEqual(where, computer)
                    match = re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d)",
                                         when)
                    self.assertIsNotNone(match, when)
                    # Date, time and offset together name an instant of the run.
                    instant = datetime.datetime.fromisoformat(when).timestamp()
                    self.assertTrue(first - 1 <= instant <= last + 1, (when, first, last))
                    in_daylight = daylight is not None and bool(
                        datetime.datetime.fromtimestamp(instant, zoneinfo.ZoneInfo(zone)).dst())
                    self.assertEqual(match.group(1), daylight if in_daylight else standard)

    def test_without_a_time_limit_it_waits_as_long_as_the_program_runs(self):
        """Wine's server shows each wait for the program's debug events with
        its time-out: none at all unless --timeout asks for one."""
        medium = Medium(self.prefix, "viewer-no-limit")
        standin = medium.Fill('"%s"' % WIN7_PROGRAM)
        cases = [([], None), (["--timeout", "60"], 60), (["--timeout", "86400"], 86400)]
        # One server for the three runs, dumping to a file of its own: the
        # one that a held program (the viewer on a waiting stand-in) starts
        # with +server and the file as its standard error. Its start record
        # shows that the server is up; each run's dumps are what the file
        # gained during it.
        dumps = os.path.join(os.path.dirname(medium.root), "server.txt")
        release = self.Released(medium)
        # The tear-down puts back the kept-up server (RestoreServer).
        self.prefix.StopServer()
        with open(dumps, "wb") as f:
            holder = subprocess.Popen(
                ["wine", VIEWER, "--json", "--", standin],
                env=self.prefix.Env({"WINEDEBUG": "+server", "STANDIN_SLEEP_MS": "86400000",
                                     "STANDIN_SLEEP_UNTIL": Win(release)}),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=f)
        try:
            self.AssertWaits(holder, dumps, medium, standin, cases)
        finally:
            open(release, "a").close()
            holder.wait(60)
            holder.stdout.close()

    def AssertWaits(self, holder, dumps, medium, standin, cases):
        waits = re.compile(r"(\w{4}): wait_debug_event\( debug=(\w+) \)")
        self.assertIn(b'"event":"start"', holder.stdout.readline().replace(b" ", b""))
        for options, limit in cases:
            with self.subTest(options=options):
                before = os.path.getsize(dumps)
                done = self.View(medium, options + ["--", standin], {"STANDIN_SLEEP_MS": "500"})
                self.assertEqual(done.returncode, 0)
                with open(dumps, "rb") as f:
                    text = f.read().decode("utf-8", "replace")
                earlier, lines = text[:before].splitlines(), text[before:].splitlines()
                # The run's viewer, not the held one, which waited before too.
                held = {m.groups() for m in map(waits.match, earlier) if m}
                [(thread, debug)] = {m.groups() for m in map(waits.match, lines) if m} - held
                timeouts = re.findall(r"^%s: select\( .*?timeout=(\S+), .*handles=\{%s\}"
                                      % (thread, debug), "\n".join(lines), re.M)
                self.assertTrue(timeouts)
                for timeout in timeouts:
                    if limit is None:
                        self.assertEqual(timeout, "infinite")
                    else:
                        self.assertRegex(timeout, r"^\+\d+\.\d{7}$")
                        self.assertTrue(limit - 30 < float(timeout) <= limit, timeout)

    def test_readable_records_show_line_ends_and_blanks(self):
        self.prefix.SetVersion("5.1")
        medium = Medium(self.prefix, "viewer-readable")
        os.remove(medium.Path("XP", "Install_CD", "Setup.exe"))
        launcher = '"%s"' % Win(medium.Path("Setup.exe"))
        done = self.View(medium, ["--timeout", "60", "--cwd", Win(medium.root), "--", launcher])
        lines = done.stdout.decode().splitlines()
        self.assertEqual(StartRecord(lines[0])[1], launcher)
        self.assertEqual(lines[2:4], ['"32bit system"' if not self.prefix.native64
                                      else '"64bit system"', '"OS is XP"'])
        self.assertTrue(lines[4].endswith(
            medium.Fill("Path not Found! - {root}\\XP\\Install_CD\\Setup.exe \\n\"")), lines[4])
        self.assertEqual(lines[-1], "-- exit code 2")

    def test_the_trace_file_gets_every_record_appended(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "viewer-out")
        trace = os.path.join(os.path.dirname(medium.root), "trace \u00fc.txt")
        launcher = '"%s" /x' % Win(medium.Path("Setup.exe"))
        runs = [
            # (options, command line, exit code); the first run makes the file.
            (["--timeout", "60"], launcher, 0),
            (["--json", "--timeout", "60"], launcher, 0),
            # A mistake or a program that cannot start is on record there too.
            (["--json", "--timeout", "x"], launcher, 120),
            ([], '"%s"' % Win(medium.Path("missing.exe")), 122),
        ]
        expected = b""
        for options, command_line, code in runs:
            with self.subTest(options=options, command_line=command_line):
                done = self.View(medium, options + ["--out", Win(trace), "--cwd", Win(medium.root),
                                                    "--", command_line])
                self.assertEqual(done.returncode, code, done.stderr[-2000:])
                lines = done.stdout.splitlines()
                self.assertGreaterEqual(len(lines), 10 if code == 0 else 1)
                expected += b"".join(line + b"\r\n" for line in lines)
                with open(trace, "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_the_trace_file_is_written_as_records_arrive(self):
        self.prefix.SetVersion("6.1")
        medium = Medium(self.prefix, "viewer-live")
        trace = os.path.join(os.path.dirname(medium.root), "trace.txt")
        release = self.Released(medium)
        env = self.prefix.Env({"STANDIN_RECORD": Win(medium.record),
                               "STANDIN_SLEEP_MS": "86400000",
                               "STANDIN_SLEEP_UNTIL": Win(release)})
        command = ["wine", VIEWER, "--timeout", "60", "--out", Win(trace), "--cwd",
                   Win(medium.root), "--",
                   '"%s" /x' % Win(medium.Path("Setup.exe"))]
        with tempfile.TemporaryFile() as out:
            viewer = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT)
            try:
                seen = False
                deadline = time.monotonic() + 30
                while not seen and time.monotonic() < deadline and viewer.poll() is None:
                    if os.path.exists(trace):
                        with open(trace, "rb") as f:
                            seen = b"] LpCmdLine is: /x\\n\"\r\n" in f.read()
                    time.sleep(0.1)
                # There while the launcher still waits for the setup program.
                self.assertTrue(seen)
                self.assertFalse(os.path.exists(medium.record))
            finally:
                open(release, "w").close()
                viewer.wait(timeout=60)
        self.assertEqual(viewer.returncode, 0)

    def test_mistakes_are_named_and_nothing_starts(self):
        medium = Medium(self.prefix, "viewer-mistakes")
        standin = medium.Fill('"%s"' % WIN7_PROGRAM)
        missing = Win(os.path.join(os.path.dirname(medium.root), "no such folder"))
        folder = Win(medium.root)
        program = medium.Fill(WIN7_PROGRAM)
        L = re.escape
        seconds = L(": not a whole number of seconds from 1 to 86400")
        cases = [
            # (the viewer's arguments, exit code, message pattern, Windows error in the record)
            ([], 120, L('no command line: it follows "--"'), None),
            (["--"], 120, L('no command line after "--"'), None),
            (["--jsn", "--", standin], 120, L('unknown option "--jsn"'), None),
            (["json", "--", standin], 120,
             L('"json" is not an option; the command line follows "--"'), None),
            (["--timeout", "abc", "--", standin], 120, L('--timeout "abc"') + seconds, None),
            (["--timeout", "0", "--", standin], 120, L('--timeout "0"') + seconds, None),
            (["--timeout", "86401", "--", standin], 120, L('--timeout "86401"') + seconds, None),
            (["--timeout", "--", standin], 120, L("--timeout needs a value"), None),
            (["--out", "", "--", standin], 120, L("--out needs a value, not an empty text"), None),
            (["--cwd", folder, "--cwd", folder, "--", standin], 120, L("--cwd is given twice"),
             None),
            (["--cwd", missing, "--", standin], 120,
             L("--cwd: the folder " + Readable(missing) + " does not exist"), None),
            (["--cwd", program, "--", standin], 120,
             L("--cwd: " + Readable(program) + " is not a folder"), None),
            (["--out", missing + "\\trace.txt", "--", standin], 121,
             L("--out: the folder " + Readable(missing) + " does not exist"), 3),
            (["--out", folder, "--", standin], 121,
             L("--out " + Readable(folder) +
               " is a folder; --out names a file, which the records are appended to"), 5),
            (["--", '"%s\\missing.exe"' % folder], 122,
             L("cannot start " + Readable('"%s\\missing.exe"' % folder) + ": ") + WindowsText(2),
             2),
        ]
        for arguments, code, message, windows_error in cases:
            for json_mode in (False, True):
                with self.subTest(arguments=arguments, json=json_mode):
                    done = self.View(medium, (["--json"] if json_mode else []) + arguments)
                    self.assertEqual(done.returncode, code, done.stderr[-2000:])
                    errors = done.stderr.decode("utf-8").splitlines()
                    self.assertRegex(errors[0], "^TraceViewer: " + message + "$")
                    if code == 120:
                        self.assertTrue(errors[1].startswith("usage: TraceViewer.exe "), errors)
                    [line] = done.stdout.decode("utf-8").splitlines()
                    if json_mode:
                        record = json.loads(line)
                        self.assertEqual((record["event"], record["code"]), ("error", code))
                        self.assertRegex(record["message"], "^" + message + "$")
                        self.assertEqual(record.get("windowsError"), windows_error)
                    else:
                        self.assertRegex(line, "^-- error: " + message +
                                         L(" (exit code %d)" % code) + "$")
                    self.assertFalse(os.path.exists(medium.record), "the program was started")

    def test_help(self):
        for arguments in (["--help"], ["-h"], ["--json", "--timeout", "x", "--help", "--", "y"]):
            with self.subTest(arguments=arguments):
                done = self.prefix.Wine([VIEWER] + arguments)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith(b"usage: TraceViewer.exe [--json] [--out "
                                                       b"FILE] [--timeout SECONDS]"), done.stdout)


class StandIn(WineTestCase):
    """The stand-in's own outcomes: its usage, settings it cannot read,
    records it cannot write and programs it cannot start."""

    SETTINGS = ["STANDIN_RECORD", "STANDIN_EXIT_CODE", "STANDIN_SLEEP_MS", "STANDIN_GRANDCHILD_MS",
                "STANDIN_GRANDCHILD_RECORD", "STANDIN_INHERITED_HANDLE", "STANDIN_CALLER_RECORD",
                "STANDIN_READ_FILE"]

    def test_outcomes(self):
        work = os.path.join(self.prefix.work, "standin")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        record = os.path.join(work, "record.json")
        missing = Win(os.path.join(work, "no such folder"))
        standin = '"%s"' % Win(STANDIN)
        L = re.escape

        def Malformed(name, value, maximum):
            return L('StandIn: %s is "%s": not a whole number from 0 to %d (StandIn.exe --help '
                     'lists the settings)' % (name, value, maximum))

        cases = [
            # (arguments, settings, exit code, message pattern, whether it recorded)
            (["--help"], {"STANDIN_RECORD": ""}, 0, None, False),
            # Asked to record, it is a setup program, whose arguments are the launcher's.
            (["--help"], {}, 0, None, True),
            ([], {"STANDIN_EXIT_CODE": "1603"}, 1603, None, True),
            ([], {"STANDIN_EXIT_CODE": "4294967295"}, 0xFFFFFFFF, None, True),
            ([], {"STANDIN_EXIT_CODE": "abc"}, 120,
             Malformed("STANDIN_EXIT_CODE", "abc", 0xFFFFFFFF), False),
            ([], {"STANDIN_EXIT_CODE": "-1"}, 120,
             Malformed("STANDIN_EXIT_CODE", "-1", 0xFFFFFFFF), False),
            ([], {"STANDIN_EXIT_CODE": "4294967296"}, 120,
             Malformed("STANDIN_EXIT_CODE", "4294967296", 0xFFFFFFFF), False),
            ([], {"STANDIN_SLEEP_MS": "2s"}, 120, Malformed("STANDIN_SLEEP_MS", "2s", 86400000),
             False),
            ([], {"STANDIN_GRANDCHILD_MS": "5 "}, 120,
             Malformed("STANDIN_GRANDCHILD_MS", "5 ", 86400000), False),
            ([], {"STANDIN_INHERITED_HANDLE": "0x10"}, 120,
             Malformed("STANDIN_INHERITED_HANDLE", "0x10", 0xFFFFFFFF), False),
            ([], {"STANDIN_RECORD": missing + "\\record.json"}, 121,
             L("StandIn: cannot write the record " + Readable(missing + "\\record.json") +
               ": the folder " + Readable(missing) + " does not exist"), False),
            ([], {"STANDIN_RECORD": Win(work)}, 121,
             L("StandIn: cannot put the record in place as " + Readable(Win(work)) + ": ") +
             WindowsText(5), False),
            (["--start-inheriting"], {}, 120,
             L("StandIn: --start-inheriting takes one argument, the command line (StandIn.exe "
               "--help lists the settings)"), False),
            (["--start-inheriting", Win(work) + "\\missing.exe"], {}, 122,
             L("StandIn: cannot start " + Readable(Win(work) + "\\missing.exe") + ": ") +
             WindowsText(2), False),
            (["--start-inheriting", standin], {"STANDIN_CALLER_RECORD": missing + "\\caller.json",
                                               "STANDIN_RECORD": ""}, 121,
             L("StandIn: cannot write the record " + Readable(missing + "\\caller.json") +
               ": the folder " + Readable(missing) + " does not exist"), False),
        ]
        for arguments, settings, code, message, recorded in cases:
            with self.subTest(arguments=arguments, settings=settings):
                if os.path.exists(record):
                    os.remove(record)
                env = {"STANDIN_RECORD": Win(record)}
                env.update(settings)
                done = self.prefix.Wine([STANDIN] + arguments, env=env)
                self.assertEqual(done.returncode, code & 0xFF, done.stderr)
                errors = done.stderr.decode("utf-8")
                if message is None:
                    self.assertEqual(errors, "")
                else:
                    self.assertRegex(errors, "^" + message + "\n$")
                self.assertEqual(os.path.exists(record), recorded)
                if arguments == ["--help"] and not recorded:
                    usage = done.stdout.decode("utf-8")
                    for name in self.SETTINGS + ["--start-inheriting"]:
                        self.assertIn(name, usage)
                else:
                    self.assertEqual(done.stdout, b"")


def DeploymentCommands():
    """The deployment commands as docs/deploying.md shows them: each code
    block that follows a "<!-- deployment: NAME -->" comment, by NAME."""
    with open(os.path.join(SOURCE_DIR, "docs", "deploying.md"), encoding="utf-8") as f:
        page = f.read()
    return dict(re.findall(r"^<!-- deployment: (\S+) -->\n```\w*\n(.*?)^```$", page,
                           re.M | re.S))


class Deployment(WineTestCase):
    """The deployment commands of docs/deploying.md, exactly as it writes
    them: the cmd.exe form as a command script through cmd.exe, the Linux
    form through bash, with D: the medium and TraceViewer.exe in C:\\Tools,
    each started in a folder that is not the medium's."""

    # The setup program's command line: the Win7 row's, silent, fresh.
    SILENT = r'D:\Win7\Install_CD\Setup.exe /s /f1 " D:\Win7\Install_CD\setup.iss "'

    def setUp(self):
        self.prefix.SetVersion("6.1")
        self.medium = Medium(self.prefix, "deployment")
        drive = os.path.join(self.prefix.path, "dosdevices", "d:")
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(self.medium.root, drive)
        self.addCleanup(os.remove, drive)
        tools = os.path.join(self.prefix.path, "drive_c", "Tools")
        os.makedirs(tools, exist_ok=True)
        shutil.copy(VIEWER, tools)
        self.trace = os.path.join(self.prefix.path, "drive_c", "windows", "temp",
                                  "setup-trace.txt")
        self.elsewhere = os.path.join(os.path.dirname(self.medium.root), "elsewhere")
        os.makedirs(self.elsewhere)

    def Deploy(self, name, command):
        for stale in (self.medium.record, self.trace):
            if os.path.exists(stale):
                os.remove(stale)
        env = {"STANDIN_RECORD": Win(self.medium.record)}
        if name.endswith("cmd"):
            script = os.path.join(self.elsewhere, "deploy.cmd")
            with open(script, "w", encoding="ascii", newline="\r\n") as f:
                f.write(command)
            return self.prefix.Wine(["cmd.exe", "/c", Win(script)], env=env, cwd=self.elsewhere)
        return self.prefix.Run(["bash", "-c", command], env=env, cwd=self.elsewhere)

    def test_the_documented_commands(self):
        commands = DeploymentCommands()
        self.assertEqual(sorted(commands), ["cmd", "sh", "trace-cmd", "trace-sh"])
        missing = self.medium.Path("Win7", "Install_CD", "Setup.exe")
        cases = [
            # (the medium has the row's setup program, exit code, the trace
            # file's line that tells what happened)
            (True, 0, r'] commandLine is: D:\Win7\Install_CD\Setup.exe /s /f1 \" '
                      r'D:\Win7\Install_CD\setup.iss \"\n"'),
            (False, 2, r'] Path not Found! - D:\Win7\Install_CD\Setup.exe\n"'),
        ]
        for complete, code, telling in cases:
            if not complete:
                os.remove(missing)
            for name, command in sorted(commands.items()):
                with self.subTest(name=name, complete=complete):
                    done = self.Deploy(name, command)
                    self.assertEqual(done.returncode, code, done.stdout[-2000:] +
                                     done.stderr[-2000:])
                    if complete:
                        with open(self.medium.record, encoding="utf-8") as f:
                            received = json.load(f)
                        self.assertEqual((received["commandLine"], received["currentDirectory"]),
                                         (self.SILENT, "D:\\"))
                    else:
                        self.assertFalse(os.path.exists(self.medium.record))
                    if not name.startswith("trace-"):
                        self.assertFalse(os.path.exists(self.trace))
                        continue
                    with open(self.trace, "rb") as f:
                        lines = f.read().decode("utf-8").split("\r\n")
                    self.assertEqual(lines[-1], "")
                    self.assertEqual(StartRecord(lines[0])[1], '"D:\\Setup.exe" /s')
                    self.assertTrue([line for line in lines if line.endswith(telling)], lines)
                    self.assertEqual(lines[-2], "-- exit code %d" % code)
                    self.assertEqual([line for line in lines if line.startswith("-- ")],
                                     [lines[0], lines[-2]])


if __name__ == "__main__":
    unittest.main()
