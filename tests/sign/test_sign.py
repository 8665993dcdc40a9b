"""scripts/sign.sh and scripts/verify-release.sh on a copy of this tree's
Setup.exe, with keys made for the run: each key source, the failures that
must leave nothing behind, a local timestamp server, a SoftHSM token, and the
release check on good and spoilt images."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from signing import (ODD_FOLDER, SIGN_SH, SIGNER_EXTENSIONS, SOURCE_DIR, VERIFY_RELEASE_SH,
                     Calls, ClosedPort, Commit, FileOffsets, Git, Keys, RemoveSignature, Sha256,
                     Snapshot, Tampered, TimestampServer, Verify)

WINDOWS_BUILD = os.path.join(SOURCE_DIR, "build", "windows")
IMAGE = os.environ.get("SETUP_SIGN_IMAGE", os.path.join(WINDOWS_BUILD, "Setup.exe"))
WORK = os.path.join(os.environ.get("SETUP_SIGN_WORK", os.path.join(WINDOWS_BUILD, "sign")),
                    ODD_FOLDER)
# The product definition this tree was configured with, for the rebuild.
PRODUCT = os.environ.get("SETUP_SIGN_PRODUCT", "")
# The tree's pinned image, with its product.json and pin listing beside it.
PINNED_IMAGE = os.environ.get("SETUP_SIGN_PINNED_IMAGE", "")
# The second product's image (tests/product/custom_product.cmake), not pinned.
CUSTOM_IMAGE = os.environ.get("SETUP_SIGN_CUSTOM_IMAGE",
                              os.path.join(WINDOWS_BUILD, "custom", "Setup.exe"))
PASSWORD_VARIABLE = "SIGN_TEST_PASSWORD"
NO_TIMESTAMP_WARNING = ("sign.sh: warning: no --timestamp: the signature stops verifying when "
                        "the certificate expires")


class SignTestCase(unittest.TestCase):
    """A folder of the group's own with fresh keys and a copy of the unsigned
    image; gone with its keys when the group ends."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(WORK, cls.__name__)
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        # Also when setUpClass fails half-way: no key outlives the group.
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.keys = Keys(os.path.join(cls.folder, "keys"))
        cls.calls = Calls(os.path.join(cls.folder, "calls"))
        cls.tmp = os.path.join(cls.folder, "tmp")
        os.makedirs(cls.tmp)
        cls.unsigned = os.path.join(cls.folder, "unsigned", "Setup.exe")
        os.makedirs(os.path.dirname(cls.unsigned))
        shutil.copy2(IMAGE, cls.unsigned)
        # The product definition the image was built from, named by its build.
        shutil.copy2(os.path.join(os.path.dirname(IMAGE), "product.json"),
                     os.path.dirname(cls.unsigned))
        with open(cls.unsigned, "rb") as f:
            cls.unsigned_bytes = f.read()

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [], "a temporary file was left")

    def Sign(self, args, env=None, script=SIGN_SH, default_product=True):
        """sign.sh under bash -x, by default told that the project's own
        product code is meant. Whatever the outcome, the unsigned image is
        as it was, and the password shows nowhere: not in the output nor the
        trace, not in what openssl and osslsigncode got as arguments or
        environment."""
        before = Sha256(self.unsigned)
        env = dict(os.environ, TMPDIR=self.tmp, **self.calls.Env(), **(env or {}))
        args = args + (["--default-product"] if default_product else [])
        done = subprocess.run(["bash", "-x", script] + args, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        self.assertEqual(Sha256(self.unsigned), before, "the unsigned image changed")
        self.assertNotIn(self.keys.password, done.stdout + done.stderr)
        self.assertNotIn(self.keys.password, self.calls.Text())
        return done

    def Output(self, name):
        """A signed image's name in a fresh folder of its own."""
        folder = os.path.join(self.folder, "out", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return os.path.join(folder, "Setup.exe")

    def AssertSignedCopy(self, signed, *verify_args):
        """signed verifies against the test CA, without its signature it is
        exactly the unsigned image, and its record and SHA256SUMS lie beside
        it, which sha256sum -c accepts there."""
        folder = os.path.dirname(signed)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["SHA256SUMS", "Setup.exe", "Setup.exe.release.json"])
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout, "Setup.exe: OK\nSetup.exe.release.json: OK\n")
        code, output = Verify(signed, "-CAfile", self.keys.ca, *verify_args)
        self.assertEqual(code, 0, output)
        self.assertIn("Message digest algorithm  : SHA256", output)
        self.assertEqual(RemoveSignature(signed, os.path.join(self.tmp, "removed.exe")),
                         self.unsigned_bytes)
        os.remove(os.path.join(self.tmp, "removed.exe"))
        return output

    def BuiltCopy(self, name, image):
        """A copy of image as its build left it, in a folder of its own: the
        image and its product.json in build/, the product definition and icon
        in definition/, for a pinned image its pins (build/pinned_medium.json)
        and its medium (medium/), product.json naming the copies. File times
        are kept: sign.sh refuses a definition newer than the image. Returns
        the copies' paths by what they are."""
        folder = os.path.join(self.folder, "built", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "build"))
        os.makedirs(os.path.join(folder, "definition"))
        with open(os.path.join(os.path.dirname(image), "product.json"), encoding="utf-8") as f:
            product = json.load(f)
        copies = {"image": os.path.join(folder, "build", "Setup.exe")}
        shutil.copy2(image, copies["image"])
        for key, where in [("productFile", "definition"), ("iconSource", "definition"),
                           ("pinnedMedium", "build")]:
            if key in product:
                copies[key] = os.path.join(folder, where, os.path.basename(product[key]))
                shutil.copy2(product[key], copies[key])
                product[key] = copies[key]
        if "pinnedMediumFolder" in product:
            copies["medium"] = os.path.join(folder, "medium")
            shutil.copytree(product["pinnedMediumFolder"], copies["medium"])
            product["pinnedMediumFolder"] = copies["medium"]
        with open(os.path.join(folder, "build", "product.json"), "w", encoding="utf-8") as f:
            json.dump(product, f)
        return copies

    def PasswordFrom(self, source, password=None):
        """Arguments and environment that give the password by its file or
        by the environment (there, the given one)."""
        if source == "file":
            return ["--password-file", self.keys.password_file], {}
        return (["--password-env", PASSWORD_VARIABLE],
                {PASSWORD_VARIABLE: password or self.keys.password})


