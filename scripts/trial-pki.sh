#!/usr/bin/env bash
# A throwaway CA, code-signing certificate and timestamp authority, for
# trying sign.sh and verify-release.sh without a real certificate. The
# commands run inside the new folder with names of the script's own, so the
# folder's name never reaches openssl, and its configuration holds no path.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: trial-pki.sh FOLDER [PASSWORD] [--name NAME]
       trial-pki.sh --serve FOLDER [--port PORT]

FOR TRIALS ONLY, NEVER FOR A RELEASE. Makes in FOLDER a throwaway CA, a
code-signing certificate it issued and a timestamp authority (TSA), so that
sign.sh and verify-release.sh can be tried without a real certificate.
Nobody trusts this CA, and anyone with FOLDER can sign as it.

FOLDER must not exist, or be an empty folder: nothing is overwritten. It
receives:
  ca.pem, ca.key           the CA's certificate and key
  signer.pem, signer.key   the code-signing certificate and its key,
                           encrypted with the password
  signer.p12               the certificate, its key and the CA, as PKCS#12
                           with the password
  password.txt             a random password, when none is given
  tsa.pem, tsa.key         the TSA's certificate (issued by the CA) and key
  openssl.cnf, tsa.serial  the TSA's configuration and serial number

PASSWORD of signer.key and signer.p12 (never on the command line):
  --password-file FILE     the first line of FILE
  --password-env NAME      the environment variable NAME (its name, not its
                           value)

Options:
  --name NAME     the certificates are "NAME CA", "NAME Signer" and
                  "NAME TSA" (default: Setup Trial); letters, digits,
                  blanks and . _ - only
  --serve FOLDER  answers RFC 3161 timestamp requests with FOLDER's TSA on
                  http://127.0.0.1:PORT/ until stopped (Ctrl-C); its first
                  line names the address, then a line per reply
  --port PORT     the port for --serve, from 0 (any free one) to 65535
                  (default: 3161)
  --help          this text

The certificates are valid for 30 days. The last lines are the sign.sh and
verify-release.sh commands that use them.

Exit status: 0 made (or served until stopped); 1 a command failed, and
nothing is left in FOLDER; 2 wrong usage, nothing was touched.
EOF
}

scripts=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/arguments.sh
source "$scripts/arguments.sh"

folder='' serve='' port='' name='Setup Trial' password_file='' password_env=''
while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    --serve | --port | --name | --password-file | --password-env)
      [[ $# -ge 2 ]] || usage_error "$1 needs a value"
      case $1 in
        --serve)
          [[ -z $folder && -z $serve ]] || usage_error "one FOLDER at a time"
          serve=1 folder=$2
          ;;
        --port) port=$2 ;;
        --name) name=$2 ;;
        --password-file) password_file=$2 ;;
        --password-env) password_env=$2 ;;
      esac
      shift 2
      ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
    *)
      [[ -z $folder ]] || usage_error "one FOLDER at a time"
      [[ -n $1 ]] || usage_error "FOLDER is empty"
      folder=$1
      shift
      ;;
  esac
done
[[ -n $folder ]] || usage_error "name the FOLDER"

if [[ -n $serve ]]; then
  [[ -z $password_file$password_env ]] || usage_error "--serve takes no password"
  port=${port:-3161}
  [[ $port =~ ^(0|[1-9][0-9]{0,4})$ && $port -le 65535 ]] ||
    usage_error "--port \"$port\" is not a port from 0 to 65535"
  for file in openssl.cnf tsa.pem tsa.key tsa.serial; do
    [[ -f $folder/$file ]] ||
      fail "$folder has no $file: it is not a folder that trial-pki.sh made"
  done
  exec /usr/bin/python3 -B -I "$scripts/trial_tsa.py" "$folder" "$port"
fi

[[ -z $port ]] || usage_error "--port goes with --serve"
[[ $name =~ ^[A-Za-z0-9][A-Za-z0-9\ ._-]{0,40}$ ]] ||
  usage_error "--name \"$name\" holds other than letters, digits, blanks and . _ -"
