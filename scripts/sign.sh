#!/usr/bin/env bash
# Signs a copy of Setup.exe with Authenticode (SHA-256, or SHA-1 with a nested
# SHA-256 signature) through osslsigncode, and writes beside it a release
# record that verify-release.sh rebuilds from. The unsigned image is never
# touched, a password never reaches a command line, and a failed run leaves
# no signed file behind.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: sign.sh KEY [PASSWORD] [options]

Signs a copy of Setup.exe (Authenticode, SHA-256) and writes a release
record and SHA256SUMS beside it. The unsigned image is never changed.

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
  --in FILE            the unsigned image, with its build's product.json
                       beside it (default: build/windows/Setup.exe of this
                       checkout)
  --out FILE           the signed copy (default: build/signed/Setup.exe of
                       this checkout); FILE.release.json and SHA256SUMS are
                       written beside it, replacing older ones. A SHA256SUMS
                       there that sign.sh did not write for FILE (a medium's)
                       is refused: sign into a folder of its own and make the
                       medium with tools/make_medium.sh
  --timestamp URL      an RFC 3161 timestamp server; without one the
                       signature stops verifying when the certificate expires
  --dual               a SHA-1 signature with a SHA-256 one nested in it, for
                       Windows XP and Windows 7 without the SHA-2 update
  --description TEXT   the program name shown by Windows' signature dialogs
  --url URL            the web page shown by Windows' signature dialogs
  --default-product    sign an image built for the project's own default
                       product code (resources/product.cmake), which every
                       copy of the project shares; without it such an image
                       is refused
  --help               this text

Before anything is signed, the image must be as it was built: its product
definition and icon not changed since, and for a pinned image no file of its
medium changed, added or removed (each is named; build again), and its
product code your own, not the project's default (unless --default-product).
The certificate must be valid now, have code signing among its extended key
usages (when it lists any) and belong to the key. The record names the
commit of this checkout and its tags, the product definition and icon
(their content), for a pinned image the SHA-256 of each file it was pinned
to (the pinned_medium.json that product.json names), the compiler, linker
and resource compiler the build used (as product.json names them: path,
--version, Debian package), the toolchain's package versions, both images'
SHA-256, the certificate and the timestamp server; nothing secret.

A run that fails removes only what it wrote itself: an existing --out file,
its FILE.release.json and the SHA256SUMS beside it are replaced only once the
signed copy and its record are complete, and put back when the replacing
fails. A folder made for --out is removed again.

The last line names the signed copy, the product code, name and version,
and "pinned (N files)" or "not pinned".

Exit status: 0 signed; 1 signing failed, the message says what failed;
2 wrong usage, nothing was touched.
EOF
}

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)

# shellcheck source=scripts/arguments.sh
source "$repo/scripts/arguments.sh"

