"""Runs the real Setup.exe under Wine with the trace viewer and reads back
what it traced, what the stand-in setup program received and, where a test
asks for them, what Wine's debug channels saw of the real calls."""
import datetime
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOWS_BUILD = os.environ.get("SETUP_WINDOWS_BUILD", os.path.join(SOURCE_DIR, "build", "windows"))
# The image under test: the build's own, or another (a signed copy) named here.
SETUP_EXE = os.environ.get("SETUP_EXE", os.path.join(WINDOWS_BUILD, "Setup.exe"))
# The tools, built by GCC in the windows-gcc tree for every tree (the
# tree's SETUP_TOOLS_DIR), with the resolution probe beside them.
TOOLS = os.environ.get("SETUP_TOOLS", os.path.join(SOURCE_DIR, "build", "windows-gcc", "tools"))
RESOLVE_PROBE = os.environ.get("SETUP_RESOLVE_PROBE", os.path.join(TOOLS, "ResolveProbe.exe"))
GUARD_PROBE = os.environ.get("SETUP_GUARD_PROBE",
                             os.path.join(WINDOWS_BUILD, "tests", "e2e", "GuardProbe.exe"))
MAKE_MEDIUM = os.path.join(SOURCE_DIR, "tools", "make_medium.sh")
# The launcher make_medium.sh lays a medium out for, which SETUP_EXE then
# replaces: the pinned tests name the unpinned image here, since for the
# pinned one make_medium.sh refuses the media they need (a row it does not
# pin, a file with a byte changed).
MEDIUM_LAUNCHER = os.environ.get("SETUP_MEDIUM_LAUNCHER", SETUP_EXE)
PREFIX_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "prefix.sh")


def RequireTools():
    """Fails with the command that builds the tools when one is missing."""
    if not TOOLS:
        raise AssertionError(
            "this tree names no folder of the tools: configure it with "
            "-DSETUP_TOOLS_DIR=<a windows-gcc tree>/tools, as the presets do "
            "(cmake --preset windows-gcc && cmake --build --preset tools builds them)")
    for path in [os.path.join(TOOLS, "TraceViewer.exe"), os.path.join(TOOLS, "StandIn.exe"),
                 os.path.join(TOOLS, "EmptyExit.exe"), RESOLVE_PROBE]:
        if not os.path.exists(path):
            raise AssertionError(
                f"{path} is missing: the tools are built by GCC in the windows-gcc tree, "
                "cmake --preset windows-gcc && cmake --build --preset tools (or the tree's "
                "SETUP_TOOLS_DIR names another folder)")


VERSION_KEY = r"SOFTWARE\Microsoft\Windows NT\CurrentVersion"


