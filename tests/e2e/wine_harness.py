"""Runs the real Setup.exe under Wine with the trace viewer and reads back
what it traced and what the stand-in setup program received."""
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
SETUP_EXE = os.path.join(WINDOWS_BUILD, "Setup.exe")
TOOLS = os.path.join(WINDOWS_BUILD, "tools")
MAKE_MEDIUM = os.path.join(SOURCE_DIR, "tools", "make_medium.sh")

VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT = "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT

# "H:MM:SS.mmm [    TTTT] message": hour without a leading zero, the thread
# id in upper-case hex right-aligned in eight places.
PREFIX = re.compile(r"(?s)((?:[0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}) "
                    r"\[( {0,7}[0-9A-F]{1,8})\] (.*)")

ROWS = {"6.1": "Win7", "6.2": "Win8", "6.3": "WinBlue"}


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
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.update(extra or {})
        return env

    def Wine(self, args, env=None, timeout=120):
        """Runs a program under Wine; its output goes through files because
        Wine's child processes keep the caller's pipes open after it ends."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine"] + args, env=self.Env(env), timeout=timeout,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        return done

    def Registry(self, commands):
        """Runs reg.exe command lines in one Wine process. A failed "reg add"
        fails the set-up; a "reg delete" of what is not there is fine."""
        script = os.path.join(self.work, "registry.bat")
        with open(script, "w", newline="\r\n") as f:
            f.write("@echo off\n")
            for command in commands:
                f.write(command + " >nul 2>nul\n")
                if command.startswith("reg add"):
                    # Not "||": Wine's cmd takes that branch after a success too.
                    f.write("if errorlevel 1 exit /b 1\n")
            f.write("exit /b 0\n")
        done = self.Wine(["cmd", "/c", Win(script)])
        if done.returncode != 0:
            raise AssertionError(f"registry set-up failed: {done.stderr!r}")

    def Views(self):
        return ["32", "64"] if self.native64 else ["32"]

    def SetState(self, version32=None, version64=None, product_views=()):
        """Sets CurrentVersion per view and the product's uninstall key in
        exactly the given views (absent from the others)."""
        commands = []
        for view, version in (("32", version32), ("64", version64)):
            if version is not None and view in self.Views():
                commands.append(f'reg add "{VERSION_KEY}" /v CurrentVersion /t REG_SZ '
                                f'/d "{version}" /f /reg:{view}')
        for view in self.Views():
            commands.append(f'reg delete "{UNINSTALL_KEY}" /f /reg:{view}')
        for view in product_views:
            commands.append(f'reg add "{UNINSTALL_KEY}" /f /reg:{view}')
        self.Registry(commands)

    def SetVersion(self, version):
        """The version the launcher reads: the native view's."""
        if self.native64:
            self.SetState(version32="6.0", version64=version)
        else:
            self.SetState(version32=version)


class Medium:
    def __init__(self, prefix, name, folder_name="medium"):
        self.root = os.path.join(prefix.work, name, folder_name)
        shutil.rmtree(os.path.join(prefix.work, name), ignore_errors=True)
        subprocess.run(["bash", MAKE_MEDIUM, self.root, SETUP_EXE,
                        os.path.join(TOOLS, "StandIn.exe")], check=True)
        self.record = os.path.join(prefix.work, name, "received.json")
        self.grandchild_record = os.path.join(prefix.work, name, "grandchild.json")

    def Path(self, *parts):
        return os.path.join(self.root, *parts)


class Run:
    """One launcher run: its trace, exit code and what its child received."""

    def __init__(self, records, exit_code, received, elapsed):
        self.records = records
        self.exit_code = exit_code
        self.received = received
        self.elapsed = elapsed


def Launch(prefix, medium, argument_text=None, cwd=None, env=None, timeout=60):
    command_line = '"%s"' % Win(medium.Path("Setup.exe"))
    if argument_text is not None:
        command_line += " " + argument_text
    extra = {"STANDIN_RECORD": Win(medium.record),
             "STANDIN_GRANDCHILD_RECORD": Win(medium.grandchild_record)}
    extra.update(env or {})
    for stale in (medium.record, medium.grandchild_record):
        if os.path.exists(stale):
            os.remove(stale)
    started = time.monotonic()
    done = prefix.Wine([os.path.join(TOOLS, "TraceViewer.exe"), "--json", "--timeout",
                        str(timeout), "--cwd", Win(cwd or medium.root), "--", command_line],
                       env=extra, timeout=timeout + 30)
    elapsed = time.monotonic() - started
    records = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()
               if line.startswith("{")]
    exits = [r for r in records if r.get("event") == "exit"]
    if not exits:
        raise AssertionError(f"the trace viewer did not report an exit: {done.stdout!r} "
                             f"{done.stderr!r}")
    received = None
    if os.path.exists(medium.record):
        with open(medium.record, encoding="utf-8") as f:
            received = json.load(f)
    return Run(records, exits[-1]["code"], received, elapsed)


class WineTestCase(unittest.TestCase):
    ARCH = os.environ.get("SETUP_WINE_ARCH", "win32")

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix(cls.ARCH)

    def AssertTrace(self, run, expected):
        """expected: ("line", message) for trace lines, ("plain", text) for the
        messages without a prefix, in order. Every trace line's thread id must
        be the launcher's own thread, which made every call."""
        [start] = [r for r in run.records if r.get("event") == "start"]
        texts = [r for r in run.records if "text" in r]
        got = []
        for record in texts:
            self.assertEqual(record["tid"], start["tid"], record)
            match = PREFIX.fullmatch(record["text"])
            if match:
                self.assertEqual(int(match.group(2), 16), start["tid"], record["text"])
                got.append(("line", match.group(3)))
            else:
                got.append(("plain", record["text"]))
        self.assertEqual(got, expected)

    def ExpectedStart(self, release_message):
        arch = "64bit system" if self.prefix.native64 else "32bit system"
        return [("line", "Entering the Setup helper\n"), ("plain", arch),
                ("plain", release_message)]
