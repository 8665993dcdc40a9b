#!/usr/bin/env bash
# Signs a copy of Setup.exe with Authenticode (SHA-256) through osslsigncode.
# The unsigned image is never touched, a password never reaches a command
# line, and a failed run leaves no signed file behind.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: sign.sh KEY [PASSWORD] [options]

Signs a copy of Setup.exe (Authenticode, SHA-256). The unsigned image is
never changed; a failed run leaves no output file.

KEY, one of:
  --pkcs12 FILE                 a PKCS#12 file with the certificate and its key
  --cert FILE --key FILE        a PEM certificate (leaf first, then its chain)
                                and a PEM private key
  --pkcs11-module MODULE.so --pkcs11-cert URI --pkcs11-key URI
                                a certificate and key on a PKCS#11 token, by
                                their pkcs11: URIs; the password is the PIN

PASSWORD, when the key has one (never on the command line):
  --password-file FILE          the first line of FILE
  --password-env NAME           the environment variable NAME (its name, not
                                its value)

Options:
  --in FILE            the unsigned image
                       (default: build/windows/Setup.exe of this checkout)
  --out FILE           the signed copy, replaced if it exists and removed if
                       signing fails (default: build/signed/Setup.exe of this
                       checkout)
  --timestamp URL      an RFC 3161 timestamp server
  --description TEXT   the program name shown by Windows' signature dialogs
  --url URL            the web page shown by Windows' signature dialogs
  --help               this text

Exit status: 0 signed; 1 signing failed, the message says what failed;
2 wrong usage.
EOF
}

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

usage_error() {
  echo "sign.sh: $*" >&2
  echo "sign.sh: see sign.sh --help" >&2
  exit 2
}

input=$repo/build/windows/Setup.exe
output=$repo/build/signed/Setup.exe
pkcs12='' cert='' key='' module='' pkcs11_cert='' pkcs11_key=''
password_file='' password_env='' timestamp='' description='' url=''
# An unknown argument may be a password typed where it does not belong: it
# is never expanded in a traced command nor repeated in a message, beyond
# the name of an option.
while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    --in | --out | --pkcs12 | --cert | --key | --pkcs11-module | --pkcs11-cert | --pkcs11-key | \
      --password-file | --password-env | --timestamp | --description | --url)
      option=$1
      [[ $# -ge 2 ]] || usage_error "$option needs a value"
      value=$2
      shift 2
      ;;
    --*)
      usage_error "unknown option ${1%%=*}"
      ;;
    *)
      usage_error "sign.sh takes options only; an argument that is not one was given"
      ;;
  esac
  case $option in
    --in) input=$value ;;
    --out) output=$value ;;
    --pkcs12) pkcs12=$value ;;
    --cert) cert=$value ;;
    --key) key=$value ;;
    --pkcs11-module) module=$value ;;
    --pkcs11-cert) pkcs11_cert=$value ;;
    --pkcs11-key) pkcs11_key=$value ;;
    --password-file) password_file=$value ;;
    --password-env) password_env=$value ;;
    --timestamp) timestamp=$value ;;
    --description) description=$value ;;
    --url) url=$value ;;
  esac
done

sources=0
[[ -z $pkcs12 ]] || sources=$((sources + 1))
[[ -z $cert$key ]] || sources=$((sources + 1))
[[ -z $module$pkcs11_cert$pkcs11_key ]] || sources=$((sources + 1))
[[ $sources -eq 1 ]] ||
  usage_error "give one key: --pkcs12, or --cert with --key, or the three --pkcs11-* options"
if [[ -n $cert$key && (-z $cert || -z $key) ]]; then
  usage_error "--cert and --key go together"
fi
if [[ -n $module$pkcs11_cert$pkcs11_key &&
  (-z $module || -z $pkcs11_cert || -z $pkcs11_key) ]]; then
  usage_error "--pkcs11-module, --pkcs11-cert and --pkcs11-key go together"
fi
if [[ -n $password_file && -n $password_env ]]; then
  usage_error "give the password one way: --password-file or --password-env"