def RegString(text):
    """text as a registry file's quoted string value."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class BuiltImage:
    """What the build wrote of the image under test, beside it in
    setup_image.json (cmake/medium_table.py, after the link): its product
    values and the rows of its own table."""

    def __init__(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                built = json.load(f)
        except OSError as e:
            raise AssertionError(f"{path}: {e.strerror}; it is written when the image is built "
                                 f"(cmake --build the tree of {WINDOWS_BUILD})")
        self.product = built["product"]
        self.product_code = self.product["productCode"]
        # The medium's rows, one folder each, in the table's order: every
        # medium make_medium.sh lays out holds exactly these.
        self.row_folders = [row["folder"] for row in built["rows"]]
        # An image built with SETUP_PASS_EXIT_CODE ON exits with the setup
        # program's code and traces it after "Setup call Successful".
        self.passes_exit_code = bool(self.product.get("passExitCode"))
        # A pinned image's medium (SETUP_PINNED_MEDIUM): the rows it holds,
        # each copied whole onto every medium made for the image; the image
        # starts no other row.
        self.pinned_folder = self.product.get("pinnedMediumFolder")
        folder = self.pinned_folder
        self.pinned_rows = sorted(row for row in (os.listdir(folder) if folder else [])
                                  if os.path.isdir(os.path.join(folder, row, "Install_CD")))
        self.uninstall_key = ("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                              + self.product_code)
        # The uninstall key as the 32-bit launcher names it on 64-bit Windows.
        self.uninstall_key_wow64 = ("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"
                                    "\\Uninstall\\" + self.product_code)


_BUILT = []


def Built():
    """The BuiltImage of the build under test, read when first asked for."""
    if not _BUILT:
        _BUILT.append(BuiltImage(os.path.join(WINDOWS_BUILD, "setup_image.json")))
    return _BUILT[0]


def PassedOn0():
    """The line an image that passes the setup program's exit code on traces
    after "Setup call Successful" when that code is 0; none from another."""
    return [("line", "Setup program exit code: 0 (0x0)\n")] if Built().passes_exit_code else []


def PinnedChecked(count):
    """The line a pinned image traces once its check of count files passed,
    before the start; none from another image."""
    return [("line", f"Pinned files checked: {count}\n")] if Built().pinned_folder else []



# Every medium lies in a folder whose name holds a blank and a letter outside
# ASCII, so the quoting of the setup program's name is exercised on every run
# and no checkout path can change what the tests expect.
MEDIUM_FOLDER = "media \u00fc 1"

# A time zone five hours and 45 minutes east of UTC, in POSIX form so that it
# needs no zone files: a wrong hour, minute or second in the trace shows.
TIME_ZONE = "XST-5:45"
UTC_OFFSET = datetime.timedelta(hours=5, minutes=45)

# "H:MM:SS.mmm [    TTTT] message" ("%d:%02d:%02d.%03d [%8X] "): the hour
# without a leading zero, so the prefix is 23 or 24 units long, and the thread
# id in upper-case hex right-aligned in eight places.
PREFIX = re.compile(r"(?s)((?:[0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}) "
                    r"\[(?=[ 0-9A-F]{8}\])( *[0-9A-F]{1,8})\] (.*)")


def ParseTraceLine(text):
    """(clock, thread id, message) of a trace line, or None for a text
    without the prefix (the messages the launcher sends as they are)."""
    match = PREFIX.fullmatch(text)
    return match and (match.group(1), int(match.group(2), 16), match.group(3))


def Messages(records):
    """Each text among the viewer's records, less its prefix where it has one."""
    messages = []
    for record in records:
        if "text" in record:
            line = ParseTraceLine(record["text"])
            messages.append(line[2] if line else record["text"])
    return messages


