"""Throwaway keys, a local RFC 3161 timestamp server and runners for
scripts/sign.sh and scripts/verify-release.sh. Keys and passwords are made
at test time under the build folder and removed with the test's folder.

Run as a program, it signs a copy of an image for the Wine tests, or makes
the keys that each group of a test run copies (the sign.keys fixture):
    signing.py UNSIGNED SIGNED
    signing.py --keys FOLDER"""
import hashlib
import os
import re
import secrets
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

import pefile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN_SH = os.path.join(SOURCE_DIR, "scripts", "sign.sh")
VERIFY_RELEASE_SH = os.path.join(SOURCE_DIR, "scripts", "verify-release.sh")
TRIAL_PKI_SH = os.path.join(SOURCE_DIR, "scripts", "trial-pki.sh")

# Every work file lies in a folder whose name holds blanks and a letter
# outside ASCII, so that the scripts' quoting is exercised on every run.
ODD_FOLDER = "r\u00e9 po 1"

# openssl ca's own configuration, for the certificates that trial-pki.sh does
# not make (Keys.Issued); the system's openssl.cnf would add extensions.
OPENSSL_CNF = """\
[req]
distinguished_name = dn
prompt = no
[dn]
[ca]
default_ca = ca_config
[ca_config]
database = {database}
new_certs_dir = {issued}
serial = {ca_serial}
default_md = sha256
policy = any_name
unique_subject = no
email_in_dn = no
[any_name]
commonName = supplied
"""

SIGNER_EXTENSIONS = ["basicConstraints=critical,CA:false", "keyUsage=critical,digitalSignature",
                     "extendedKeyUsage=codeSigning"]


def Run(args, **kwargs):
    return subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kwargs)


def Sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ClosedPort():
    """A port on 127.0.0.1 that nothing listens on (it was free a moment ago)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Keys:
    """What scripts/trial-pki.sh makes: a CA with a code-signing certificate,
    as a PKCS#12 file with a password and as a certificate with a
    password-encrypted PEM key, and a TSA; and a second CA, which nobody
    trusts, with a signer of its own."""

    def __init__(self, folder, shared=True):
        """Keys in folder, a copy of the test run's (SETUP_SIGN_KEYS, made by
        the sign.keys fixture) when there are such and shared, else made
        here: trial-pki.sh's RSA keys take most of a group's openssl time.
        Each group changes only its own copy."""
        self.folder = folder
        self.password_file = self.Path("password.txt")
        self.wrong_password_file = self.Path("wrong password.txt")
        self.trial = self.Path("trial")
        run_keys = os.environ.get("SETUP_SIGN_KEYS", "")
        if shared and run_keys and os.path.isfile(os.path.join(run_keys, "done")):
            # The CA database of Issued is the group's own, made below.
            own = {"done", "openssl.cnf", "issued", "issued.txt", "ca serial"}
            shutil.copytree(run_keys, folder,
                            ignore=lambda at, names: own & set(names) if at == run_keys else ())
            with open(self.password_file, encoding="utf-8") as f:
                self.password = f.read().rstrip("\n")
        else:
            self.Make()
        self.ca, self.ca_key = self.Path("trial/ca.pem"), self.Path("trial/ca.key")
        self.cert, self.encrypted_key = self.Path("trial/signer.pem"), self.Path("trial/signer.key")
        self.pkcs12 = self.Path("trial/signer.p12")
        self.key = self.Path("signer.key")
        self.tsa_ca, self.tsa_cert = self.ca, self.Path("trial/tsa.pem")
        self.other_ca, self.other_cert = self.Path("other/ca.pem"), self.Path("other/signer.pem")
        self.other_key = self.Path("other signer.key")

        self.cnf = self.Path("openssl.cnf")
        os.makedirs(self.Path("issued"))
        open(self.Path("issued.txt"), "w").close()
        with open(self.Path("ca serial"), "w") as f:
            f.write("1000\n")
        with open(self.cnf, "w") as f:
            f.write(OPENSSL_CNF.format(database=self.Path("issued.txt"),
                                       issued=self.Path("issued"),
                                       ca_serial=self.Path("ca serial")))

    def Make(self):
        os.makedirs(self.folder)
        # Blanks, quotes and a dollar sign: a password that shell quoting mistakes
        # would break or show, and unique enough to search the output for.
        self.password = "s3 cr'et \"$" + secrets.token_hex(8)
        self.WriteSecret(self.password_file, self.password + "\n")
        self.WriteSecret(self.wrong_password_file, "not the password\n")
        Run(["bash", TRIAL_PKI_SH, self.trial, "--name", "Setup Test", "--password-file",
             self.password_file])
        self.PlainKey(self.Path("trial/signer.key"), self.password_file, "signer.key")
        # Its password is one of its own, in its password.txt.
        Run(["bash", TRIAL_PKI_SH, self.Path("other"), "--name", "Untrusted"])
        self.PlainKey(self.Path("other/signer.key"), self.Path("other/password.txt"),
                      "other signer.key")

    def Path(self, name):
        return os.path.join(self.folder, name)

    @staticmethod
    def WriteSecret(path, text):
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(text)

    def PlainKey(self, encrypted, password_file, name):
        key = self.Path(name)
        Run(["openssl", "pkey", "-in", encrypted, "-passin", "file:" + password_file, "-out", key])
        return key

    def Issued(self, name, common_name, extensions, start, end):
        """A certificate of the test CA valid from start to end (openssl's
        YYYYMMDDHHMMSSZ), for the faults that openssl req cannot make."""
        cert, key, request = (self.Path(name + suffix) for suffix in (".pem", ".key", ".csr"))
        section = self.Path(name + ".ext")
        with open(section, "w") as f:
            f.write("".join(line + "\n" for line in extensions))
        Run(["openssl", "req", "-config", self.cnf, "-new", "-newkey", "rsa:2048", "-nodes",
             "-keyout", key, "-out", request, "-subj", "/CN=" + common_name])
        Run(["openssl", "ca", "-batch", "-config", self.cnf, "-cert", self.ca, "-keyfile",
             self.ca_key, "-in", request, "-out", cert, "-notext", "-startdate", start,
             "-enddate", end, "-extfile", section])
        return cert, key

    def Pkcs12(self, name, cert, key, matching=True):
        """cert and key as a PKCS#12 file with the password; when not
        matching, the key is another one and the certificate is kept apart
        from it, as openssl would not pair them."""
        path = self.Path(name + ".p12")
        pairing = ["-in", cert] if matching else ["-nocerts", "-certfile", cert]
        Run(["openssl", "pkcs12", "-export", "-inkey", key, "-out", path, "-passout",
             "file:" + self.password_file] + pairing)
        return path


class TimestampServer:
    """trial-pki.sh --serve with the keys' TSA, on a port of its own; a context
    manager that stops it on the way out, after which requests is the number
    of replies it gave."""

    def __init__(self, keys):
        self.keys = keys
        self.requests = None

    def __enter__(self):
        self.process = subprocess.Popen(["bash", TRIAL_PKI_SH, "--serve", self.keys.trial,
                                         "--port", "0"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        first = self.process.stdout.readline()
        found = re.match(r"trial-pki\.sh: timestamp server at (http://127\.0\.0\.1:\d+/) ", first)
        if not found:
            self.process.kill()
            self.process.communicate()
            raise AssertionError("trial-pki.sh --serve did not start: " + first)
        self.url = found.group(1)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        rest = self.process.communicate()[0]
        self.requests = rest.count("trial-pki.sh: timestamped a request\n")


class Calls:
    """Stand-ins for openssl and osslsigncode first on PATH: each records its
    arguments and environment, then runs the program that PATH names next."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        self.log = os.path.join(folder, "calls.log")
        for program in ("openssl", "osslsigncode"):
            path = os.path.join(folder, program)
            with open(path, "w") as f:
                f.write('#!/bin/bash\n'
                        '{ printf "%s\\n" "$0" "$@"; env; } >>"$SIGN_TEST_CALLS"\n'
                        f'PATH=${{PATH#*:}} exec {program} "$@"\n')
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def Env(self):
        return {"PATH": self.folder + os.pathsep + os.environ["PATH"], "SIGN_TEST_CALLS": self.log}

    def Text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()


