"""scripts/trial-pki.sh beyond what the signing tests use of it: what its
folder holds and who may read it, and what its timestamp server refuses.
That its keys sign and its server timestamps is shown by test_sign.py."""
import http.client
import os
import shutil
import stat
import subprocess
import unittest

from signing import ODD_FOLDER, SOURCE_DIR, TRIAL_PKI_SH, Keys, Run, TimestampServer

WORK = os.path.join(os.environ.get("SETUP_SIGN_WORK",
                                   os.path.join(SOURCE_DIR, "build", "windows", "sign")),
                    "trial", ODD_FOLDER)


def Extensions(path):
    return Run(["openssl", "x509", "-in", path, "-noout", "-subject", "-ext",
                "basicConstraints,keyUsage,extendedKeyUsage"]).stdout.decode()


class TrialFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.addClassCleanup(shutil.rmtree, WORK, ignore_errors=True)
        # trial-pki.sh itself under test: keys of its own, not the run's copy.
        cls.keys = Keys(os.path.join(WORK, "keys"), shared=False)

    def test_what_the_folder_holds_only_its_owner_reads(self):
        self.assertEqual(sorted(os.listdir(self.keys.trial)),
                         ["ca.key", "ca.pem", "openssl.cnf", "signer.key", "signer.p12",
                          "signer.pem", "tsa.key", "tsa.pem", "tsa.serial"])
        for name in os.listdir(self.keys.trial):
            with self.subTest(name):
                mode = stat.S_IMODE(os.stat(os.path.join(self.keys.trial, name)).st_mode)
                self.assertEqual(mode, 0o600)

    def test_the_certificates_and_what_they_are_for(self):
        for name, expected in [
                ("ca.pem", ["subject=CN = Setup Test CA", "X509v3 Basic Constraints: critical",
                            "    CA:TRUE", "X509v3 Key Usage: critical",
                            "    Certificate Sign, CRL Sign"]),
                ("signer.pem", ["subject=CN = Setup Test Signer",
                                "X509v3 Basic Constraints: critical", "    CA:FALSE",
                                "X509v3 Key Usage: critical", "    Digital Signature",
                                "X509v3 Extended Key Usage: ", "    Code Signing"]),
                ("tsa.pem", ["subject=CN = Setup Test TSA", "X509v3 Basic Constraints: critical",
                             "    CA:FALSE", "X509v3 Key Usage: critical",
                             "    Digital Signature", "X509v3 Extended Key Usage: critical",
                             "    Time Stamping"])]:
            with self.subTest(name):
                self.assertEqual(Extensions(os.path.join(self.keys.trial, name)).splitlines(),
                                 expected)

    def test_the_pkcs12_file_opens_with_the_password_only(self):
        for password_file, status in [(self.keys.password_file, 0),
                                      (self.keys.wrong_password_file, 1)]:
            with self.subTest(password_file):
                done = subprocess.run(["openssl", "pkcs12", "-in", self.keys.pkcs12, "-noout",
                                       "-passin", "file:" + password_file],
                                      stdin=subprocess.DEVNULL, capture_output=True)
                self.assertEqual(done.returncode, status, done.stderr)

    def test_the_server_refuses_what_is_no_timestamp_query(self):
        for name, body, headers, status in [
                ("larger than a query", b"\0" * 16385, {}, 413),
                ("without a length", None, {"Transfer-Encoding": "chunked"}, 411)]:
            with self.subTest(name):
                with TimestampServer(self.keys) as server:
                    port = int(server.url.split(":")[2].rstrip("/"))
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
                    if body is None:
                        connection.putrequest("POST", "/")
                        for key, value in headers.items():
                            connection.putheader(key, value)
                        connection.endheaders()
                    else:
                        connection.request("POST", "/", body)
                    self.assertEqual(connection.getresponse().status, status)
                    connection.close()
                self.assertEqual(server.requests, 0)


class TrialServe(unittest.TestCase):
    def test_a_folder_it_did_not_make_is_not_served(self):
        done = subprocess.run(["bash", TRIAL_PKI_SH, "--serve", os.path.dirname(TRIAL_PKI_SH)],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertIn("has no openssl.cnf: it is not a folder that trial-pki.sh made",
                      done.stderr)


if __name__ == "__main__":
    unittest.main()
