"""Every script answers --help with its usage on standard output, and a
mistake in its arguments with a message that names it, and neither runs
anything: no package manager, build tool, Wine or signing tool is called and
no build folder appears. The scripts run from a copy of the checkout, with
stand-ins for those programs first on PATH that record each call."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# name: (interpreter, path in the checkout)
SCRIPTS = {
    "build.sh": ("bash", "scripts/build.sh"),
    "demo.sh": ("bash", "scripts/demo.sh"),
    "test.sh": ("bash", "scripts/test.sh"),
    "benchmark.sh": ("bash", "scripts/benchmark.sh"),
    "benchmark-pinning.sh": ("bash", "scripts/benchmark-pinning.sh"),
    "fuzz.sh": ("bash", "scripts/fuzz.sh"),
    "sign.sh": ("bash", "scripts/sign.sh"),
    "verify-release.sh": ("bash", "scripts/verify-release.sh"),
    "trial-pki.sh": ("bash", "scripts/trial-pki.sh"),
    "install-deps.sh": ("bash", "scripts/install-deps.sh"),
    # Plain POSIX sh: run by the shell that would refuse a bash-only line.
    "make_medium.sh": ("sh", "tools/make_medium.sh"),
}

# The programs that the scripts and the build run, whose usage only their
# --help holds: name: (interpreter, path in the checkout, the name their
# usage and messages give).
HELPERS = {
    "make_medium.py": ("/usr/bin/python3", "tools/make_medium.py", "make_medium.sh"),
    "pe_checksum.py": ("/usr/bin/python3", "cmake/pe_checksum.py", "pe_checksum.py"),
    "release_record.py": ("/usr/bin/python3", "scripts/release_record.py", "release_record.py"),
    "trial_tsa.py": ("/usr/bin/python3", "scripts/trial_tsa.py", "trial_tsa.py"),
    "debian_packages.py": ("/usr/bin/python3", "scripts/debian_packages.py",
                           "debian_packages.py"),
}
# Every one of them, by name: (interpreter, path, the name it gives).
ALL = dict({name: (interpreter, path, name) for name, (interpreter, path) in SCRIPTS.items()},
           **HELPERS)

# What a script does its work with; a call to any of them means it ran.
STAND_INS = ["apt-get", "cmake", "ctest", "dpkg", "dpkg-query", "git", "osslsigncode",
             "openssl", "sudo", "wine", "wine64", "wineboot", "wineserver"]

# (script, arguments, what the message must name)
MISTAKES = [(name, ["--no-such-option"], "--no-such-option") for name in ALL] + [
    ("build.sh", ["--product"], "--product needs a FILE"),
    ("build.sh", ["--product", "missing.cmake"], "missing.cmake"),
    ("build.sh", ["--product", "a.cmake", "--product", "b.cmake"], "--product is given twice"),
    ("build.sh", ["windows"], '"windows"'),
    ("demo.sh", ["extra"], '"extra"'),
    ("test.sh", ["extra"], '"extra"'),
    ("test.sh", [""], '""'),
    ("benchmark.sh", ["0"], 'RUNS "0"'),
    ("benchmark.sh", ["-5"], 'RUNS "-5"'),
    ("benchmark.sh", ["10x"], 'RUNS "10x"'),
    ("benchmark.sh", ["010"], 'RUNS "010"'),
    ("benchmark.sh", ["100001"], 'RUNS "100001"'),
    ("benchmark.sh", ["5", "6"], '"6"'),
    ("benchmark-pinning.sh", ["0"], 'RUNS "0"'),
    ("benchmark-pinning.sh", ["-5"], 'RUNS "-5"'),
    ("benchmark-pinning.sh", ["010"], 'RUNS "010"'),
    ("benchmark-pinning.sh", ["5", "6"], '"6"'),
    ("benchmark-pinning.sh", ["--pinned"], "--pinned needs a FILE"),
    ("benchmark-pinning.sh", ["--pinned="], "--pinned needs a FILE"),
    ("benchmark-pinning.sh", ["--pinned", "missing.exe"], 'missing.exe'),
    ("benchmark-pinning.sh", ["--pinned", "a.exe", "--pinned", "b.exe"],
     "--pinned is given twice"),
    ("fuzz.sh", ["1.5"], 'SECONDS "1.5"'),
    ("fuzz.sh", [""], 'SECONDS ""'),
    ("fuzz.sh", ["604801"], 'SECONDS "604801"'),
    ("fuzz.sh", ["30", "--help"], '"--help"'),
    ("sign.sh", ["--default-product=yes"], "--default-product takes no value"),
    ("trial-pki.sh", [], "name the FOLDER"),
    ("trial-pki.sh", [""], "FOLDER is empty"),
    ("trial-pki.sh", ["a", "b"], "one FOLDER at a time"),
    ("trial-pki.sh", ["--serve", "a", "b"], "one FOLDER at a time"),
    ("trial-pki.sh", ["--serve"], "--serve needs a value"),
    # Nothing in a folder that is there is overwritten, nor a file replaced.
    ("trial-pki.sh", ["../checkout/scripts"], "../checkout/scripts is not empty"),
    ("trial-pki.sh", ["../checkout/scripts/sign.sh"], "exists and is not a folder"),
    ("trial-pki.sh", ["keys", "--password", "s3cret"], "--password"),
    ("trial-pki.sh", ["keys", "--password-env", "s3cret value"], "not a password"),
    ("trial-pki.sh", ["keys", "--password-file", "missing.txt"], "missing.txt"),
    ("trial-pki.sh", ["keys", "--password-file", "p", "--password-env", "P"],
     "--password-file or --password-env"),
    ("trial-pki.sh", ["keys", "--password-env", "NOT_SET_IN_THE_TESTS"], "is not set"),
    ("trial-pki.sh", ["keys", "--name", "a/CN=b"], '--name "a/CN=b"'),
    ("trial-pki.sh", ["keys", "--port", "3161"], "--port goes with --serve"),
    ("trial-pki.sh", ["--serve", "keys", "--port", "65536"], '--port "65536"'),
    ("trial-pki.sh", ["--serve", "keys", "--port", "-1"], '--port "-1"'),
    ("trial-pki.sh", ["--serve", "keys", "--password-env", "P"], "--serve takes no password"),
    ("trial-pki.sh", ["--serve", "../checkout/scripts"], "not a folder that trial-pki.sh made"),
    ("install-deps.sh", ["extra"], '"extra"'),
    ("make_medium.sh", ["DEST"], "DEST and LAUNCHER are needed"),
    ("make_medium.py", ["--list-rows"], "--list-rows takes LAUNCHER and nothing else"),
    ("make_medium.py", ["--row", "Win7"], '--row "Win7": give it as RELEASE=PROGRAM'),
    ("pe_checksum.py", [], "give one IMAGE"),
    ("pe_checksum.py", ["a.exe", "b.exe"], '"b.exe"'),
    ("pe_checksum.py", ["--checksum=0", "a.exe"], "unknown option --checksum"),
    ("release_record.py", [], "give RECORD and WORK"),
    ("release_record.py", ["--force", "record.json", "work"], "unknown option --force"),
    ("trial_tsa.py", ["keys"], "give FOLDER and PORT"),
    ("debian_packages.py", [], "give --installed and the packages"),
    ("debian_packages.py", ["--installed"], "give --installed and the packages"),
    ("debian_packages.py", ["clang-14"], "give --installed and the packages"),
    ("debian_packages.py", ["--installed", "-S", "/bin/sh"], "unknown option -S"),
    ("trial_tsa.py", ["keys", "65536"], 'PORT "65536"'),
]

# A run that goes ahead: each must reach a stand-in, or the check above
# could not see a script that runs.
RUNS = [("build.sh", []), ("demo.sh", []), ("test.sh", []), ("benchmark.sh", ["5"]),
        ("benchmark-pinning.sh", ["5"]),
        ("fuzz.sh", ["30"]), ("install-deps.sh", [])]


def Listing(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


class ScriptArgumentsTest(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="setup-scripts.")
        self.addCleanup(shutil.rmtree, work)
        self.checkout = os.path.join(work, "checkout")
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts"),
                        os.path.join(self.checkout, "scripts"))
        os.makedirs(os.path.join(self.checkout, "tools"))
        for name in ["make_medium.sh", "make_medium.py"]:
            shutil.copy2(os.path.join(SOURCE_DIR, "tools", name),
                         os.path.join(self.checkout, "tools"))
        # The build's Python modules, which the helpers import.
        shutil.copytree(os.path.join(SOURCE_DIR, "cmake"), os.path.join(self.checkout, "cmake"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(os.path.join(SOURCE_DIR, "resources"),
                        os.path.join(self.checkout, "resources"))
        self.record = os.path.join(work, "calls.txt")
        stand_ins = os.path.join(work, "stand-ins")
        os.makedirs(stand_ins)
        for name in STAND_INS:
            path = os.path.join(stand_ins, name)
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\necho "{name} $*" >>"$SCRIPTS_TEST_RECORD"\nexit 1\n')
            os.chmod(path, 0o755)
        self.environment = dict(os.environ, SCRIPTS_TEST_RECORD=self.record,
                                PYTHONDONTWRITEBYTECODE="1",
                                PATH=stand_ins + os.pathsep + os.environ["PATH"])
        self.cwd = os.path.join(work, "cwd")
        os.makedirs(self.cwd)
        self.before = Listing(self.checkout)

    def Run(self, name, arguments):
        """(exit code, stdout, stderr, the stand-ins' record) of one run."""
        if os.path.exists(self.record):
            os.remove(self.record)
        interpreter, path, _ = ALL[name]
        done = subprocess.run([interpreter, os.path.join(self.checkout, path)] + arguments,
                              cwd=self.cwd, env=self.environment, capture_output=True,
                              text=True, timeout=120, stdin=subprocess.DEVNULL)
        calls = ""
        if os.path.exists(self.record):
            with open(self.record) as f:
                calls = f.read()
        return done.returncode, done.stdout, done.stderr, calls

    def AssertNothingRan(self, calls):
        self.assertEqual(calls, "", "a stand-in was called")
        self.assertEqual(Listing(self.checkout), self.before, "the checkout changed")
        self.assertFalse(os.path.exists(os.path.join(self.checkout, "build")))
        self.assertEqual(os.listdir(self.cwd), [], "the current folder changed")

    def test_help_prints_the_usage_and_runs_nothing(self):
        for name, (_, _, said) in ALL.items():
            for option in ["--help", "-h"]:
                with self.subTest(script=name, option=option):
                    status, stdout, stderr, calls = self.Run(name, [option])
                    self.assertEqual(status, 0, stderr)
                    self.assertTrue(stdout.startswith(f"usage: {said}"), stdout)
                    self.assertEqual(stderr, "")
                    self.AssertNothingRan(calls)

    def test_a_mistake_is_named_and_runs_nothing(self):
        for name, arguments, named in MISTAKES:
            with self.subTest(script=name, arguments=arguments):
                status, stdout, stderr, calls = self.Run(name, arguments)
                if arguments == ["--no-such-option"] or name in HELPERS:
                    self.assertEqual(status, 2, stdout + stderr)
                else:
                    self.assertNotEqual(status, 0, stdout)
                self.assertIn(named, stderr)
                self.assertTrue(stderr.startswith(f"{ALL[name][2]}: "), stderr)
                self.AssertNothingRan(calls)

    def test_pe_checksum_writes_only_the_image_it_is_given(self):
        """A PE image whose checksum field is wrong, in files named as
        options: --help prints the usage and leaves them; after "--" the
        name is the image, which alone is written."""
        header = b"MZ" + bytes(58) + (64).to_bytes(4, "little")
        image = header + b"PE\0\0" + bytes(84) + (0x1234).to_bytes(4, "little") + bytes(40)
        for name in ("--help", "-h"):
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(image)
        for arguments, status, written in [(["--help"], 0, []), (["-h"], 0, []),
                                           (["--", "--help"], 0, ["--help"])]:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.Run("pe_checksum.py", arguments)[0], status)
                for name in ("--help", "-h"):
                    with open(os.path.join(self.cwd, name), "rb") as f:
                        data = f.read()
                    # The field at 64 + 4 + 20 + 64; the true sum of this image:
                    # "MZ", 64 and "PE" as words, 0x9fdd, and its length, 196.
                    field = data[152:156]
                    self.assertEqual(field, bytes.fromhex("a1a00000") if name in written
                                     else bytes.fromhex("34120000"), name)
                    self.assertEqual(data[:152] + data[156:], image[:152] + image[156:])

    def test_a_run_that_goes_ahead_reaches_a_stand_in(self):
        for name, arguments in RUNS:
            with self.subTest(script=name, arguments=arguments):
                status, _, stderr, calls = self.Run(name, arguments)
                self.assertNotEqual(status, 0, stderr)
                self.assertIn("dpkg-query ", calls)

    def test_a_trial_pki_that_fails_leaves_nothing(self):
        """openssl's stand-in fails: the folder trial-pki.sh made is gone, the
        empty one it was given is empty again."""
        os.makedirs(os.path.join(self.cwd, "empty"))
        for folder in ["new", "empty"]:
            with self.subTest(folder=folder):
                status, _, stderr, calls = self.Run("trial-pki.sh", [folder])
                self.assertEqual(status, 1, stderr)
                self.assertIn("openssl ", calls)
                self.assertEqual(os.listdir(self.cwd), ["empty"])
                self.assertEqual(os.listdir(os.path.join(self.cwd, "empty")), [])