class Signing(SignTestCase):
    def test_each_key_source_signs_a_copy_that_verifies(self):
        keys = self.keys
        description, url = "Setup \u00fc \"1\"", "https://example.invalid/setup?a=1&b=2"
        for name, key, password, timestamped in [
                ("PKCS#12, password file", ["--pkcs12", keys.pkcs12], "file", False),
                ("PEM, password from the environment",
                 ["--cert", keys.cert, "--key", keys.encrypted_key], "env", False),
                ("PKCS#12, password from the environment, timestamped",
                 ["--pkcs12", keys.pkcs12, "--description", description, "--url", url], "env",
                 True)]:
            with self.subTest(name):
                signed = self.Output(name)
                password_args, env = self.PasswordFrom(password)
                args = key + password_args + ["--in", self.unsigned, "--out", signed]
                if timestamped:
                    with TimestampServer(keys) as server:
                        done = self.Sign(args + ["--timestamp", server.url], env)
                    self.assertEqual(server.requests, 1)
                else:
                    done = self.Sign(args, env)
                self.assertEqual(done.returncode, 0, done.stderr)
                output = self.AssertSignedCopy(signed, "-TSA-CAfile", keys.tsa_ca)
                (self.assertNotIn if timestamped else self.assertIn)(NO_TIMESTAMP_WARNING,
                                                                     done.stderr)
                if timestamped:
                    self.assertIn("Timestamp Server Signature verification: ok", output)
                    with open(signed, "rb") as f:
                        data = f.read()
                    self.assertIn(description.encode(), data)
                    self.assertIn(url.encode(), data)
                else:
                    self.assertIn("Timestamp is not available", output)

    def test_dual_signature(self):
        """SHA-1 outside for Windows before SHA-2, SHA-256 nested in it, each
        timestamped; removing the signature gives the unsigned bytes back."""
        signed = self.Output("dual")
        with TimestampServer(self.keys) as server:
            done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                              self.keys.password_file, "--dual", "--timestamp", server.url,
                              "--in", self.unsigned, "--out", signed])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(server.requests, 2)
        output = self.AssertSignedCopy(signed, "-TSA-CAfile", self.keys.tsa_ca)
        self.assertEqual(re.findall(r"^Message digest algorithm  : (\w+)", output, re.M),
                         ["SHA1", "SHA256"], output)
        self.assertIn("Number of verified signatures: 2", output)
        self.assertEqual(output.count("Timestamp Server Signature verification: ok"), 2, output)
        with open(signed + ".release.json", encoding="utf-8") as f:
            self.assertEqual(json.load(f)["signed"]["digests"], ["sha1", "sha256"])

    def test_the_release_record(self):
        with open(os.path.join(os.path.dirname(self.unsigned), "product.json"),
                  encoding="utf-8") as f:
            product = json.load(f)
        with open(product["productFile"], encoding="utf-8") as f:
            definition = f.read()
        commit = Git(SOURCE_DIR, "rev-parse", "HEAD")
        clean = Git(SOURCE_DIR, "status", "--porcelain") == ""
        serial = subprocess.run(["openssl", "x509", "-in", self.keys.cert, "-noout", "-serial"],
                                capture_output=True, text=True, check=True).stdout
        for name, timestamped in [("timestamped", True), ("without a timestamp", False)]:
            with self.subTest(name):
                signed = self.Output("record " + name)
                args = ["--pkcs12", self.keys.pkcs12, "--password-file", self.keys.password_file,
                        "--in", self.unsigned, "--out", signed]
                with TimestampServer(self.keys) as server:
                    done = self.Sign(args + (["--timestamp", server.url] if timestamped else []))
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(signed + ".release.json", encoding="utf-8") as f:
                    text = f.read()
                self.assertNotIn(self.keys.password, text)
                self.assertNotIn("PRIVATE KEY", text)
                record = json.loads(text)
                self.assertEqual(record["image"], "Setup.exe")
                self.assertEqual((record["commit"], record["treeClean"]), (commit, clean))
                self.assertEqual(record["product"]["file"]["path"], product["productFile"])
                self.assertEqual(record["product"]["file"]["text"], definition)
                self.assertEqual(record["product"]["file"]["sha256"],
                                 Sha256(product["productFile"]))
                self.assertEqual(record["product"]["icon"]["path"], product["iconSource"])
                self.assertEqual(record["product"]["icon"]["sha256"],
                                 Sha256(product["iconSource"]))
                self.assertEqual(record["product"]["values"]["productCode"],
                                 product["productCode"])
                # The checkout's own tags of its commit: none, or the
                # release's when the checklist tagged it before testing.
                self.assertEqual(record["tags"],
                                 sorted(Git(SOURCE_DIR, "tag", "--points-at", commit).split()))
                # The tools that the build of this tree picked, each with its
                # package: LLVM's of one version.
                tools = record["tools"]
                self.assertEqual(sorted(tools), ["compiler", "linker", "resourceCompiler"])
                for role, name, version, package in [
                        ("compiler", "clang++", r"^Debian clang version (\d+)\.", "clang-"),
                        ("linker", "ld.lld", r"^Debian LLD (\d+)\.", "lld-"),
                        ("resourceCompiler", "llvm-windres", r"^llvm-windres", "llvm-")]:
                    self.assertEqual(tools[role]["path"], product["tools"][role]["path"])
                    llvm = re.fullmatch(r"/usr/lib/llvm-(\d+)/bin/" + re.escape(name),
                                        tools[role]["path"])
                    self.assertTrue(llvm, tools[role])
                    self.assertRegex(tools[role]["version"], version)
                    self.assertEqual(tools[role]["package"], package + llvm.group(1))
                    self.assertRegex(tools[role]["packageVersion"], r"^1:%s\." % llvm.group(1))
                    self.assertEqual(record["toolchain"][tools[role]["package"]],
                                     tools[role]["packageVersion"])
                self.assertEqual(sorted(record["toolchain"]), sorted(
                    [tools[role]["package"] for role in tools] +
                    ["gcc-mingw-w64-i686-win32", "mingw-w64-common", "mingw-w64-i686-dev"]))
                self.assertEqual(record["unsigned"]["sha256"], Sha256(self.unsigned))
                self.assertEqual(record["signed"]["sha256"], Sha256(signed))
                self.assertEqual(record["signed"]["digests"], ["sha256"])
                certificate = record["certificate"]
                self.assertEqual((certificate["subject"], certificate["issuer"]),
                                 ("CN=Setup Test Signer", "CN=Setup Test CA"))
                self.assertEqual("serial=" + certificate["serial"] + "\n", serial)
                self.assertRegex(certificate["notBefore"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
                self.assertEqual(record["timestampServer"], server.url if timestamped else None)
                self.assertNotIn("pinnedMedium", record)

    @unittest.skipUnless(PINNED_IMAGE, "this tree has no pinned image")
    def test_a_pinned_images_record_holds_its_pins(self):
        folder = os.path.dirname(PINNED_IMAGE)
        signed = self.Output("pinned")
        done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file", self.keys.password_file,
                          "--in", PINNED_IMAGE, "--out", signed])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(signed + ".release.json", encoding="utf-8") as f:
            record = json.load(f)
        with open(os.path.join(folder, "pinned_medium.json"), encoding="utf-8") as f:
            self.assertEqual(record["pinnedMedium"], json.load(f))
        # The record alone pins a rebuild as the medium did: the same image.
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            listing = os.path.join(work, "listing.json")
            with open(listing, "w", encoding="utf-8") as f:
                json.dump(record["pinnedMedium"], f)
            again = os.path.join(work, "Setup.exe")
            with open(PINNED_IMAGE, "rb") as f:
                built = f.read()
            # The built image's slots zeroed, as the link leaves them.
            with open(again, "wb") as f:
                f.write(built)
            subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                            "import medium_table; medium_table.write_pins(sys.argv[2], {})",
                            os.path.join(SOURCE_DIR, "cmake"), again], check=True)
            with open(again, "rb") as f:
                self.assertNotEqual(f.read(), built)
            subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "cmake", "medium_table.py"),
                            "pin", again, os.path.join(work, "again.json"), "--listing", listing],
                           check=True, capture_output=True)
            with open(again, "rb") as f:
                self.assertEqual(f.read(), built)

    @unittest.skipUnless(PINNED_IMAGE, "this tree has no pinned image")
    def test_the_last_line_names_the_product_and_its_pins(self):
        def Touched(copies):
            # Newer, but the same bytes: the pins still hold.
            later = os.stat(copies["image"]).st_mtime + 60
            for row in ["Win7", "XP", "WinBlue"]:
                os.utime(os.path.join(copies["medium"], row, "Install_CD", "Setup.exe"),
                         (later, later))

        def FromAListing(copies):
            # As a rebuild of a release is pinned: from a listing, no medium.
            with open(os.path.join(os.path.dirname(copies["image"]), "product.json"),
                      encoding="utf-8") as f:
                product = json.load(f)
            del product["pinnedMediumFolder"]
            with open(os.path.join(os.path.dirname(copies["image"]), "product.json"), "w",
                      encoding="utf-8") as f:
                json.dump(product, f)
            shutil.rmtree(copies["medium"])
            with open(copies["pinnedMedium"], "w", encoding="utf-8") as f:
                json.dump({"layout": 1, "files": {"XP/Install_CD/Setup.exe": "ab" * 32}}, f)
            # The image such a listing pins, as the build's pin step writes it.
            for step in (["medium_table.py", "pin", copies["image"], copies["pinnedMedium"],
                          "--listing", copies["pinnedMedium"]],
                         ["pe_checksum.py", copies["image"]]):
                subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "cmake", step[0]),
                                *step[1:]], check=True, capture_output=True)
            old = os.stat(copies["image"]).st_mtime - 60
            os.utime(copies["pinnedMedium"], (old, old))

        # (case, image, what is done to its copy, the product and pins named)
        for name, image, change, named in [
                ("the second product, not pinned", CUSTOM_IMAGE, None,
                 '{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D} "Example Product" version 2.4.0.17, '
                 'not pinned'),
                ("the pinned image", PINNED_IMAGE, None,
                 '{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58} "Setup" version 1.0.0.1, pinned (9 files)'),
                ("the pinned image, its setup programs touched", PINNED_IMAGE, Touched,
                 '{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58} "Setup" version 1.0.0.1, pinned (9 files)'),
                ("pinned from a listing of one file", PINNED_IMAGE, FromAListing,
                 '{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58} "Setup" version 1.0.0.1, pinned (1 file)')]:
            with self.subTest(name):
                copies = self.BuiltCopy(name, image)
                if change:
                    change(copies)
                signed = self.Output("named " + name)
                done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                                  self.keys.password_file, "--in", copies["image"], "--out",
                                  signed])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[-1], (
                    f"sign.sh: signed {signed} ({os.path.getsize(signed)} bytes, from "
                    f"{copies['image']}, {os.path.getsize(copies['image'])} bytes): {named}; "
                    f"record {signed}.release.json, sums {os.path.dirname(signed)}/SHA256SUMS"))

    def test_a_tampered_byte_fails_verification(self):
        signed = self.Output("tampered")
        done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file", self.keys.password_file,
                          "--in", self.unsigned, "--out", signed])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(Verify(signed, "-CAfile", self.keys.ca)[0], 0)
        offsets = FileOffsets(signed)
        for where in ["code", "resources"]:
            with self.subTest(where):
                tampered = Tampered(signed, os.path.join(self.tmp, "tampered.exe"), offsets[where])
                code, output = Verify(tampered, "-CAfile", self.keys.ca)
                os.remove(tampered)
                self.assertNotEqual(code, 0, output)

    def test_defaults_are_the_checkouts_own_build_folders(self):
        checkout = os.path.join(self.folder, "a checkout")
        script = os.path.join(checkout, "scripts", "sign.sh")
        # sign.sh and what it reads of its checkout: the default definition,
        # by the record's reader.
        for folder in ["scripts", "cmake", "resources"]:
            shutil.copytree(os.path.join(SOURCE_DIR, folder), os.path.join(checkout, folder))
        os.makedirs(os.path.join(checkout, "build", "windows"))
        shutil.copy2(self.unsigned, os.path.join(checkout, "build", "windows", "Setup.exe"))
        shutil.copy2(os.path.join(os.path.dirname(self.unsigned), "product.json"),
                     os.path.join(checkout, "build", "windows"))
        done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file", self.keys.password_file],
                         script=script)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.AssertSignedCopy(os.path.join(checkout, "build", "signed", "Setup.exe"))
        self.assertEqual(Sha256(os.path.join(checkout, "build", "windows", "Setup.exe")),
                         Sha256(self.unsigned))

    def test_help(self):
        for script in [SIGN_SH, VERIFY_RELEASE_SH]:
            with self.subTest(os.path.basename(script)):
                done = subprocess.run(["bash", script, "--help"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("usage: "), done.stdout)


class Failures(SignTestCase):
    """Each failure names what failed, ends with a non-zero status and leaves
    no signed file, no temporary file, and no older signed copy either."""

    def test_failures(self):
        keys = self.keys
        not_an_image = keys.cnf
        p12 = ["--pkcs12", keys.pkcs12]
        pem = ["--cert", keys.cert, "--key", keys.encrypted_key]
        right_file = ["--password-file", keys.password_file]
        wrong_file = ["--password-file", keys.wrong_password_file]
        from_env = ["--password-env", PASSWORD_VARIABLE]
        right_env = {PASSWORD_VARIABLE: keys.password}
        timestamp = ["--timestamp", "http://127.0.0.1:%d/" % ClosedPort()]
        # (case, arguments, environment, exit status, what the message names)
        for name, args, env, status, what in [
                ("wrong PKCS#12 password", p12 + wrong_file, {}, 1, "password"),
                ("wrong PEM password from the environment", pem + from_env,
                 {PASSWORD_VARIABLE: "not the password"}, 1, "password"),
                ("encrypted PEM key without a password", pem, {}, 1, "password"),
                ("PKCS#12 without its password", p12, {}, 1, "password"),
                ("password variable not set", p12 + from_env, {}, 1, "password"),
                ("a certificate given as the PKCS#12 file", ["--pkcs12", keys.cert] + right_file,
                 {}, 1, "key"),
                ("a key that is not the certificate's",
                 ["--cert", keys.cert, "--key", keys.other_key], {}, 1, "key"),
                ("missing key file", ["--pkcs12", keys.pkcs12 + ".missing"] + right_file, {}, 1,
                 "key"),
                # Past openssl's look at the key: osslsigncode's own words are shown.
                ("unreachable timestamp server", p12 + from_env + timestamp, right_env, 1,
                 "timestamp server"),
                ("missing input", p12 + right_file + ["--in", self.unsigned + ".missing"], {}, 1,
                 "input"),
                ("input that is not an image", p12 + right_file + ["--in", not_an_image], {}, 1,
                 "input"),
                ("a password on the command line", p12 + ["--password=" + keys.password], {}, 2,
                 None)]:
            with self.subTest(name):
                signed = self.Output(name)
                WriteOlder(os.path.dirname(signed), OLDER)
                args = (["--in", self.unsigned] if "--in" not in args else []) + args
                done = self.Sign(args + ["--out", signed], env)
                self.assertEqual(done.returncode, status, done.stderr)
                messages = [line for line in done.stderr.splitlines()
                            if line.startswith("sign.sh: ")]
                self.assertTrue(messages, done.stderr)
                if what:
                    self.assertTrue(messages[0].startswith("sign.sh: %s: " % what), messages)
                # What an earlier run signed stays as it was: a failure
                # removes only what its own run wrote.
                self.assertEqual(ReadFolder(os.path.dirname(signed)), OLDER)

    def test_an_out_folder_whose_sums_sign_sh_did_not_write(self):
        """A SHA256SUMS beside --out that lists anything but sign.sh's two
        lines for this name (a medium's) is refused before anything is
        touched; sign.sh's own is replaced."""
        medium = dict(OLDER, **{"SHA256SUMS": "".join(
            "%064x  %s\n" % (n, f) for n, f in enumerate([
                "Setup.exe", "Win7/Install_CD/Setup.exe", "Win7/Install_CD/setup.iss",
                "Win7/Install_CD/update.iss"])).encode()})
        other_name = dict(OLDER, SHA256SUMS=b"a" * 64 + b"  Other.exe\n" + b"b" * 64 +
                          b"  Other.exe.release.json\n")
        refused = ("sign.sh: --out: {folder}/SHA256SUMS lists other files than Setup.exe and "
                   "Setup.exe.release.json, and sign.sh would replace it; sign into a folder of "
                   "its own (the default, build/signed) and put the signed copy into the "
                   "medium with tools/make_medium.sh, which writes the medium's SHA256SUMS")
        # (case, the folder's files before, exit status, the first message)
        for name, before, status, message in [
                ("a medium's", medium, 2, refused),
                ("sign.sh's for another name", other_name, 2, refused),
                ("one line short", dict(OLDER, SHA256SUMS=OLDER["SHA256SUMS"].split(b"\n")[0]
                                        + b"\n"), 2, refused),
                ("no line end after the last line", dict(
                    OLDER, SHA256SUMS=OLDER["SHA256SUMS"].rstrip(b"\n")), 2, refused),
                ("a folder", {"Setup.exe": OLDER["Setup.exe"], "SHA256SUMS/x": b"x"}, 2,
                 "sign.sh: --out: {folder}/SHA256SUMS is not a file that sign.sh wrote; sign "
                 "into a folder of its own"),
                ("sign.sh's own for this name", OLDER, 0, None)]:
            with self.subTest(name):
                signed = self.Output("sums " + name)
                folder = os.path.dirname(signed)
                WriteOlder(folder, before)
                done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                                  self.keys.password_file, "--in", self.unsigned, "--out", signed])
                self.assertEqual(done.returncode, status, done.stderr)
                if message:
                    self.assertEqual([line for line in done.stderr.splitlines()
                                      if line.startswith("sign.sh: ")][0],
                                     message.format(folder=folder))
                    self.assertEqual(ReadFolder(folder), before)
                else:
                    self.AssertSignedCopy(signed)

    def test_the_projects_default_product_code(self):
        """An image built for the project's own product code is signed only
        when --default-product says it is meant; any other product needs no
        word."""
        def Coded(code):
            def Do(copies):
                path = os.path.join(os.path.dirname(copies["image"]), "product.json")
                with open(path, encoding="utf-8") as f:
                    product = json.load(f)
                product["productCode"] = code
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(product, f)
            return Do

        default = "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}"
        refused = ("sign.sh: input: {image} is built for the project's own default product code "
                   "%s; make the product yours (a copy of resources/product.cmake with your "
                   "values, built with scripts/build.sh --product FILE), or pass "
                   "--default-product if this is meant")
        # (case, image, what is done to its copy, --default-product, the message)
        for name, image, change, flag, message in [
                ("the default code", IMAGE, Coded(default), False, refused % default),
                ("the default code in lower case", IMAGE, Coded(default.lower()), False,
                 refused % default.lower()),
                ("the default code, meant", IMAGE, Coded(default), True, None),
                ("the second product", CUSTOM_IMAGE, None, False, None)]:
            with self.subTest(name):
                copies = self.BuiltCopy("code " + name, image)
                if change:
                    change(copies)
                signed = self.Output("code " + name)
                done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                                  self.keys.password_file, "--in", copies["image"], "--out",
                                  signed], default_product=flag)
                if message:
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertEqual([line for line in done.stderr.splitlines()
                                      if line.startswith("sign.sh: ")],
                                     [message.replace("{image}", copies["image"])])
                    self.assertEqual(os.listdir(os.path.dirname(signed)), [])
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_failed_replacement_puts_the_older_files_back(self):
        """The record's name taken by a folder: the signed copy already moved
        into place is taken out again and the older one put back."""
        signed = self.Output("replacement")
        folder = os.path.dirname(signed)
        before = {name: data for name, data in OLDER.items() if name != "Setup.exe.release.json"}
        before["Setup.exe.release.json/x"] = b"x"
        WriteOlder(folder, before)
        done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                          self.keys.password_file, "--in", self.unsigned, "--out", signed])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual([line for line in done.stderr.splitlines()
                          if line.startswith("sign.sh: ")][-1],
                         "sign.sh: output: cannot keep %s.release.json while it is replaced"
                         % signed)
        self.assertEqual(ReadFolder(folder), before)

    @unittest.skipUnless(PINNED_IMAGE, "this tree has no pinned image")
    def test_an_image_changed_since_its_build(self):
        """What the build used and the image holds, changed since: the
        definition, the icon, a file of a pinned image's medium. Each file is
        named and nothing is signed."""
        def Write(relative, data=b"", mode="wb"):
            def Do(copies):
                path = os.path.join(copies["medium"], *relative.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, mode) as f:
                    f.write(data)
            return Do

        def Remove(relative):
            def Do(copies):
                path = os.path.join(copies["medium"], *relative.split("/"))
                (shutil.rmtree if os.path.isdir(path) else os.remove)(path)
            return Do

        def Newer(key):
            def Do(copies):
                later = os.stat(copies["image"]).st_mtime + 60
                os.utime(copies[key], (later, later))
            return Do

        def OneByte(copies):
            # Of the same size: the contents are compared, not the lengths.
            path = os.path.join(copies["medium"], "XP", "Install_CD", "setup.iss")
            with open(path, "r+b") as f:
                first = f.read(1)
                f.seek(0)
                f.write(b"#" if first != b"#" else b";")

        def ListingEdited(copies):
            # One pin of the listing not the image's, the listing older still.
            with open(copies["pinnedMedium"], encoding="utf-8") as f:
                listing = json.load(f)
            listing["files"]["XP/Install_CD/setup.iss"] = "00" * 32
            with open(copies["pinnedMedium"], "w", encoding="utf-8") as f:
                json.dump(listing, f)
            old = os.stat(copies["image"]).st_mtime - 60
            os.utime(copies["pinnedMedium"], (old, old))

        refused = "; build again before signing"
        # (case, what is done to the copy, the messages, {medium}, {image} and
        #  {listing} standing for the copies' paths)
        for name, change, messages in [
                ("the definition", Newer("productFile"),
                 ["{definition} changed after {image} was built" + refused]),
                ("the icon", Newer("iconSource"),
                 ["{icon} changed after {image} was built" + refused]),
                ("a setup program changed", Write("Win7/Install_CD/Setup.exe", b"x", "ab"),
                 ["{medium}/Win7/Install_CD/Setup.exe, pinned, changed after {image} was built"
                  + refused]),
                ("a response file changed, its size kept", OneByte,
                 ["{medium}/XP/Install_CD/setup.iss, pinned, changed after {image} was built"
                  + refused]),
                ("a row's setup program added", Write("Win8/Install_CD/Setup.exe", b"MZ"),
                 ["{medium}/Win8/Install_CD/Setup.exe was added to the pinned medium after "
                  "{image} was built, which does not pin it" + refused]),
                ("a response file removed", Remove("WinBlue/Install_CD/update.iss"),
                 ["{medium}/WinBlue/Install_CD/update.iss, pinned, was removed after {image} "
                  "was built" + refused]),
                ("a row removed", Remove("XP"),
                 ["{medium}/XP/Install_CD/Setup.exe, pinned, was removed after {image} was "
                  "built" + refused,
                  "{medium}/XP/Install_CD/setup.iss, pinned, was removed after {image} was "
                  "built" + refused,
                  "{medium}/XP/Install_CD/update.iss, pinned, was removed after {image} was "
                  "built" + refused]),
                ("a folder that is no row added", Write("Win10/Install_CD/Setup.exe", b"MZ"),
                 ["the pinned medium {medium} changed after {image} was built: Win10 is not a "
                  "row of this launcher (rows: Win7, Win8, XP, WinBlue)" + refused]),
                ("the medium removed", Remove(""),
                 ["the pinned medium {medium} is no longer there" + refused]),
                ("the listing not the image's pins", ListingEdited,
                 ["the pins in {image} are not those of {listing}" + refused])]:
            with self.subTest(name):
                copies = self.BuiltCopy(name, PINNED_IMAGE)
                change(copies)
                signed = self.Output("changed " + name)
                done = self.Sign(["--pkcs12", self.keys.pkcs12, "--password-file",
                                  self.keys.password_file, "--in", copies["image"], "--out",
                                  signed])
                self.assertEqual(done.returncode, 1, done.stderr)
                paths = dict(image=copies["image"], medium=copies["medium"],
                             definition=copies["productFile"], icon=copies["iconSource"],
                             listing=copies["pinnedMedium"])
                self.assertEqual(
                    [line for line in done.stderr.splitlines() if line.startswith("sign.sh: ")],
                    ["sign.sh: input: " + m.format(**paths) for m in messages])
                self.assertEqual(os.listdir(os.path.dirname(signed)), [])

    def test_certificate_faults(self):
        """A certificate that Windows would not trust for this signature is
        refused with its subject and dates, and the folder made for --out is
        gone again."""
        keys = self.keys
        always = ("20200101000000Z", "20991231235959Z")
        expired = keys.Issued("expired", "Expired Signer", SIGNER_EXTENSIONS, "20200101000000Z",
                              "20211231235959Z")
        future = keys.Issued("future", "Future Signer", SIGNER_EXTENSIONS, "20990101000000Z",
                             "20991231235959Z")
        server = keys.Issued("server", "Web Server", SIGNER_EXTENSIONS[:2] +
                             ["extendedKeyUsage=serverAuth"], *always)
        signer = keys.Issued("long", "Long Signer", SIGNER_EXTENSIONS, *always)
        right_file = ["--password-file", keys.password_file]
        mismatched = keys.Pkcs12("mismatched", signer[0], keys.other_key, matching=False)
        # (case, key, what the message starts with, the words it holds)
        expired_words = ["CN=Expired Signer (valid 2020-01-01 00:00:00 UTC to 2021-12-31 "
                         "23:59:59 UTC)", "expired on 2021-12-31 23:59:59 UTC"]
        future_words = ["CN=Future Signer (valid 2099-01-01 00:00:00 UTC to 2099-12-31 "
                        "23:59:59 UTC)", "is not valid yet"]
        server_words = ["CN=Web Server (valid 2020-01-01 00:00:00 UTC to 2099-12-31 23:59:59 UTC)",
                        'the extended key usage "TLS Web Server Authentication" without code '
                        "signing"]
        mismatch_words = ["CN=Long Signer (valid 2020-01-01 00:00:00 UTC to 2099-12-31 "
                          "23:59:59 UTC)", "is not the key of the certificate"]
        for name, key, what, words in [
                ("expired, PEM", ["--cert", expired[0], "--key", expired[1]], "certificate",
                 expired_words),
                ("expired, PKCS#12", ["--pkcs12", keys.Pkcs12("expired", *expired)] + right_file,
                 "certificate", expired_words),
                ("not yet valid, PEM", ["--cert", future[0], "--key", future[1]], "certificate",
                 future_words),
                ("not yet valid, PKCS#12", ["--pkcs12", keys.Pkcs12("future", *future)] +
                 right_file, "certificate", future_words),
                ("server authentication only, PEM", ["--cert", server[0], "--key", server[1]],
                 "certificate", server_words),
                ("server authentication only, PKCS#12",
                 ["--pkcs12", keys.Pkcs12("server", *server)] + right_file, "certificate",
                 server_words),
                ("another certificate's key, PEM", ["--cert", signer[0], "--key", keys.other_key],
                 "key", mismatch_words),
                ("another certificate's key, PKCS#12", ["--pkcs12", mismatched] + right_file, "key",
                 mismatch_words)]:
            with self.subTest(name):
                parent = os.path.dirname(self.Output(name))
                signed = os.path.join(parent, "new folder", "inner", "Setup.exe")
                done = self.Sign(key + ["--in", self.unsigned, "--out", signed])
                self.assertEqual(done.returncode, 1, done.stderr)
                message = [line for line in done.stderr.splitlines()
                           if line.startswith("sign.sh: ")][0]
                self.assertTrue(message.startswith("sign.sh: %s: " % what), message)
                for word in words:
                    self.assertIn(word, message)
                self.assertEqual(os.listdir(parent), [])


