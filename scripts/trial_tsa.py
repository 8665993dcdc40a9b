"""usage: trial_tsa.py FOLDER PORT

The RFC 3161 timestamp server of trial-pki.sh --serve: openssl ts -reply
with a trial folder's TSA, on 127.0.0.1 only (PORT 0: one the system picks).
A request is data from anyone who can reach the port: it is only ever handed
to openssl as a file of the server's own, and one larger than a timestamp
query is refused unread.

Exit status: 0 stopped by Ctrl-C or kill; 1 it cannot serve; 2 wrong usage."""
import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile

# A query is a digest and a few fields: far below this.
LARGEST_QUERY = 16 * 1024


def Reply(folder, query):
    """The DER reply to query, or None when openssl refuses it. openssl runs
    in folder, where openssl.cnf names tsa.serial by a relative name."""
    with tempfile.TemporaryDirectory(dir=folder, prefix=".query.") as work:
        query_file, reply_file = os.path.join(work, "query"), os.path.join(work, "reply")
        with open(query_file, "wb") as f:
            f.write(query)
        done = subprocess.run(["openssl", "ts", "-reply", "-config", "openssl.cnf", "-section",
                               "tsa_config", "-queryfile", query_file, "-inkey", "tsa.key",
                               "-signer", "tsa.pem", "-chain", "tsa.pem", "-out", reply_file],
                              cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return None
        with open(reply_file, "rb") as f:
            return f.read()


def Serve(folder, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = self.headers.get("Content-Length", "")
            if not length.isdigit() or not 0 < int(length) <= LARGEST_QUERY:
                self.Refuse(411 if not length else 413, "no timestamp query of a fitting size")
                return
            reply = Reply(folder, self.rfile.read(int(length)))
            if reply is None:
                self.Refuse(400, "not a timestamp query that openssl can answer")
                return
            # Before the reply: once a client has it, its line is there to read.
            print("trial-pki.sh: timestamped a request", flush=True)
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def Refuse(self, status, why):
            self.send_error(status)
            print(f"trial-pki.sh: refused a request: {why}", flush=True)

        def log_message(self, *args):
            pass

    try:
        httpd = http.server.HTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        sys.exit(f"trial-pki.sh: cannot serve on 127.0.0.1:{port}: {e.strerror}")
    # Stopped is how a server ends: by Ctrl-C, even when started in the
    # background of a script (which ignores it), or by kill.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    with httpd:
        print("trial-pki.sh: timestamp server at http://127.0.0.1:%d/ (for trials only);"
              " Ctrl-C stops it" % httpd.server_address[1], flush=True)
        try:
            httpd.serve_forever()
        except KeyboardInterrupt:
            pass


def Arguments(args):
    """(FOLDER, PORT) of the command line; --help ends the run with the usage."""
    if args[:1] in (["--help"], ["-h"]):
        print(__doc__)
        sys.exit(0)
    said = None
    option = next((a for a in args if a.startswith("-") and a != "-"), None)
    if option is not None:
        said = "unknown option " + option.split("=", 1)[0]
    elif len(args) != 2:
        said = "give FOLDER and PORT"
    elif not re.fullmatch(r"[0-9]{1,5}", args[1]) or int(args[1]) > 65535:
        said = 'PORT "%s" is not a port from 0 to 65535' % args[1]
    if said:
        print("trial_tsa.py: %s\n%s" % (said, __doc__.split("\n\n", 1)[0]), file=sys.stderr)
        sys.exit(2)
    return os.path.realpath(args[0]), int(args[1])


if __name__ == "__main__":
    Serve(*Arguments(sys.argv[1:]))