# The cache lines of a tree configured as the case says; "" when the tree
# has none.
OWN = "SETUP_PRODUCT_FILE:FILEPATH=/release/acme.cmake\n"
PINNED_OWN = OWN + "SETUP_PINNED_LISTING:FILEPATH=/release/pins.json\n"
# (case, cache of build/windows, cache of build/host, the configure step
# test.sh must run after the tests, the line that says so)
KEPT_DEFINITIONS = [
    ("a fresh clone", None, None, [], []),
    ("the default definition", "SETUP_PRODUCT_FILE:FILEPATH=@/resources/product.cmake\n",
     "SETUP_PRODUCT_FILE:FILEPATH=\n", [], []),
    ("build.sh --product", OWN, None,
     ["cmake --preset windows -DSETUP_PRODUCT_FILE=/release/acme.cmake",
      "cmake --build --preset windows"],
     ["test.sh: build/windows is configured and built again for /release/acme.cmake, "
      "as it was before the tests"]),
    ("a pinned rebuild's listing, and a host tree of its own", PINNED_OWN, OWN,
     ["cmake --preset host -DSETUP_PRODUCT_FILE=/release/acme.cmake",
      "cmake --build --preset host",
      "cmake --preset windows -DSETUP_PRODUCT_FILE=/release/acme.cmake "
      "-DSETUP_PINNED_LISTING=/release/pins.json",
      "cmake --build --preset windows"],
     ["test.sh: build/host is configured and built again for /release/acme.cmake, "
      "as it was before the tests",
      "test.sh: build/windows is configured and built again for /release/acme.cmake, "
      "as it was before the tests"]),
]