input=$repo/build/windows/Setup.exe
output=$repo/build/signed/Setup.exe
pkcs12='' cert='' key='' module='' pkcs11_cert='' pkcs11_key=''
password_file='' password_env='' timestamp='' description='' url='' dual='' default_product=''
# An unknown argument may be a password typed where it does not belong: it
# is never expanded in a traced command nor repeated in a message, beyond
# the name of an option.
while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    --dual)
      dual=1
      shift
      continue
      ;;
    --default-product)
      default_product=1
      shift
      continue
      ;;
    --in | --out | --pkcs12 | --cert | --key | --pkcs11-module | --pkcs11-cert | --pkcs11-key | \
      --password-file | --password-env | --timestamp | --description | --url)
      option=$1
      [[ $# -ge 2 ]] || usage_error "$option needs a value"
      value=$2
      shift 2
      ;;
    --dual=* | --default-product=*)
      usage_error "${1%%=*} takes no value"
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
name=$(basename -- "$output")
# SHA256SUMS would have to escape such a name, and sha256sum -c users trip on it.
[[ $name != *[$'\\\n']* ]] || usage_error "--out's file name holds a backslash or a line break"

output_dir=$(dirname -- "$output")
record=$output.release.json
sums=$output_dir/SHA256SUMS

# sign.sh replaces the SHA256SUMS beside --out with its own two lines. One it
# did not write for this name (a medium's, which lists every file of it)
# would lose its list: such a folder is refused before anything is touched.
if [[ -e $sums || -L $sums ]]; then
  [[ -f $sums && ! -L $sums ]] ||
    usage_error "--out: $sums is not a file that sign.sh wrote; sign into a folder of its own"
  /usr/bin/python3 - "$sums" "$name" <<'EOF' ||
import re, sys

path, name = sys.argv[1:3]
with open(path, "rb") as f:
    lines = f.read().split(b"\n")
names = [re.fullmatch(rb"[0-9a-f]{64}  (.*)", line) for line in lines[:-1]]
written = [name.encode(), (name + ".release.json").encode()]
sys.exit(lines[-1] != b"" or None in names or [m.group(1) for m in names] != written)
EOF
    usage_error "--out: $sums lists other files than $name and $name.release.json, and" \
      "sign.sh would replace it; sign into a folder of its own (the default," \
      "build/signed) and put the signed copy into the medium with tools/make_medium.sh," \
      "which writes the medium's SHA256SUMS"
fi

# A failure removes only what this run wrote: its work folder, a file it
# moved into place (putting back the older one it replaced) and a folder it
# made for --out. Nothing older is touched before the signed copy is whole.
made=()
work=''
placed=()
cleanup() {
  local status=$? i
  if [[ $status -ne 0 ]]; then
    for ((i = ${#placed[@]} - 1; i >= 0; i--)); do
      if [[ -e $work/older.$i ]]; then
        mv -fT -- "$work/older.$i" "${placed[i]}" 2>/dev/null || true
      else
        rm -f -- "${placed[i]}"
      fi
    done
  fi
  [[ -z $work ]] || rm -rf -- "$work"
  if [[ $status -ne 0 ]]; then
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do
      rmdir -- "${made[i]}" 2>/dev/null || break
    done
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

folder=$output_dir
while [[ ! -e $folder && ! -L $folder ]]; do
  made=("$folder" "${made[@]}")
  folder=$(dirname -- "$folder")
done
mkdir -p -- "$output_dir"
work=$(mktemp -d -- "$output_dir/.sign.XXXXXX")

[[ -f $input && -r $input ]] || fail "input: $input does not exist or cannot be read"
[[ $(head -c 2 -- "$input" | tr -d '\0') == MZ ]] ||
  fail "input: $input is not a Windows image (no MZ header)"

# The record holds the product definition the image was built from, which
# only the build knows: it names it in product.json beside the image.
input_dir=$(dirname -- "$input")
product_json=$input_dir/product.json
[[ -f $product_json ]] ||
  fail "input: no product.json beside $input, so the product definition it was built" \
    "from is unknown; sign the image in its build folder, or copy that folder's" \
    "product.json beside it"
product_code='' product_name='' version='' product_file='' icon_source='' pinned_listing=''
pinned_folder=''
{
  IFS= read -r -d '' product_code && IFS= read -r -d '' product_name &&
    IFS= read -r -d '' version &&
    IFS= read -r -d '' product_file && IFS= read -r -d '' icon_source &&
    IFS= read -r -d '' pinned_listing && IFS= read -r -d '' pinned_folder
} < <(/usr/bin/python3 - "$product_json" 2>/dev/null <<'EOF' || true
import json, sys

product = json.load(open(sys.argv[1], encoding="utf-8"))
names = ["productCode", "productName", "version", "productFile", "iconSource"]
optional = ["pinnedMedium", "pinnedMediumFolder"]
values = [product[name] for name in names] + [product.get(name, "") for name in optional]
# What the tree built with, which a build before the record named it lacks.
tools = product.get("tools")
if isinstance(tools, dict) and "compiler" in tools and all(
        isinstance(tool, dict) and isinstance(tool.get("path"), str) for tool in tools.values()) and all(
        isinstance(v, str) and "\0" not in v for v in values):
    sys.stdout.write("".join(v + "\0" for v in values))
EOF
)
[[ -n $product_code && -n $version && -n $product_file && -n $icon_source ]] ||
  fail "input: $product_json names no productCode, version, productFile, iconSource and" \
    "tools; rebuild the image"
# The checkout's own definition names a product code that every copy of the
# project shares: a release under it would register as anyone's product.
default_code=$(/usr/bin/python3 -B - "$repo/scripts" "$repo/resources/product.cmake" \
  2>/dev/null <<'EOF' || true
import sys

sys.path.insert(0, sys.argv[1])
import release_record

with open(sys.argv[2], encoding="utf-8") as f:
    print(release_record.DefinitionReader(f.read()).Read()["SETUP_PRODUCT_CODE"])
EOF
)
[[ -n $default_code ]] ||
  fail "input: the project's default product code cannot be read from" \
    "$repo/resources/product.cmake"
if [[ ${product_code^^} == "${default_code^^}" && -z $default_product ]]; then
  fail "input: $input is built for the project's own default product code $product_code;" \
    "make the product yours (a copy of resources/product.cmake with your values, built with" \
    "scripts/build.sh --product FILE), or pass --default-product if this is meant"
fi
# A pinned image's pins, which only its build's listing holds by file.
pinned_files=()
[[ -z $pinned_listing ]] || pinned_files=("$pinned_listing")
for file in "$product_file" "$icon_source" "${pinned_files[@]}"; do
  [[ -f $file && -r $file ]] ||
    fail "input: $file, named by $product_json, does not exist or cannot be read"
  [[ ! $file -nt $input ]] ||
    fail "input: $file changed after $input was built; build again before signing"
done
if [[ -f $input_dir/CMakeCache.txt ]]; then
  built_from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' -- "$input_dir/CMakeCache.txt")
  [[ -z $built_from || $built_from -ef $repo ]] ||
    fail "input: $input was built from $built_from, not from this checkout $repo;" \
      "sign it with that checkout's scripts/sign.sh, whose commit the record names"
fi
# A pinned image starts only the files it was pinned to: one changed, added
# or removed since the build would otherwise be signed into a launcher that
# refuses its own medium. The medium is pinned again by the build's own
# reader (cmake/medium_table.py, with the rows of the image's own table) and
# compared, file by file, with what the build pinned; the pins in the image
# must be the listing's. An image pinned from a listing (a rebuild of a
# release) has no medium to compare.
pinned_count=0
if [[ -n $pinned_listing ]]; then
  [[ -f $repo/cmake/medium_table.py ]] ||
    fail "input: $input is pinned, and $repo/cmake/medium_table.py, which reads its medium," \
      "is not there"
  pinned_count=$(/usr/bin/python3 -B - "$repo/cmake" "$pinned_listing" "$pinned_folder" \
    "$input" <<'EOF'
import json, os, sys

cmake, listing, folder, image = sys.argv[1:5]
sys.path.insert(0, cmake)
import medium_table


def Refuse(lines):
    for line in lines:
        print(f"sign.sh: input: {line}; build again before signing", file=sys.stderr)
    sys.exit(1)


try:
    with open(listing, encoding="utf-8") as f:
        built = json.load(f)["files"]
    built = {name.lower(): (name, digest) for name, digest in built.items()}
except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
    Refuse([f"{listing}, the pins of {image}, cannot be read ({e})"])
try:
    table = medium_table.read_image(image)
except medium_table.MediumTableError as e:
    print(f"sign.sh: input: the image's medium table cannot be read: {e}", file=sys.stderr)
    sys.exit(1)
pinned = {f"{row.folder}/{medium_table.PLACE}/{name}".lower(): digest.hex()
          for row in table.rows for name, digest in row.pins.items()}
if not table.pinned or pinned != {key: digest for key, (_, digest) in built.items()}:
    Refuse([f"the pins in {image} are not those of {listing}"])
if folder:
    if not os.path.isdir(folder):
        Refuse([f"the pinned medium {folder} is no longer there"])
    try:
        _, now = medium_table.pin_folder(folder, table)
    except medium_table.MediumTableError as e:
        Refuse([f"the pinned medium {folder} changed after {image} was built: {e}"])
    now = {name.lower(): (name, digest) for name, digest in now.items()}
    changes = []
    for key in sorted(built.keys() | now.keys()):
        if key not in now:
            changes.append(f"{folder}/{built[key][0]}, pinned, was removed after {image} was "
                           "built")
        elif key not in built:
            changes.append(f"{folder}/{now[key][0]} was added to the pinned medium after "
                           f"{image} was built, which does not pin it")
        elif now[key][1] != built[key][1]:
            changes.append(f"{folder}/{now[key][0]}, pinned, changed after {image} was built")
    if changes:
        Refuse(changes)
print(len(built))
EOF
  ) || exit 1
fi

commit='' clean='' tags=''
if top=$(git -C "$repo" rev-parse --show-toplevel 2>/dev/null) && [[ $top -ef $repo ]] &&
  commit=$(git -C "$repo" rev-parse --verify --quiet HEAD); then
  # A tag's name holds no line break, so one a line.
  tags=$(git -C "$repo" tag --points-at "$commit" 2>/dev/null || true)
  if [[ -z $(git -C "$repo" status --porcelain 2>/dev/null) ]]; then
    clean=true
  else
    clean=false
  fi
else
  commit=''
fi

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

# openssl pkcs12 on the PKCS#12 file, its password through a pipe.
# -legacy: osslsigncode reads the older PKCS#12 ciphers too.
open_pkcs12() {
  if [[ -n $has_password ]]; then
    openssl pkcs12 -in "$pkcs12" -legacy -passin file:<(password) "$@"
  else
    openssl pkcs12 -in "$pkcs12" -legacy -passin pass: "$@"
  fi
}

for file in "$pkcs12" "$cert" "$key"; do
  [[ -z $file || (-f $file && -r $file) ]] || fail "key: $file does not exist or cannot be read"
done
if [[ -n $module && ! -f $module ]]; then
  fail "key: the PKCS#11 module $module does not exist"
fi

# The key, the password and the certificate are tried with openssl before
# signing: its answers tell a wrong password from a file that is not a key,
# and a wrong password never gets to osslsigncode, which would ask for one on
# the terminal. The signing certificate ends up in $leaf.
leaf=$work/leaf.pem
key_public=''
if [[ -n $pkcs12 ]]; then
  status=0
  diagnosis=$(open_pkcs12 -noout 2>&1) || status=$?
  if [[ $status -ne 0 ]]; then
    if [[ $diagnosis == *"Mac verify error"* ]]; then
      [[ -n $has_password ]] ||
        fail "password: $pkcs12 has a password; give it with --password-file or --password-env"
      fail "password: the password does not open $pkcs12"
    fi
    fail "key: $pkcs12 is not a PKCS#12 file that openssl can read"
  fi
  # The key leaves the file unencrypted only through this pipe, for its
  # public half.
  key_public=$(open_pkcs12 -nocerts -nodes 2>/dev/null | openssl pkey -pubout 2>/dev/null) ||
    fail "key: $pkcs12 holds no private key"
  open_pkcs12 -nokeys -out "$work/certificates.pem" 2>/dev/null ||
    fail "key: $pkcs12 holds no certificate"
  # Like osslsigncode, the certificate of the key is the signer, whatever
  # the order of the file.
  awk -v prefix="$work/certificate." '
    /^-----BEGIN CERTIFICATE-----/ { n++; file = prefix n ".pem" }
    file { print > file }
    /^-----END CERTIFICATE-----/ { close(file); file = "" }' "$work/certificates.pem"
  [[ -f $work/certificate.1.pem ]] || fail "key: $pkcs12 holds no certificate"
  cp -- "$work/certificate.1.pem" "$leaf"
  for file in "$work"/certificate.*.pem; do
    if [[ $(openssl x509 -in "$file" -noout -pubkey) == "$key_public" ]]; then
      cp -- "$file" "$leaf"
      break
    fi
  done
elif [[ -n $key ]]; then
  openssl x509 -in "$cert" -out "$leaf" 2>/dev/null ||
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
else
  # A token's certificate is a public object: pkcs11-tool reads it without
  # the PIN. Its key never leaves the token, so only the token can tell
  # whether the two belong together.
  command -v pkcs11-tool >/dev/null ||
    fail "key: pkcs11-tool (Debian: opensc) is needed to read the certificate from the token"
  /usr/bin/python3 - "$pkcs11_cert" >"$work/select" 2>"$work/select.log" <<'EOF' ||
import sys
import urllib.parse

uri = sys.argv[1]
if not uri.startswith("pkcs11:"):
    sys.exit("not a pkcs11: URI")
options = {"token": "--token-label", "object": "--label"}
for attribute in uri[len("pkcs11:"):].split("?")[0].split(";"):
    if not attribute:
        continue
    name, _, value = attribute.partition("=")
    if name in options:
        sys.stdout.write(options[name] + "\0" + urllib.parse.unquote(value) + "\0")
    elif name == "id":
        sys.stdout.write("--id\0" + urllib.parse.unquote_to_bytes(value).hex() + "\0")
    elif name != "type":
        sys.exit("pkcs11-tool cannot select a certificate by its attribute " + name)
EOF
    fail "key: --pkcs11-cert $pkcs11_cert: $(cat -- "$work/select.log");" \
      "name the certificate by token, object and id"
  mapfile -d '' -t select <"$work/select"
  if ! pkcs11-tool --module "$module" --read-object --type cert "${select[@]}" \
    --output-file "$work/leaf.der" </dev/null >"$work/pkcs11-tool.log" 2>&1 ||
    ! openssl x509 -inform DER -in "$work/leaf.der" -out "$leaf" 2>/dev/null; then
    echo "sign.sh: key: cannot read the certificate $pkcs11_cert from the token;" \
      "pkcs11-tool said:" >&2
    sed 's/^/    /' -- "$work/pkcs11-tool.log" >&2
    exit 1
  fi
fi

# What Windows checks and openssl does not, for a signing certificate: its
# validity now and its extended key usage.
certificate_field() {
  openssl x509 -in "$leaf" -noout -nameopt RFC2253 "-$1" | sed 's/^[^=]*=//'
}
subject=$(certificate_field subject)
issuer=$(certificate_field issuer)
serial=$(certificate_field serial)
starts=$(date -u -d "$(certificate_field startdate)" +%s)
ends=$(date -u -d "$(certificate_field enddate)" +%s)
when() {
  date -u -d "@$1" '+%Y-%m-%d %H:%M:%S UTC'
}
described="$subject (valid $(when "$starts") to $(when "$ends"))"
if [[ -n $key_public && $key_public != "$(openssl x509 -in "$leaf" -noout -pubkey)" ]]; then
  fail "key: ${key:-$pkcs12} is not the key of the certificate $described${cert:+ in $cert}"
fi
now=$(date -u +%s)
[[ $now -ge $starts ]] ||
  fail "certificate: $described is not valid yet; Windows trusts no signature made before" \
    "$(when "$starts")"
[[ $now -le $ends ]] ||
  fail "certificate: $described expired on $(when "$ends"); Windows trusts no signature" \
    "made after it"
usages=$(openssl x509 -in "$leaf" -noout -ext extendedKeyUsage 2>/dev/null | sed -n '2,$s/^ *//p')
if [[ -n $usages && $usages != *"Code Signing"* ]]; then
  fail "certificate: $described has the extended key usage \"$usages\" without code signing;" \
    "Windows does not accept it for signed programs"
fi

arguments=()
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
log=$work/osslsigncode.log

# osslsigncode's own words follow the summary: they name the OpenSSL error.
fail_signing() {
  echo "sign.sh: $*" >&2
  echo "sign.sh: osslsigncode said:" >&2
  sed 's/^/    /' -- "$log" >&2
  exit 1
}

# osslsigncode sign with the key, from $1 to $2; the rest are its options.
sign_step() {
  local from=$1 to=$2 status=0
  shift 2
  if [[ -n $has_password ]]; then
    osslsigncode sign "$@" "${arguments[@]}" -readpass <(password) -in "$from" -out "$to" \
      </dev/null >"$log" 2>&1 || status=$?
  else
    osslsigncode sign "$@" "${arguments[@]}" -in "$from" -out "$to" </dev/null >"$log" 2>&1 ||
      status=$?
  fi
  [[ $status -ne 0 ]] || return 0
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
  fail_signing "osslsigncode could not sign $from"
}

signed=$work/Setup.exe
if [[ -n $dual ]]; then
  # Windows before the SHA-2 update reads the outer signature only.
  sign_step "$input" "$work/sha1.exe" -h sha1
  sign_step "$work/sha1.exe" "$signed" -h sha256 -nest
  digests='["sha1", "sha256"]'
else
  sign_step "$input" "$signed" -h sha256
  digests='["sha256"]'
fi
[[ -s $signed ]] || fail_signing "osslsigncode reported success but wrote nothing"

/usr/bin/python3 -B - "$repo/scripts" "$work/record.json" "$name" "$input" "$signed" \
  "$product_json" "$product_file" "$icon_source" "$pinned_listing" "$commit" "$clean" \
  "$subject" "$issuer" "$serial" \
  "$(date -u -d "@$starts" +%FT%TZ)" "$(date -u -d "@$ends" +%FT%TZ)" "$timestamp" "$digests" \
  "$tags" <<'EOF' || fail "record: cannot write the release record"
import base64, datetime, hashlib, json, sys

sys.path.insert(0, sys.argv[1])
import debian_packages

(out, name, unsigned, signed, product_json, product_file, icon_source, pinned_listing, commit,
 clean, subject, issuer, serial, not_before, not_after, timestamp, digests, tags) = sys.argv[2:20]


def Read(path):
    with open(path, "rb") as f:
        return f.read()


def Image(path):
    data = Read(path)
    return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


definition, icon = Read(product_file), Read(icon_source)
with open(product_json, encoding="utf-8") as f:
    values = json.load(f)
for build_path in ("icon", "productFile", "iconSource", "pinnedMedium", "pinnedMediumFolder"):
    values.pop(build_path, None)
# The tools the build used (product.json), each with its package; the
# toolchain's packages are theirs and those of MinGW-w64's headers and import
# libraries and of libgcc, the stack probe.
# One dpkg-query for all the paths and one for all the packages: a query
# each took most of the time signing takes.
used = values.pop("tools")
owners = debian_packages.Owners([tool["path"] for tool in used.values()])
packages = [owners[tool["path"]] for tool in used.values() if owners[tool["path"]]] + [
    "mingw-w64-common", "mingw-w64-i686-dev", "gcc-mingw-w64-i686-win32"]
versions = debian_packages.Versions(packages)
tools = {}
for role, tool in used.items():
    package = owners[tool["path"]]
    tools[role] = {"path": tool["path"], "version": tool.get("version") or None,
                   "package": package,
                   "packageVersion": (versions[package] or None) if package else None}
record = {
    "image": name,
    "signedAt": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "commit": commit or None,
    "tags": tags.split("\n") if tags else [],
    "treeClean": {"true": True, "false": False}.get(clean),
    "product": {
        "values": values,
        "file": {"path": product_file, "sha256": hashlib.sha256(definition).hexdigest(),
                 "text": definition.decode("utf-8")},
        "icon": {"path": icon_source, "sha256": hashlib.sha256(icon).hexdigest(),
                 "base64": base64.b64encode(icon).decode("ascii")},
    },
    "tools": tools,
    "toolchain": {package: versions[package] or None for package in dict.fromkeys(packages)},
    "unsigned": Image(unsigned),
    "signed": dict(Image(signed), digests=json.loads(digests)),
    "certificate": {"subject": subject, "issuer": issuer, "serial": serial,
                    "notBefore": not_before, "notAfter": not_after},
    "timestampServer": timestamp or None,
}
if pinned_listing:
    # The SHA-256 of each file the image was pinned to, by its name on the
    # medium: what verify-release.sh pins the rebuild with.
    with open(pinned_listing, encoding="utf-8") as f:
        record["pinnedMedium"] = json.load(f)
with open(out, "w", encoding="utf-8") as f:
    json.dump(record, f, indent=2, ensure_ascii=False)
    f.write("\n")
EOF

# sha256sum's own format, names relative to the folder: sha256sum -c there.
{
  printf '%s  %s\n' "$(sha256sum <"$signed" | cut -d' ' -f1)" "$name"
  printf '%s  %s\n' "$(sha256sum <"$work/record.json" | cut -d' ' -f1)" "$name.release.json"
} >"$work/SHA256SUMS"
chmod --reference="$input" -- "$signed"
chmod 644 -- "$work/record.json" "$work/SHA256SUMS"
# Each older file keeps a second name until all three are in place.
sources=("$signed" "$work/record.json" "$work/SHA256SUMS")
targets=("$output" "$record" "$sums")
for i in 0 1 2; do
  if [[ -e ${targets[i]} ]]; then
    ln -- "${targets[i]}" "$work/older.$i" 2>/dev/null ||
      cp -p -- "${targets[i]}" "$work/older.$i" ||
      fail "output: cannot keep ${targets[i]} while it is replaced"
  fi
  placed+=("${targets[i]}")
  mv -fT -- "${sources[i]}" "${targets[i]}" || fail "output: cannot replace ${targets[i]}"
done
placed=()

if [[ -z $commit ]]; then
  echo "sign.sh: warning: $repo is not a git checkout; the record names no commit to" \
    "rebuild" >&2
elif [[ $clean == false ]]; then
  echo "sign.sh: warning: $repo has changes not committed; the record says so, and a" \
    "rebuild of commit ${commit:0:12} may differ from this image" >&2
fi
if [[ -z $timestamp ]]; then
  echo "sign.sh: warning: no --timestamp: the signature stops verifying when the" \
    "certificate expires, $(when "$ends")" >&2
fi
pins='not pinned'
if [[ -n $pinned_listing ]]; then
  pins="pinned ($pinned_count files)"
  [[ $pinned_count -ne 1 ]] || pins='pinned (1 file)'
fi
how=${dual:+, SHA-1 and SHA-256}${timestamp:+, timestamped by $timestamp}
echo "sign.sh: signed $output ($(stat -c %s -- "$output") bytes, from $input," \
  "$(stat -c %s -- "$input") bytes): $product_code \"$product_name\" version $version," \
  "$pins$how; record $record, sums $sums"