def Win(path):
    """The Windows name of a path of this machine, as Wine's Z: drive has it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    def __init__(self, arch):
        self.arch = arch
        self.path = os.path.join(os.environ["SETUP_WINE_PREFIXES"], arch)
        self.work = os.path.join(os.environ["SETUP_WINE_PREFIXES"], "runs", arch)
        os.makedirs(self.work, exist_ok=True)
        self.native64 = arch == "win64"

    def Env(self, extra=None):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.path, WINEARCH=self.arch, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", TZ=TIME_ZONE)
        env.update(extra or {})
        return env

    def Program(self, name):
        """The Windows path of the prefix's 32-bit build of one of Windows'
        own programs ("reg.exe"): wine runs a 32-bit program itself, but a
        64-bit one or a bare name ("reg") through one more process,
        start.exe."""
        folder = "syswow64" if self.native64 else "system32"
        return f"C:\\windows\\{folder}\\{name}"

    def Wine(self, args, env=None, timeout=120, cwd=None):
        """Runs a program under Wine."""
        return self.Run(["wine"] + args, env=env, timeout=timeout, cwd=cwd)

    def Run(self, command, env=None, timeout=120, cwd=None):
        """Runs a command (wine, or a shell that runs it) with the prefix's
        settings; its output goes through files because Wine's child
        processes keep the caller's pipes open after it ends."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(command, env=self.Env(env), timeout=timeout,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=cwd)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        return done

    def StopServer(self):
        """Ends the prefix's wineserver; the next Wine program starts another.
        That one ends soon after its last program, and a program that starts
        as it ends fails ("wine client error: ... Connection reset by peer"):
        the test's tear-down puts back the kept-up server (RestoreServer)."""
        subprocess.run(["wineserver", "-k"], env=self.Env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.Env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_replaced = True

    def RestoreServer(self):
        """The wineserver as prefix.sh made it, if StopServer replaced it."""
        if getattr(self, "server_replaced", False):
            subprocess.run(["bash", PREFIX_SCRIPT, "restart", os.path.dirname(self.path),
                            self.arch], check=True, stdout=subprocess.DEVNULL)
            self.server_replaced = False

    def Registry(self, deleted, views):
        """Deletes each key of deleted, a list of (key, view), fine when it
        is not there; then for each view of views ({"32": [line, ...]})
        imports a registry file of those lines into that view: one reg.exe
        each, told its view. Deletions are not in the file: Wine's reg.exe
        deletes a file's "[-KEY]" in the 32-bit view whatever the view it
        is told. A failed import fails the set-up: reg.exe says so ("reg:
        Unable to import ...") but may exit with 0."""
        for key, view in deleted:
            self.Wine([self.Program("reg.exe"), "delete", key, "/f", f"/reg:{view}"])
        for view, lines in views.items():
            script = os.path.join(self.work, f"registry{view}.reg")
            with open(script, "w", encoding="ascii", newline="\r\n") as f:
                f.write("Windows Registry Editor Version 5.00\n\n")
                f.write("".join(line + "\n" for line in lines))
            done = self.Wine([self.Program("reg.exe"), "import", Win(script), f"/reg:{view}"])
            said = done.stdout + done.stderr
            if done.returncode != 0 or b"reg: " in said:
                raise AssertionError(f"registry set-up failed in the {view}-bit view: "
                                     f"{said!r}")

    def Views(self):
        return ["32", "64"] if self.native64 else ["32"]

    def SetState(self, version32=None, version64=None, product_views=()):
        """Sets CurrentVersion per view and the product's uninstall key in
        exactly the given views (absent from the others)."""
        views = {}
        for view, version in (("32", version32), ("64", version64)):
            if version is not None and view in self.Views():
                views.setdefault(view, []).extend(
                    [f"[HKEY_LOCAL_MACHINE\\{VERSION_KEY}]",
                     f'"CurrentVersion"={RegString(version)}', ""])
        uninstall = Built().uninstall_key
        for view in product_views:
            views.setdefault(view, []).extend([f"[HKEY_LOCAL_MACHINE\\{uninstall}]", ""])
        self.Registry([("HKLM\\" + uninstall, view) for view in self.Views()], views)

    def SetVersion(self, version):
        """The version the launcher reads: the native view's."""
        if self.native64:
            self.SetState(version32="6.0", version64=version)
        else:
            self.SetState(version32=version)


class Medium:
    def __init__(self, prefix, name):
        self.root = os.path.join(prefix.work, name, MEDIUM_FOLDER)
        shutil.rmtree(os.path.join(prefix.work, name), ignore_errors=True)
        rows = []
        built = Built()
        for row in built.pinned_rows:
            rows += ["--row", f"{row}={os.path.join(built.pinned_folder, row, 'Install_CD')}"]
        made = subprocess.run(["bash", MAKE_MEDIUM] + rows + [self.root, MEDIUM_LAUNCHER,
                               os.path.join(TOOLS, "StandIn.exe")], capture_output=True)
        if made.returncode != 0:
            raise AssertionError(f"make_medium.sh failed: {made.stderr!r}")
        if MEDIUM_LAUNCHER != SETUP_EXE:
            shutil.copyfile(SETUP_EXE, self.Path("Setup.exe"))
        folders = sorted(set(os.listdir(self.root)) - {"Setup.exe", "SHA256SUMS"})
        if folders != sorted(built.row_folders):
            raise AssertionError(f"make_medium.sh laid out the rows {folders}, the build's "
                                 f"table has {built.row_folders}")
        self.record = os.path.join(prefix.work, name, "received.json")
        self.grandchild_record = os.path.join(prefix.work, name, "grandchild.json")

    def Path(self, *parts):
        return os.path.join(self.root, *parts)

    def Fill(self, expected):
        """An expectation with "{root}" standing for the medium's root, as
        Windows names it; any other part is taken as written."""
        return expected.replace("{root}", Win(self.root))


class Run:
    """One launcher run: its trace, exit code, what its child received, the
    wall-clock window it ran in and Wine's debug output."""

    def __init__(self, records, exit_code, received, elapsed, window, stderr):
        self.records = records
        self.exit_code = exit_code
        self.received = received
        self.elapsed = elapsed
        self.window = window
        self.stderr = stderr

    def LauncherThread(self):
        [start] = [r for r in self.records if r.get("event") == "start"]
        return start["tid"]

    def DebugLines(self):
        """Wine's debug lines from the launcher's thread, less their "tid:"."""
        mark = "%04x:" % self.LauncherThread()
        return [line[len(mark):] for line in self.stderr.decode("utf-8", "replace").splitlines()
                if line.startswith(mark)]


def Launch(prefix, medium, argument_text=None, cwd=None, env=None, timeout=60,
           program="Setup.exe"):
    command_line = '"%s"' % Win(medium.Path(program))
    if argument_text is not None:
        command_line += " " + argument_text
    extra = {"STANDIN_RECORD": Win(medium.record),
             "STANDIN_GRANDCHILD_RECORD": Win(medium.grandchild_record)}
    extra.update(env or {})
    for stale in (medium.record, medium.grandchild_record):
        if os.path.exists(stale):
            os.remove(stale)
    started_at = time.time()
    started = time.monotonic()
    done = prefix.Wine([os.path.join(TOOLS, "TraceViewer.exe"), "--json", "--timeout",
                        str(timeout), "--cwd", Win(cwd or medium.root), "--", command_line],
                       env=extra, timeout=timeout + 30)
    elapsed = time.monotonic() - started
    window = (started_at, time.time())
    records = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()
               if line.startswith("{")]
    exits = [r for r in records if r.get("event") == "exit"]
    if not exits:
        raise AssertionError(f"the trace viewer did not report an exit: {done.stdout!r} "
                             f"{done.stderr[-2000:]!r}")
    received = None
    if os.path.exists(medium.record):
        with open(medium.record, encoding="utf-8") as f:
            received = json.load(f)
    return Run(records, exits[-1]["code"], received, elapsed, window, done.stderr)