class TestKeepsTheDefinitionTest(unittest.TestCase):
    """test.sh configures every tree afresh, with the default definition; a
    tree that a user configured for their own is configured and built for it
    again afterwards. cmake and ctest are stand-ins that succeed."""

    def Run(self, windows_cache, host_cache, restore_fails=False):
        work = tempfile.mkdtemp(prefix="setup-scripts.")
        self.addCleanup(shutil.rmtree, work)
        checkout = os.path.join(work, "checkout")
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts"), os.path.join(checkout, "scripts"))
        for tree, cache in [("windows", windows_cache), ("host", host_cache)]:
            if cache is not None:
                os.makedirs(os.path.join(checkout, "build", tree))
                with open(os.path.join(checkout, "build", tree, "CMakeCache.txt"), "w") as f:
                    f.write(cache.replace("@", checkout))
        record = os.path.join(work, "calls.txt")
        stand_ins = os.path.join(work, "stand-ins")
        os.makedirs(stand_ins)
        failing = "--preset windows -D" if restore_fails else "never"
        bodies = {"dpkg-query": 'printf "install ok installed"\n',
                  "cmake": f'case "$*" in *"{failing}"*) exit 1 ;; esac\n',
                  "ctest": ""}
        for name, body in bodies.items():
            with open(os.path.join(stand_ins, name), "w") as f:
                f.write(f'#!/bin/sh\necho "{name} $*" >>"{record}"\n{body}exit 0\n')
            os.chmod(os.path.join(stand_ins, name), 0o755)
        done = subprocess.run(["bash", os.path.join(checkout, "scripts", "test.sh")],
                              cwd=work, capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL,
                              env=dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"]))
        with open(record) as f:
            calls = f.read().splitlines()
        return done, calls

    def test_a_users_definition_is_configured_again_after_the_tests(self):
        for case, windows_cache, host_cache, restore, said in KEPT_DEFINITIONS:
            with self.subTest(case=case):
                done, calls = self.Run(windows_cache, host_cache)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                # Every tree is configured afresh with the default definition
                # (the release tree with its test images) and tested, then
                # the user's trees are configured again.
                for tree in ["host", "sanitize", "windows-gcc", "windows-msvc"]:
                    self.assertIn("cmake --preset %s --fresh" % tree, calls)
                self.assertIn("cmake --preset windows --fresh -DSETUP_TEST_IMAGES=ON", calls)
                tests = [i for i, c in enumerate(calls) if c.startswith("ctest ")]
                self.assertEqual(sorted(re.sub(r"--parallel [0-9]+$", "--parallel N", calls[i])
                                        for i in tests),
                                 ["ctest --preset %s --parallel N" % tree for tree in
                                  ["host", "sanitize", "windows", "windows-gcc", "windows-msvc"]])
                self.assertEqual(calls[tests[-1] + 1:], restore)
                self.assertEqual([line for line in done.stdout.splitlines()
                                  if line.startswith("test.sh: ")], said)

    def test_a_failed_configure_step_says_how_to_go_back(self):
        done, _ = self.Run(OWN, None, restore_fails=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("test.sh: build/windows could not be configured and built again for "
                      "/release/acme.cmake (see build/logs/windows.restore.log); it holds "
                      "resources/product.cmake until: cmake --preset windows "
                      "-DSETUP_PRODUCT_FILE=/release/acme.cmake\n", done.stdout)



class BuildStatusTest(unittest.TestCase):
    """build.sh's status when a step fails: 1, whatever the tool returned
    (make returns 2, which is build.sh's status for wrong usage). cmake is a
    stand-in that fails the step the case names."""

    def test_a_failed_step_is_status_1(self):
        # (the step that fails, with the status it fails with)
        for step, status in [("--preset windows-gcc", 1), ("--build --preset tools", 2),
                             ("--preset windows -D", 1), ("--build --preset windows ", 2)]:
            with self.subTest(step=step):
                work = tempfile.mkdtemp(prefix="setup-scripts.")
                self.addCleanup(shutil.rmtree, work)
                checkout = os.path.join(work, "checkout")
                shutil.copytree(os.path.join(SOURCE_DIR, "scripts"),
                                os.path.join(checkout, "scripts"))
                os.makedirs(os.path.join(checkout, "resources"))
                open(os.path.join(checkout, "resources", "product.cmake"), "w").close()
                stand_ins = os.path.join(work, "stand-ins")
                os.makedirs(stand_ins)
                for name, body in {"dpkg-query": 'printf "install ok installed"\n',
                                   "cmake": f'case "$* " in *"{step}"*) exit {status} ;; esac\n'
                                   }.items():
                    with open(os.path.join(stand_ins, name), "w") as f:
                        f.write(f"#!/bin/sh\n{body}exit 0\n")
                    os.chmod(os.path.join(stand_ins, name), 0o755)
                done = subprocess.run(
                    ["bash", os.path.join(checkout, "scripts", "build.sh")], cwd=work,
                    capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL,
                    env=dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"]))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertNotIn("Built build/windows/Setup.exe", done.stdout)


class PrefixTemplateTest(unittest.TestCase):
    """tests/e2e/prefix.sh create with SETUP_WINE_TEMPLATE: each
    architecture booted once for all the trees that create at once, every
    tree's prefix a copy of it with a registry of its own, and a template
    whose boot failed never copied. wineboot is a stand-in that lays out a
    prefix's files slowly, so that the creates overlap, and records each
    boot; wineserver does nothing."""

    def setUp(self):
        self.work = os.path.join(tempfile.mkdtemp(prefix="setup-scripts."), "a b \u00fc")
        self.addCleanup(shutil.rmtree, os.path.dirname(self.work))
        stand_ins = os.path.join(self.work, "stand-ins")
        os.makedirs(stand_ins)
        self.boots = os.path.join(self.work, "boots")
        bodies = {
            "wine": "exit 0\n",
            "wineserver": "exit 0\n",
            "wineboot": (
                'echo "$WINEARCH $WINEPREFIX" >>"$SETUP_TEST_BOOTS"\n'
                '[ -z "$SETUP_TEST_BOOT_FAILS" ] || { echo "no display" >&2; exit 1; }\n'
                'mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/drive_c/users/u"\n'
                'echo registry >"$WINEPREFIX/system.reg"\n'
                'echo program >"$WINEPREFIX/drive_c/windows/system32/cmd.exe"\n'
                'sleep 1\n'
                'echo profile >"$WINEPREFIX/drive_c/users/u/profile"\n')}
        for name, body in bodies.items():
            with open(os.path.join(stand_ins, name), "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(os.path.join(stand_ins, name), 0o755)
        self.env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"],
                        SETUP_TEST_BOOTS=self.boots)
        self.template = os.path.join(self.work, "build", "wine-template")

    def Create(self, tree, template=True, fails=False):
        """prefix.sh create for tree's folder, started (a Popen)."""
        env = dict(self.env, SETUP_TEST_BOOT_FAILS="1" if fails else "")
        # Not the test command's own, which it exports for its trees.
        env.pop("SETUP_WINE_TEMPLATE", None)
        if template:
            env["SETUP_WINE_TEMPLATE"] = self.template
        return subprocess.Popen(
            ["bash", os.path.join(SOURCE_DIR, "tests", "e2e", "prefix.sh"), "create",
             os.path.join(self.work, "build", tree, "wine"), "win32", "win64"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)

    def Finish(self, process):
        out, err = process.communicate(timeout=60)
        return process.returncode, out + err

    def Boots(self):
        if not os.path.exists(self.boots):
            return []
        with open(self.boots) as f:
            return sorted(os.path.relpath(line.split(" ", 1)[1].strip(), self.work) + " " +
                          line.split(" ", 1)[0] for line in f)

    def test_trees_at_once_share_one_boot_and_copy_it(self):
        creates = [self.Create(tree) for tree in ["windows", "windows-gcc", "windows-msvc"]]
        for create in creates:
            status, output = self.Finish(create)
            self.assertEqual(status, 0, output)
        self.assertEqual(self.Boots(), ["build/wine-template/win32 win32",
                                        "build/wine-template/win64 win64"])
        for tree in ["windows", "windows-gcc", "windows-msvc"]:
            for arch in ["win32", "win64"]:
                prefix = os.path.join(self.work, "build", tree, "wine", arch)
                booted = os.path.join(self.template, arch)
                with self.subTest(tree=tree, arch=arch):
                    # The programs are the template's; what Wine writes is
                    # the tree's own.
                    self.assertTrue(os.path.samefile(
                        os.path.join(prefix, "drive_c/windows/system32/cmd.exe"),
                        os.path.join(booted, "drive_c/windows/system32/cmd.exe")))
                    for own in ["system.reg", "drive_c/users/u/profile"]:
                        self.assertFalse(os.path.samefile(os.path.join(prefix, own),
                                                          os.path.join(booted, own)), own)
                        with open(os.path.join(prefix, own)) as f:
                            self.assertIn(f.read(), ["registry\n", "profile\n"])

    def test_a_failed_boot_is_never_copied(self):
        status, output = self.Finish(self.Create("windows", fails=True))
        self.assertEqual(status, 1, output)
        self.assertIn("could not boot the template prefix " + self.template + "/win32", output)
        self.assertIn("no display", output)
        self.assertFalse(os.path.exists(os.path.join(self.work, "build/windows/wine/win32")))
        # The next create boots again, and succeeds.
        status, output = self.Finish(self.Create("windows-gcc"))
        self.assertEqual(status, 0, output)
        self.assertEqual(self.Boots(), ["build/wine-template/win32 win32"] * 2 +
                         ["build/wine-template/win64 win64"] * 2)

    def test_without_a_template_each_tree_boots_its_own(self):
        creates = [self.Create(tree, template=False) for tree in ["windows", "windows-gcc"]]
        for create in creates:
            status, output = self.Finish(create)
            self.assertEqual(status, 0, output)
        self.assertEqual(self.Boots(), ["build/windows-gcc/wine/win32 win32",
                                        "build/windows-gcc/wine/win64 win64",
                                        "build/windows/wine/win32 win32",
                                        "build/windows/wine/win64 win64"])
        self.assertFalse(os.path.exists(self.template))


if __name__ == "__main__":
    unittest.main()