fi
if [[ -n $password_env && ! $password_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
  usage_error "--password-env takes the name of an environment variable, not a password"
fi
[[ ! -d $output ]] || usage_error "--out names a folder: $output"

[[ ! $input -ef $output ]] || usage_error "--out is the input itself: $input"

# From here on a failure must not leave an older signed copy that looks like
# this run's result.
output_dir=$(dirname -- "$output")
mkdir -p -- "$output_dir"
rm -f -- "$output"
[[ ! -e $output ]] || fail "output: cannot replace $output"

[[ -f $input && -r $input ]] || fail "input: $input does not exist or cannot be read"
[[ $(head -c 2 -- "$input" | tr -d '\0') == MZ ]] ||
  fail "input: $input is not a Windows image (no MZ header)"

if [[ -n $password_file ]]; then
  [[ -f $password_file && -r $password_file ]] ||
    fail "password: the password file $password_file does not exist or cannot be read"
  [[ -s $password_file ]] || fail "password: the password file $password_file is empty"
fi
# The variable is read once, by read (whose trace shows no value), and
# taken out of the environment: no child (openssl, osslsigncode, a PKCS#11
# module) needs it, since they get the password through a pipe.
secret=
if [[ -n $password_env ]]; then
  printenv -- "$password_env" >/dev/null ||
    fail "password: the environment variable $password_env is not set"
  IFS= read -r secret < <(printenv -- "$password_env") || true
  unset -v "$password_env"
  [[ ${#secret} -gt 0 ]] || fail "password: the environment variable $password_env is empty"
fi
has_password=
[[ -z $password_file$password_env ]] || has_password=1

# Writes the password's first line to standard output. Called only inside
# a process substitution, so that the value goes through a pipe and never
# through an argument, a file or set -x's trace.
password() {
  { set +x; } 2>/dev/null
  if [[ -n $password_file ]]; then
    head -n 1 -- "$password_file" | tr -d '\r\n'
  else
    printf '%s' "${secret%$'\r'}"
  fi
}

for file in "$pkcs12" "$cert" "$key"; do
  [[ -z $file || (-f $file && -r $file) ]] || fail "key: $file does not exist or cannot be read"
done
if [[ -n $module && ! -f $module ]]; then
  fail "key: the PKCS#11 module $module does not exist"
fi

# The key and the password are tried with openssl before signing: its
# answers tell a wrong password from a file that is not a key, and a wrong
# password never gets to osslsigncode, which would ask for one on the
# terminal.
if [[ -n $pkcs12 ]]; then
  # -legacy: osslsigncode reads the older PKCS#12 ciphers too.
  status=0
  if [[ -n $has_password ]]; then
    diagnosis=$(openssl pkcs12 -in "$pkcs12" -noout -legacy -passin file:<(password) 2>&1) ||
      status=$?
  else
    diagnosis=$(openssl pkcs12 -in "$pkcs12" -noout -legacy -passin pass: 2>&1) || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    if [[ $diagnosis == *"Mac verify error"* ]]; then
      [[ -n $has_password ]] ||
        fail "password: $pkcs12 has a password; give it with --password-file or --password-env"
      fail "password: the password does not open $pkcs12"
    fi
    fail "key: $pkcs12 is not a PKCS#12 file that openssl can read"
  fi
elif [[ -n $key ]]; then
  openssl x509 -in "$cert" -noout 2>/dev/null ||
    fail "key: the certificate file $cert holds no PEM certificate"
  encrypted=
  if grep -q -e '^-----BEGIN ENCRYPTED PRIVATE KEY-----' -e '^Proc-Type: 4,ENCRYPTED' \
    -- "$key"; then
    encrypted=1
    [[ -n $has_password ]] ||
      fail "password: $key is encrypted; give its password with --password-file or --password-env"
  fi
  status=0
  if [[ -n $has_password ]]; then
    key_public=$(openssl pkey -in "$key" -pubout -passin file:<(password) 2>/dev/null) ||
      status=$?
  else
    key_public=$(openssl pkey -in "$key" -pubout -passin pass: 2>/dev/null) || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    [[ -z $encrypted ]] || fail "password: the password does not open $key"
    fail "key: $key is not a PEM private key that openssl can read"
  fi
  [[ $key_public == "$(openssl x509 -in "$cert" -noout -pubkey)" ]] ||
    fail "key: $key is not the key of the certificate in $cert"
fi

work=$(mktemp -d -- "$output_dir/.sign.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
signed=$work/Setup.exe
log=$work/osslsigncode.log

arguments=(sign -h sha256)
if [[ -n $pkcs12 ]]; then
  arguments+=(-pkcs12 "$pkcs12")
elif [[ -n $key ]]; then
  arguments+=(-certs "$cert" -key "$key")
else
  arguments+=(-pkcs11module "$module" -pkcs11cert "$pkcs11_cert" -key "$pkcs11_key")
fi
[[ -z $description ]] || arguments+=(-n "$description")
[[ -z $url ]] || arguments+=(-i "$url")
[[ -z $timestamp ]] || arguments+=(-ts "$timestamp")

status=0
if [[ -n $has_password ]]; then
  osslsigncode "${arguments[@]}" -readpass <(password) -in "$input" -out "$signed" \
    </dev/null >"$log" 2>&1 || status=$?
else
  osslsigncode "${arguments[@]}" -in "$input" -out "$signed" </dev/null >"$log" 2>&1 || status=$?
fi

# osslsigncode's own words follow the summary: they name the OpenSSL error.
fail_signing() {
  echo "sign.sh: $*" >&2
  echo "sign.sh: osslsigncode said:" >&2
  sed 's/^/    /' -- "$log" >&2
  exit 1
}

if [[ $status -ne 0 ]]; then
  if [[ -n $module ]]; then
    if grep -q "Failed to find and load 'pkcs11' engine" -- "$log"; then
      fail_signing "key: osslsigncode found no PKCS#11 engine (Debian: libengine-pkcs11-openssl)"
    elif grep -q -i -e 'PIN incorrect' -e 'Login failed' -e 'pkcs11 PIN' -- "$log"; then
      fail_signing "password: the token refused the PIN"
    elif grep -q -i 'Unable to load module' -- "$log"; then
      fail_signing "key: cannot load the PKCS#11 module $module"
    elif grep -q -i -e 'not found at' -e 'Failed to load' -- "$log"; then
      fail_signing "key: the token holds no certificate $pkcs11_cert or no key $pkcs11_key"
    fi
  fi
  if grep -q 'Failed to read key or certificates' -- "$log"; then
    fail_signing "key: osslsigncode cannot read the certificate or the key"
  fi
  if [[ -n $timestamp ]] && grep -q -i -e 'timestamping failed' -e 'HTTP failure' -- "$log"; then
    fail_signing "timestamp server: $timestamp gave no timestamp; nothing was signed"
  fi
  fail_signing "osslsigncode could not sign $input"
fi
[[ -s $signed ]] || fail_signing "osslsigncode reported success but wrote nothing"

chmod --reference="$input" -- "$signed"
mv -f -- "$signed" "$output"
echo "sign.sh: signed $output ($(stat -c %s -- "$output") bytes, from $input," \
  "$(stat -c %s -- "$input") bytes)${timestamp:+, timestamped by $timestamp}"