def WineString(text):
    """A string as Wine's debug channels print it (debugstr_w): backslash
    escapes and \\xxxx for units outside ASCII."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if re.fullmatch(r"[0-9a-fA-F]{4}", text[i + 1:i + 5]):
            out.append(chr(int(text[i + 1:i + 5], 16)))
            i += 5
        else:
            following = text[i + 1:i + 2]
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(following, following))
            i += 2
    return "".join(out)


def SecondsOfDay(clock):
    hours, minutes, seconds = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


class WineTestCase(unittest.TestCase):
    ARCH = os.environ.get("SETUP_WINE_ARCH", "win32")

    def SkipUnlessStartable(self, row):
        """A pinned image starts only the rows of its pinned medium; its
        refusal of the others is tested apart (test_pinned.py)."""
        if Built().pinned_folder and row not in Built().pinned_rows:
            self.skipTest(f"the pinned medium has no {row} row")

    @classmethod
    def setUpClass(cls):
        RequireTools()
        cls.prefix = Prefix(cls.ARCH)

    def tearDown(self):
        self.prefix.RestoreServer()

    def AssertLocalTime(self, run, clock):
        """The trace's local time lies within the run's window, read in the
        run's time zone (a second's slack on either side)."""
        zone = datetime.timezone(UTC_OFFSET)
        first, last = (datetime.datetime.fromtimestamp(t, zone) for t in run.window)
        low = SecondsOfDay(first.strftime("%H:%M:%S.%f")) - 1.0
        high = SecondsOfDay(last.strftime("%H:%M:%S.%f")) + 1.0
        value = SecondsOfDay(clock)
        if high < low + 1.0:  # the window crosses midnight
            self.assertTrue(value >= low or value <= high % 86400, (clock, first, last))
        else:
            self.assertTrue(low <= value <= high, (clock, first, last))

    def AssertTrace(self, run, expected):
        """expected: ("line", message) for trace lines, ("plain", text) for the
        messages without a prefix, in order. Every trace line's thread id must
        be the launcher's own thread, which made every call, and its time the
        local time of the run."""
        tid = run.LauncherThread()
        texts = [r for r in run.records if "text" in r]
        got = []
        for record in texts:
            self.assertEqual(record["tid"], tid, record)
            line = ParseTraceLine(record["text"])
            if line:
                clock, line_tid, message = line
                self.assertEqual(line_tid, tid, record["text"])
                self.AssertLocalTime(run, clock)
                got.append(("line", message))
            else:
                got.append(("plain", record["text"]))
        self.assertEqual(got, expected)

    def ExpectedStart(self, release_message):
        arch = "64bit system" if self.prefix.native64 else "32bit system"
        return [("line", "Entering the Setup helper\n"), ("plain", arch),
                ("plain", release_message)]