class Token(SignTestCase):
    """A key that never leaves its token: SoftHSM through the PKCS#11 engine,
    the PIN given as the password."""

    MODULES = ["/usr/lib/softhsm/libsofthsm2.so",
               "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        modules = [m for m in cls.MODULES if os.path.exists(m)]
        if not modules or not shutil.which("pkcs11-tool"):
            raise AssertionError("SoftHSM or pkcs11-tool is missing: scripts/install-deps.sh "
                                 "installs softhsm2, opensc and libengine-pkcs11-openssl")
        cls.module = modules[0]
        tokens = os.path.join(cls.folder, "tokens")
        os.makedirs(tokens)
        config = os.path.join(cls.folder, "softhsm2.conf")
        with open(config, "w") as f:
            f.write("directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n"
                    % tokens)
        os.environ["SOFTHSM2_CONF"] = config
        cls.addClassCleanup(os.environ.pop, "SOFTHSM2_CONF", None)
        # The PINs reach pkcs11-tool by the environment, never as arguments.
        pins = {"SIGN_TEST_SO_PIN": os.urandom(8).hex(), "SIGN_TEST_PIN": cls.keys.password}
        tool = ["pkcs11-tool", "--module", cls.module]
        cls.Setup(tool + ["--init-token", "--label", "setup", "--so-pin", "env:SIGN_TEST_SO_PIN"],
                  pins)
        on_token = tool + ["--token-label", "setup"]
        cls.Setup(on_token + ["--init-pin", "--login", "--login-type", "so", "--so-pin",
                              "env:SIGN_TEST_SO_PIN", "--new-pin", "env:SIGN_TEST_PIN"], pins)
        expired = cls.keys.Issued("expired", "Expired Token Signer", SIGNER_EXTENSIONS,
                                  "20200101000000Z", "20211231235959Z")
        for label, id, (cert, key) in [("signer", "01", (cls.keys.cert, cls.keys.key)),
                                       ("expired", "02", expired)]:
            key_der, cert_der = cls.keys.Path(label + ".key.der"), cls.keys.Path(label + ".der")
            for command, source, der in [("pkey", key, key_der), ("x509", cert, cert_der)]:
                subprocess.run(["openssl", command, "-in", source, "-outform", "DER", "-out", der],
                               check=True)
            for kind, der in [("privkey", key_der), ("cert", cert_der)]:
                cls.Setup(on_token + ["--login", "--pin", "env:SIGN_TEST_PIN", "--write-object",
                                      der, "--type", kind, "--id", id, "--label", label], pins)

    @staticmethod
    def Setup(args, env):
        subprocess.run(args, env=dict(os.environ, **env), check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def test_sign_with_the_token(self):
        token = ["--pkcs11-module", self.module, "--pkcs11-cert",
                 "pkcs11:token=setup;object=signer;type=cert", "--pkcs11-key",
                 "pkcs11:token=setup;object=signer;type=private"]
        for name, pin, status in [("the right PIN", self.keys.password, 0),
                                  ("a wrong PIN", "0000 wrong", 1)]:
            with self.subTest(name):
                signed = self.Output(name)
                password_args, env = self.PasswordFrom("env", pin)
                done = self.Sign(token + password_args + ["--in", self.unsigned, "--out", signed],
                                 env)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.AssertSignedCopy(signed)
                else:
                    self.assertIn("sign.sh: password: the token refused the PIN", done.stderr)
                    self.assertNotIn(pin, done.stdout + done.stderr)
                    self.assertEqual(os.listdir(os.path.dirname(signed)), [])


    def test_the_tokens_certificate_is_checked(self):
        """The certificate is read from the token without the PIN and checked
        as a file's would be; nothing is signed when it fails."""
        key = ["--pkcs11-key", "pkcs11:token=setup;object=signer;type=private"]
        for name, certificate, words in [
                ("an expired certificate", "pkcs11:token=setup;object=expired;type=cert",
                 ["sign.sh: certificate: CN=Expired Token Signer (valid 2020-01-01 00:00:00 UTC "
                  "to 2021-12-31 23:59:59 UTC) expired on 2021-12-31 23:59:59 UTC"]),
                ("by its id", "pkcs11:token=setup;id=%02;type=cert",
                 ["sign.sh: certificate: CN=Expired Token Signer"]),
                ("no such certificate", "pkcs11:token=setup;object=nothing;type=cert",
                 ["sign.sh: key: cannot read the certificate "
                  "pkcs11:token=setup;object=nothing;type=cert from the token"]),
                ("an attribute pkcs11-tool cannot select by",
                 "pkcs11:token=setup;manufacturer=x;object=signer",
                 ["sign.sh: key: --pkcs11-cert pkcs11:token=setup;manufacturer=x;object=signer: "
                  "pkcs11-tool cannot select a certificate by its attribute manufacturer"])]:
            with self.subTest(name):
                signed = self.Output(name)
                password_args, env = self.PasswordFrom("env")
                done = self.Sign(["--pkcs11-module", self.module, "--pkcs11-cert", certificate] +
                                 key + password_args + ["--in", self.unsigned, "--out", signed],
                                 env)
                self.assertEqual(done.returncode, 1, done.stderr)
                messages = [line for line in done.stderr.splitlines()
                            if line.startswith("sign.sh: ")]
                for word in words:
                    self.assertTrue(messages[0].startswith(word), messages)
                self.assertEqual(os.listdir(os.path.dirname(signed)), [])


class ReleaseTestCase(SignTestCase):
    """verify-release.sh, run from a checkout of its own whose HEAD is one
    commit past the sources of the image, on good releases signed by that
    checkout's sign.sh at the first commit and on images spoilt in one way
    each. Each check builds the image afresh: the groups below, each with
    a checkout of its own, run side by side."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.checkout = os.path.join(cls.folder, "checkout")
        cls.first = Snapshot(cls.checkout)
        cls.sign_sh = os.path.join(cls.checkout, "scripts", "sign.sh")
        cls.verify_release_sh = os.path.join(cls.checkout, "scripts", "verify-release.sh")

        # A copy of the image's product definition and icon outside the
        # checkout, named by the product.json beside a second unsigned copy:
        # the files that a release engineer changes after signing.
        with open(os.path.join(os.path.dirname(cls.unsigned), "product.json"),
                  encoding="utf-8") as f:
            product = json.load(f)
        icon = os.path.relpath(product["iconSource"], os.path.dirname(product["productFile"]))
        assert not icon.startswith(".."), icon
        definition = os.path.join(cls.folder, "definition")
        cls.product_file = os.path.join(definition, os.path.basename(product["productFile"]))
        cls.icon = os.path.join(definition, icon)
        os.makedirs(os.path.dirname(cls.icon), exist_ok=True)
        # copy2: sign.sh refuses a definition newer than the image.
        shutil.copy2(product["productFile"], cls.product_file)
        shutil.copy2(product["iconSource"], cls.icon)
        product.update(productFile=cls.product_file, iconSource=cls.icon)
        copy = os.path.join(cls.folder, "unsigned copy", "Setup.exe")
        os.makedirs(os.path.dirname(copy))
        shutil.copy2(cls.unsigned, copy)
        with open(os.path.join(os.path.dirname(copy), "product.json"), "w",
                  encoding="utf-8") as f:
            json.dump(product, f)

        # The release's tags: an annotated one and a plain one.
        Git(cls.checkout, "tag", "-a", "v2.4.0.17", "-m", "Setup.exe 2.4.0.17")
        Git(cls.checkout, "tag", "release-2026")
        keys = cls.keys
        cls.images = {"unsigned": cls.unsigned}
        with TimestampServer(keys) as server:
            cls.SignAs("good", ["--pkcs12", keys.pkcs12, "--password-file", keys.password_file,
                                "--timestamp", server.url])
        cls.SignAs("plain", ["--pkcs12", keys.pkcs12, "--password-file", keys.password_file])
        cls.SignAs("untrusted", ["--cert", keys.other_cert, "--key", keys.other_key])
        cls.SignAs("recorded", ["--cert", keys.cert, "--key", keys.key, "--in", copy])

        # A commit that builds another image whatever the linker: only the
        # manifest's assembly version differs.
        manifest = os.path.join(cls.checkout, "resources", "Setup.manifest")
        with open(manifest, encoding="utf-8") as f:
            text = f.read()
        assert 'version="1.0.0.0"' in text
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(text.replace('version="1.0.0.0"', 'version="1.0.0.7"'))
        Commit(cls.checkout, "Another image version")

        # Spoilt copies of the good release, each beside the good one's record;
        # the plain one without a record, and its record with another clang.
        good = cls.images["good"]
        offsets = FileOffsets(good)
        for name in ["checksum", "code"]:
            cls.images[name] = Tampered(good, cls.Beside(name, good + ".release.json"),
                                        offsets[name])
        plain = cls.images["plain"]
        cls.images["bare"] = cls.Beside("bare")
        shutil.copy2(plain, cls.images["bare"])
        with open(plain + ".release.json", encoding="utf-8") as f:
            record = json.load(f)
        record["toolchain"][record["tools"]["compiler"]["package"]] = "0.0-test"
        cls.other_toolchain = os.path.join(cls.folder, "other toolchain.json")
        with open(cls.other_toolchain, "w", encoding="utf-8") as f:
            json.dump(record, f)

    @classmethod
    def SignAs(cls, name, args):
        signed = os.path.join(cls.folder, "signed", name, "Setup.exe")
        subprocess.run(["bash", cls.sign_sh, "--default-product", "--in", cls.unsigned, "--out",
                        signed] + args,
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        cls.images[name] = signed

    @classmethod
    def Beside(cls, name, record=None):
        """An image's name in a folder of its own, with a copy of record."""
        image = os.path.join(cls.folder, name, "Setup.exe")
        os.makedirs(os.path.dirname(image))
        if record:
            shutil.copy2(record, image + ".release.json")
        return image

    def VerifyRelease(self, image, args):
        """verify-release.sh: its output, and the checks by verdict, after
        asserting that its status and last line agree with the verdicts."""
        done = subprocess.run([self.verify_release_sh, self.images[image]] + args,
                              env=dict(os.environ, TMPDIR=self.tmp), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        output = done.stdout + done.stderr
        checks = dict((check, verdict) for verdict, check
                      in re.findall(r"^(ok|FAILED) +(\w+):", done.stdout, re.M))
        failing = {c for c, v in checks.items() if v == "FAILED"}
        self.assertEqual(done.returncode, 1 if failing else 0, output)
        verdict = done.stdout.splitlines()[-1]
        self.assertTrue(verdict.startswith("verify-release.sh: FAIL: " if failing
                                           else "verify-release.sh: PASS: "), output)
        self.assertEqual(os.listdir(self.tmp), [], "a temporary folder was left")
        return output, checks, failing


class Release(ReleaseTestCase):
    """Each check's verdict on good and spoilt releases, and the tags the
    record names."""

    def test_each_check(self):
        keys = self.keys
        trusted = ["--ca", keys.ca, "--tsa-ca", keys.tsa_ca]
        first = ["--commit", self.first]
        # (case, image, arguments, the checks that fail)
        for name, image, args, failing in [
                ("a good release of its commit", "good", trusted + first, set()),
                ("a good release of its tag", "good", trusted + ["--commit", "v2.4.0.17"], set()),
                ("a good release against HEAD, a later commit", "good",
                 trusted + ["--commit", "HEAD"], {"build"}),
                ("a timestamp that the TSA root does not vouch for", "good",
                 ["--ca", keys.ca, "--tsa-ca", keys.other_ca] + first, {"signature"}),
                ("a timestamp that the system's roots do not vouch for", "good",
                 ["--ca", keys.ca] + first, {"signature"}),
                ("--tsa-ca for a signature without a timestamp", "plain", trusted + first,
                 {"signature"}),
                ("a signer from another CA", "untrusted", ["--ca", keys.ca] + first, {"signature"}),
                ("a wrong checksum", "checksum", trusted + first, {"checksum", "record"}),
                ("a tampered code byte", "code", trusted + first,
                 {"signature", "checksum", "build", "record"})]:
            with self.subTest(name):
                if PRODUCT:
                    args = args + ["--product", PRODUCT]
                output, checks, failed = self.VerifyRelease(image, args)
                self.assertEqual(sorted(checks), ["build", "checksum", "record", "signature"],
                                 output)
                self.assertEqual(failed, failing, output)

    def test_the_record_names_the_tags(self):
        for image in ["good", "plain", "untrusted", "recorded"]:
            with self.subTest(image):
                with open(self.images[image] + ".release.json", encoding="utf-8") as f:
                    record = json.load(f)
                self.assertEqual((record["commit"], record["tags"]),
                                 (self.first, ["release-2026", "v2.4.0.17"]))


class ReleaseChains(ReleaseTestCase):
    """What verify-release.sh says of a chain that no given CA vouches for,
    and of a commit that is not there."""

    def test_a_chain_that_ends_in_no_given_ca_is_named_in_one_line(self):
        """The signer or the timestamp's signer, its issuer and the CA file
        that does not vouch for it, on the signature's one line, without
        osslsigncode's words under it."""
        keys = self.keys
        first = ["--commit", self.first] + (["--product", PRODUCT] if PRODUCT else [])
        # The trial PKI's one CA issues both the signer's and the TSA's
        # certificates; the untrusted one issues the other signer's.
        signer = ("FAILED  signature: the signer /CN=Setup Test Signer, issued by /CN=Setup Test "
                  "CA, is not vouched for by --ca %s (/CN=Untrusted CA); give --ca the root CA "
                  "certificate of its issuer, /CN=Setup Test CA" % keys.other_ca)
        untrusted = ("FAILED  signature: the signer /CN=Untrusted Signer, issued by /CN=Untrusted "
                     "CA, is not vouched for by --ca %s (/CN=Setup Test CA); give --ca the root CA "
                     "certificate of its issuer, /CN=Untrusted CA" % keys.ca)
        stamp = ("FAILED  signature: the timestamp's signer /CN=Setup Test TSA, issued by "
                 "/CN=Setup Test CA, is not vouched for by %s; give --tsa-ca the root CA "
                 "certificate of its issuer, /CN=Setup Test CA")
        # (case, image, arguments, the signature's line)
        for name, image, args, line in [
                ("another root given as --ca", "good",
                 ["--ca", keys.other_ca, "--tsa-ca", keys.tsa_ca], signer),
                ("a signer from another CA", "untrusted", ["--ca", keys.ca], untrusted),
                ("another root given as --tsa-ca", "good",
                 ["--ca", keys.ca, "--tsa-ca", keys.other_ca],
                 stamp % ("--tsa-ca %s (/CN=Untrusted CA)" % keys.other_ca)),
                ("a timestamp the system's roots do not vouch for", "good", ["--ca", keys.ca],
                 stamp % "the system's certificates")]:
            with self.subTest(name):
                output, _, failed = self.VerifyRelease(image, args + first)
                self.assertEqual(failed, {"signature"}, output)
                self.assertEqual([l for l in output.splitlines() if "signature:" in l], [line])
                self.assertNotIn("        | ", output)

    def test_a_commit_that_is_not_here(self):
        """--commit names what the clone lacks: the message blames it and
        says how to fetch tags; a record's commit is named as the record's."""
        record = os.path.join(self.folder, "other commit.json")
        with open(self.images["plain"] + ".release.json", encoding="utf-8") as f:
            other = json.load(f)
        other["commit"] = "0123456789abcdef0123456789abcdef01234567"
        with open(record, "w", encoding="utf-8") as f:
            json.dump(other, f)
        # (case, arguments, the one line on standard error)
        for name, args, message in [
                ("a tag not fetched", ["--commit", "v9.9.9.9"],
                 "verify-release.sh: --commit v9.9.9.9 names no commit in %s; a tag or a commit "
                 "made elsewhere may not be fetched yet: git fetch --tags" % self.checkout),
                ("the record's commit", ["--record", record],
                 "verify-release.sh: no commit 0123456789abcdef0123456789abcdef01234567 in %s "
                 "(the commit that %s names)" % (self.checkout, record))]:
            with self.subTest(name):
                done = subprocess.run([self.verify_release_sh, self.images["plain"],
                                       "--ca", self.keys.ca] + args,
                                      env=dict(os.environ, TMPDIR=self.tmp),
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", message + "\n"))
                self.assertEqual(os.listdir(self.tmp), [])


class ReleaseRecord(ReleaseTestCase):
    """The release record: the commit and definition it brings back, and
    the input it names when the bytes differ."""

    def test_the_record(self):
        """The record brings back the commit and the definition the release
        was built from; when the bytes differ, the input that differs is
        named."""
        trusted = ["--ca", self.keys.ca]
        product = ["--product", self.product_file]
        built = "ok      build: without its signature it is commit %s's build" % self.first[:12]
        differs = "first difference outside the PE checksum field at offset 0x"
        product_differs = ("the product file differs from the recorded one: the build read "
                           + self.product_file + " (SHA-256 ")
        icon_differs = "the icon differs from the recorded one: the build read " + self.icon
        bare = ["--product", PRODUCT] if PRODUCT else []
        # (case, image, arguments, file changed first, the checks that fail,
        #  words in the output, words not in it)
        for name, image, args, change, failing, words, absent in [
                ("the record alone", "recorded", trusted, None, set(), [built], []),
                ("the definition changed since: the recorded one is built", "recorded",
                 trusted, "product", set(), [built], [product_differs]),
                ("--product, a changed product file", "recorded", trusted + product, "product",
                 {"build"}, [differs, product_differs], [icon_differs]),
                ("--product, a changed icon", "recorded", trusted + product, "icon", {"build"},
                 [differs, icon_differs], [product_differs]),
                ("another toolchain and another commit", "plain",
                 trusted + ["--record", self.other_toolchain, "--commit", "HEAD"], None,
                 {"build"}, [differs, " on this machine, 0.0-test in the record",
                             "- the record names commit " + self.first], [product_differs]),
                ("no record, another commit", "bare", trusted + ["--commit", "HEAD"] + bare,
                 None, {"build"}, [differs, "- no release record beside "], []),
                ("no record, its commit", "bare", trusted + ["--commit", self.first] + bare, None,
                 set(), [built], []),
                ("an unsigned image", "unsigned", ["--commit", self.first] + bare, None,
                 {"signature"},
                 ["FAILED  signature: not signed: %s holds no Authenticode signature"
                  % self.unsigned], [])]:
            with self.subTest(name):
                changed = {"product": self.product_file, "icon": self.icon}.get(change)
                if changed:
                    self.addCleanup(shutil.copy2, changed + ".saved", changed)
                    shutil.copy2(changed, changed + ".saved")
                    Changed(changed)
                output, _, failed = self.VerifyRelease(image, args)
                if changed:
                    shutil.copy2(changed + ".saved", changed)
                self.assertEqual(failed, failing, output)
                for word in words:
                    self.assertIn(word, output)
                for word in absent:
                    self.assertNotIn(word, output)



# What an earlier run left in an --out folder: sign.sh's own SHA256SUMS for
# Setup.exe, with the files it names.
OLDER = {"SHA256SUMS": b"1" * 64 + b"  Setup.exe\n" + b"2" * 64 + b"  Setup.exe.release.json\n",
         "Setup.exe": b"an older signed copy's", "Setup.exe.release.json": b"an older record's"}


def WriteOlder(folder, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def ReadFolder(folder):
    """{relative name: bytes} of every file under folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return files


def Changed(path):
    """Changes a product file's copyright or an icon's first pixel, keeping
    either valid."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if path.endswith(".ico"):
        # Past the header, the directory entry, the bitmap header and the
        # 16 colours: the first two pixels.
        data[6 + 16 + 40 + 64] ^= 0x11
    elif path.endswith(".txt"):
        row = re.search(rb"^[.0-9A-F]{16}$", bytes(data), re.M).start()
        data[row] = ord("0") if data[row] == ord(".") else ord(".")
    else:
        text = data.decode("utf-8")
        assert "SETUP_LEGAL_COPYRIGHT \"Copyright" in text
        data = text.replace("SETUP_LEGAL_COPYRIGHT \"Copyright",
                            "SETUP_LEGAL_COPYRIGHT \"Changed, copyright").encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    unittest.main()