def Verify(image, *args):
    """osslsigncode verify: (exit code, output)."""
    done = subprocess.run(["osslsigncode", "verify", "-in", image] + list(args),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def RemoveSignature(image, out):
    Run(["osslsigncode", "remove-signature", "-in", image, "-out", out])
    with open(out, "rb") as f:
        return f.read()


def FileOffsets(image):
    """Offsets to tamper with: a code byte, a resource byte, the checksum field."""
    pe = pefile.PE(image, fast_load=True)
    sections = {s.Name.rstrip(b"\0").decode(): s for s in pe.sections}
    return {"code": sections[".text"].PointerToRawData + 16,
            "resources": sections[".rsrc"].PointerToRawData + sections[".rsrc"].SizeOfRawData // 2,
            "checksum": pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")}


def Tampered(image, out, offset):
    with open(image, "rb") as f:
        data = bytearray(f.read())
    data[offset] ^= 0x01
    with open(out, "wb") as f:
        f.write(data)
    return out


def Git(repo, *args):
    """git in repo, blind to the user's configuration (signing, hooks, names)."""
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1",
               GIT_AUTHOR_NAME="Setup tests", GIT_AUTHOR_EMAIL="tests@example.invalid",
               GIT_COMMITTER_NAME="Setup tests", GIT_COMMITTER_EMAIL="tests@example.invalid")
    return Run(["git", "-C", repo] + list(args), env=env).stdout.decode().strip()


def Snapshot(dest):
    """A repository at dest with one commit: the sources as they are now,
    changes not yet committed included, which is what this tree's Setup.exe
    was built from. Returns the commit."""
    listed = Git(SOURCE_DIR, "ls-files", "-z", "--cached", "--others", "--exclude-standard")
    for name in sorted(set(listed.split("\0")) - {""}):
        source, target = os.path.join(SOURCE_DIR, name), os.path.join(dest, name)
        if not os.path.lexists(source):
            continue  # deleted, not yet committed
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        else:
            shutil.copy2(source, target)
    Git(dest, "-c", "init.defaultBranch=main", "init", "-q")
    return Commit(dest, "The sources under test")


def Commit(repo, message):
    Git(repo, "add", "-A")
    Git(repo, "commit", "-q", "-m", message)
    return Git(repo, "rev-parse", "HEAD")


def SignCopy(unsigned, signed):
    """Signs a copy of unsigned into signed with throwaway keys, which are gone
    afterwards; the copy verifies against their CA."""
    folder = os.path.dirname(os.path.abspath(signed))
    os.makedirs(folder, exist_ok=True)
    keys = Keys(os.path.join(tempfile.mkdtemp(dir=folder, prefix="keys."), "keys"))
    try:
        done = subprocess.run(["bash", SIGN_SH, "--default-product", "--pkcs12", keys.pkcs12,
                               "--password-file", keys.password_file, "--in", unsigned, "--out",
                               signed],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise SystemExit(done.stdout)
        code, output = Verify(signed, "-CAfile", keys.ca)
        if code != 0:
            raise SystemExit("the signed copy does not verify:\n" + output)
    finally:
        shutil.rmtree(os.path.dirname(keys.folder))
    print("signed copy: %s (%d bytes; unsigned %d bytes)"
          % (signed, os.path.getsize(signed), os.path.getsize(unsigned)))


def MakeRunKeys(folder):
    """The keys that every group of a test run copies, made afresh in
    folder; "done" says they are whole."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    Keys(folder, shared=False)
    open(os.path.join(folder, "done"), "w").close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--keys"] and len(sys.argv) == 3:
        MakeRunKeys(sys.argv[2])
    elif len(sys.argv) == 3 and not sys.argv[1].startswith("-"):
        SignCopy(sys.argv[1], sys.argv[2])
    else:
        raise SystemExit("usage: signing.py UNSIGNED SIGNED\n       signing.py --keys FOLDER")