if [[ -n $password_file && -n $password_env ]]; then
  usage_error "give the password one way: --password-file or --password-env"
fi
if [[ -n $password_env && ! $password_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
  usage_error "--password-env takes the name of an environment variable, not a password"
fi
if [[ -e $folder || -L $folder ]]; then
  [[ -d $folder && ! -L $folder ]] || usage_error "FOLDER $folder exists and is not a folder"
  [[ -z $(ls -A -- "$folder") ]] ||
    usage_error "FOLDER $folder is not empty; name a new folder, nothing is overwritten"
fi

if [[ -n $password_file ]]; then
  [[ -f $password_file && -r $password_file ]] ||
    fail "password: the password file $password_file does not exist or cannot be read"
  [[ -s $password_file ]] || fail "password: the password file $password_file is empty"
  password_file=$(realpath -- "$password_file")
fi
if [[ -n $password_env ]]; then
  printenv -- "$password_env" >/dev/null ||
    fail "password: the environment variable $password_env is not set"
  [[ -n $(printenv -- "$password_env") ]] ||
    fail "password: the environment variable $password_env is empty"
fi

# A run that fails leaves nothing: the folder it made is removed, the empty
# one it was given is emptied again.
made=''
[[ -e $folder ]] || made=1
umask 077
mkdir -p -- "$folder"
folder=$(realpath -- "$folder")
done=''
cleanup() {
  [[ -z $done ]] || return 0
  if [[ -n $made ]]; then
    rm -rf -- "$folder"
  else
    find "$folder" -mindepth 1 -delete
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd -- "$folder"

if [[ -n $password_env ]]; then
  pass=env:$password_env
elif [[ -n $password_file ]]; then
  pass=file:$password_file
else
  openssl rand -hex 16 >password.txt
  pass=file:$folder/password.txt
fi

# Only what is named here goes into the certificates: the system's
# openssl.cnf would add extensions of its own.
cat >openssl.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = tsa.serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >tsa.serial

run() {
  "$@" </dev/null >/dev/null 2>openssl.log || fail "$1 $2 failed: $(tail -n 1 openssl.log)"
}
certificate() {
  run openssl req -config openssl.cnf -x509 -days 30 -subj "/CN=$name $1" "${@:2}"
}
certificate CA -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign
# The key is encrypted last: openssl reads -passin and -passout from one file
# as its first and second lines.
certificate Signer -newkey rsa:2048 -nodes -keyout signer.plain.key -out signer.pem \
  -CA ca.pem -CAkey ca.key -addext basicConstraints=critical,CA:false \
  -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning
certificate TSA -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.pem -CA ca.pem -CAkey ca.key \
  -addext basicConstraints=critical,CA:false -addext keyUsage=critical,digitalSignature \
  -addext extendedKeyUsage=critical,timeStamping
run openssl pkcs12 -export -in signer.pem -inkey signer.plain.key -certfile ca.pem \
  -out signer.p12 -passout "$pass"
run openssl pkey -in signer.plain.key -aes256 -out signer.key -passout "$pass"
rm -f signer.plain.key openssl.log
done=1

if [[ -n $password_env ]]; then
  password=(--password-env "$password_env")
elif [[ -n $password_file ]]; then
  password=(--password-file "$password_file")
else
  password=(--password-file "$folder/password.txt")
fi
q() {
  printf ' %q' "$@"
}
echo "Made a trial CA, code-signing certificate and timestamp authority in $folder"
echo "(for trials only, never for a release). Serve the timestamps, sign, verify:"
echo "  bash$(q "$scripts/trial-pki.sh" --serve "$folder") &"
echo "  bash$(q "$scripts/sign.sh" --pkcs12 "$folder/signer.p12" "${password[@]}")" \
  "--timestamp http://127.0.0.1:3161/ --out build/trial/Setup.exe"
echo "  bash$(q "$scripts/verify-release.sh" build/trial/Setup.exe --ca "$folder/ca.pem" \
  --tsa-ca "$folder/ca.pem")"
echo "(sign.sh needs --default-product while the image is the project's own default product)"
