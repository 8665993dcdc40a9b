#!/usr/bin/env bash
# Checks a signed Setup.exe as released: its Authenticode signature, its PE
# checksum, its release record, and that without the signature it is, byte
# for byte, what the sources of its commit build with the product values it
# was built from. Anyone with the repository can run it; the record may come
# from anyone, so it is only ever read (scripts/release_record.py).
set -euo pipefail

usage() {
  cat <<'EOF'
usage: verify-release.sh SIGNED [--ca CA.pem] [--tsa-ca TSA.pem] [--record FILE]
                         [--commit REV] [--product FILE]

Checks the signed image SIGNED:
  signature  osslsigncode verify: the signature holds and its chain ends in
             CA.pem (default: the system's certificates); a timestamp, if
             any, must verify too, against TSA.pem (default: the system's
             certificates); with --tsa-ca a timestamp is required. An image
             without a signature fails as "not signed"; a chain that ends in
             no certificate of CA.pem (or TSA.pem) fails on one line that
             names the signer, its issuer and the file.
  checksum   the PE checksum in the optional header is the image's own
  record     the release record that sign.sh wrote, FILE (default:
             SIGNED.release.json, when it exists), is the record of SIGNED.
             It is read as data, never run: a record with anything that
             sign.sh does not write (a field it does not know or lacks, a
             value of the wrong form, a definition that does more than set
             its values) is refused with the reason, before anything is
             checked or built.
  build      without its signature, SIGNED is byte for byte the Setup.exe
             that a fresh build of commit REV gives. REV defaults to the
             record's commit, without a record to HEAD of the repository
             this script is in; a REV that the repository lacks (a tag not
             fetched yet: git fetch --tags) stops it. The build uses a
             product definition made from the values the record holds, and
             its icon, in a temporary folder, so a later change to the files
             in the checkout does not matter.
             --product FILE builds with FILE as it is now instead (a relative
             name taken from the current folder); without a record and
             without --product, with the commit's own definition. A
             pinned release is pinned from the SHA-256 its record holds,
             so its setup programs are not needed.
             When the bytes differ, the message names the first difference
             outside the PE checksum field and each input that differs from
             the record: the product file, the icon, the commit, a toolchain
             package whose version on this machine is not the recorded one.

Exit status: 0 when every check passed, 1 when one failed or the record was
refused, 2 wrong usage.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/arguments.sh"

signed='' ca='' tsa_ca='' commit='' product='' record='' commit_given=''
while [[ $# -gt 0 ]]; do
  option=$1
  case $option in
    --help | -h)
      usage
      exit 0
      ;;
    --ca | --tsa-ca | --commit | --product | --record)
      [[ $# -ge 2 ]] || usage_error "$option needs a value"
      case $option in
        --ca) ca=$2 ;;
        --tsa-ca) tsa_ca=$2 ;;
        --commit) commit=$2 commit_given=1 ;;
        --product) product=$2 ;;
        --record) record=$2 ;;
      esac
      shift 2
      ;;
    -*)
      usage_error "unknown option: $option"
      ;;
    *)
      [[ -z $signed ]] || usage_error "one signed image at a time"
      signed=$1
      shift
      ;;
  esac
done
[[ -n $signed ]] || usage_error "name the signed image"

[[ -f $signed && -r $signed ]] || fail "$signed does not exist or cannot be read"
for file in "$ca" "$tsa_ca" "$product" "$record"; do
  [[ -z $file || (-f $file && -r $file) ]] || fail "$file does not exist or cannot be read"
done
# The build runs in another folder: the product file is named absolutely.
[[ -z $product ]] || product=$(realpath -- "$product")
[[ -n $record || ! -f $signed.release.json ]] || record=$signed.release.json

scripts=$(dirname -- "${BASH_SOURCE[0]}")
repo=$(git -C "$scripts" rev-parse --show-toplevel 2>&1) ||
  fail "cannot find the git checkout this script is in, whose commit it builds: $repo"

work=$(mktemp -d -- "${TMPDIR:-/tmp}/verify-release.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The record, read as data by release_record.py: its facts in recorded.*,
# and the definition to build with, made from its checked values, with its
# icon in $work/definition under names of the script's own. A record that
# is not one sign.sh writes stops here, before anything is checked or built.
recorded_commit='' recorded_definition=''
if [[ -n $record ]]; then
  /usr/bin/python3 -B -I "$scripts/release_record.py" "$(realpath -- "$record")" "$work" \
    2>"$work/record.log" ||
    fail "$record is not a release record that sign.sh wrote: $(tail -n 1 -- "$work/record.log")"
  recorded_commit=$(<"$work/recorded.commit")
  recorded_definition=$work/definition/product.cmake
fi
recorded() {
  cat -- "$work/recorded.$1"
}

if [[ -z $commit ]]; then
  commit=${recorded_commit:-HEAD}
fi
if ! revision=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}"); then
  [[ -z $commit_given ]] ||
    fail "--commit $commit names no commit in $repo; a tag or a commit made elsewhere may" \
      "not be fetched yet: git fetch --tags"
  fail "no commit $commit in $repo${recorded_commit:+ (the commit that $record names)}"
fi

failed=()
report() {
  local verdict=$1 check=$2
  shift 2
  if [[ $verdict == ok ]]; then
    printf 'ok      %s: %s\n' "$check" "$*"
  else
    printf 'FAILED  %s: %s\n' "$check" "$*"
    failed+=("$check")
  fi
}

# Indented, so that a tool's words stand apart from the verdicts.
quote() {
  sed 's/^/        | /' -- "$@"
}

# Why a check failed, under its verdict.
because() {
  printf '        - %s\n' "$*"
}

echo "Checking $signed against commit $revision ($(git -C "$repo" log -1 --format=%s "$revision"))"

# The PE checksum, which the Authenticode hash leaves out, and whether there
# is a signature at all.
pe_ok=
if sums=$(/usr/bin/python3 - "$signed" 2>"$work/checksum.log" <<'EOF'
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
entry = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[entry]
print("%08X %08X %d" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(), security.Size))
EOF
); then
  pe_ok=1
  read -r stored computed signature_size <<<"$sums"
fi

# Whether the chain that osslsigncode's log shows between the lines starting
# with $1 and $2 ends in no certificate it was told to trust.
untrusted_chain() {
  sed -n "/^$1/,/^$2/p" -- "$log" |
    grep -q -e 'Error: .*unable to get local issuer certificate' \
      -e 'Error: .*self.signed certificate in certificate chain'
}

# The first Subject and Issuer lines of osslsigncode's log after the line
# starting with $1.
signer_field() {
  sed -n "/^$1/,\$s/^[[:space:]]*$2 *: //p" -- "$log" | head -n 1
}

# A CA file by its name and its first certificate's subject, in
# osslsigncode's form.
ca_named() {
  local subject
  subject=$(openssl x509 -in "$1" -noout -subject -nameopt compat 2>/dev/null | sed 's/^subject=//')
  echo "$1${subject:+ ($subject)}"
}

# 1. The signature. osslsigncode accepts a signature whose timestamp does not
# verify (it falls back to the current time); a release check does not. A
# chain that ends in none of the given certificates is named in one line,
# with the CA that would vouch for it; other failures show osslsigncode's
# words.
arguments=(verify -in "$signed")
[[ -z $ca ]] || arguments+=(-CAfile "$ca")
[[ -z $tsa_ca ]] || arguments+=(-TSA-CAfile "$tsa_ca")
log=$work/verify.log
status=0
unsigned_input=
if [[ -n $pe_ok && $signature_size -eq 0 ]]; then
  unsigned_input=1
  report FAILED signature "not signed: $signed holds no Authenticode signature"
else
  osslsigncode "${arguments[@]}" </dev/null >"$log" 2>&1 || status=$?
  signer=$(sed -n 's/^[[:space:]]*Subject: //p' -- "$log" | head -n 1)
  stamp=$(sed -n 's/^[[:space:]]*Timestamp time: //p' -- "$log" | head -n 1)
  digests=$(sed -n 's/^Message digest algorithm  : //p' -- "$log" | paste -s -d, - | sed 's/,/, /g')
  # Apostrophes stay out of ${...:-...}: bash would read them as quotes there.
  system="the system's certificates"
  against="against ${ca:-$system}"
  if [[ $status -ne 0 ]] &&
    untrusted_chain 'Signing certificate chain verified using:' 'Signature verification:'; then
    issuer=$(signer_field "Signer's certificate:" Issuer)
    by="the system's certificates"
    [[ -z $ca ]] || by="--ca $(ca_named "$ca")"
    report FAILED signature "the signer $signer, issued by $issuer, is not vouched for by" \
      "$by; give --ca the root CA certificate of its issuer, $issuer"
  elif [[ $status -ne 0 ]]; then
    report FAILED signature "osslsigncode verify failed $against"
    quote "$log"
  elif grep -q 'Timestamp Server Signature verification: failed' -- "$log" &&
    untrusted_chain 'Timestamp verified using:' 'Timestamp Server Signature verification:'; then
    stamper=$(signer_field 'Timestamp verified using:' Subject)
    issuer=$(signer_field 'Timestamp verified using:' Issuer)
    by="the system's certificates"
    [[ -z $tsa_ca ]] || by="--tsa-ca $(ca_named "$tsa_ca")"
    report FAILED signature "the timestamp's signer $stamper, issued by $issuer, is not" \
      "vouched for by $by; give --tsa-ca the root CA certificate of its issuer, $issuer"
  elif grep -q 'Timestamp Server Signature verification: failed' -- "$log"; then
    report FAILED signature "the timestamp does not verify against ${tsa_ca:-$system}"
    quote "$log"
  elif [[ -n $tsa_ca ]] && ! grep -q 'Timestamp Server Signature verification: ok' -- "$log"; then
    report FAILED signature "--tsa-ca was given but the signature has no timestamp"
  elif [[ -n $stamp ]]; then
    report ok signature "$digests, signed by $signer, $against; timestamped $stamp"
  else
    report ok signature "$digests, signed by $signer, $against; no timestamp"
  fi
fi

# 2. The PE checksum.
if [[ -z $pe_ok ]]; then
  report FAILED checksum "pefile cannot read $signed as a PE image"
  quote "$work/checksum.log"
elif [[ $stored == "$computed" ]]; then
  report ok checksum "0x$stored"
else
  report FAILED checksum "the header holds 0x$stored, the image sums to 0x$computed"
fi

# 3. The record: the one of this image, and whole.
signed_sha256=$(sha256sum <"$signed" | cut -d' ' -f1)
if [[ -n $record ]]; then
  if [[ $(recorded signed.sha256) != "$signed_sha256" ]]; then
    report FAILED record "$record is the record of another image (SHA-256" \
      "$(recorded signed.sha256)), not of $signed ($signed_sha256)"
  elif [[ -z $(recorded consistent) ]]; then
    report FAILED record "$record was changed: its product file or icon is not the one" \
      "whose SHA-256 it holds"
  else
    local_changes=
    [[ $(recorded clean) != false ]] || local_changes=", signed with changes not committed"
    report ok record "$record: signed $(recorded signed.at) by $(recorded signer)," \
      "commit ${recorded_commit:-none}$local_changes"
  fi
fi

# The first byte in which two images differ, outside the PE checksum field
# of the second, which follows every other byte.
first_difference() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import struct, sys

a, b = (open(path, "rb").read() for path in sys.argv[1:])
checksum = range(0)
if len(b) >= 0x40 and b[:2] == b"MZ":
    field = struct.unpack_from("<I", b, 0x3C)[0] + 24 + 64
    checksum = range(field, field + 4)
for i in range(min(len(a), len(b))):
    if a[i] != b[i] and i not in checksum:
        print("first difference outside the PE checksum field at offset 0x%X" % i)
        break
else:
    print("the same bytes up to the shorter one's end" if len(a) != len(b)
          else "only the PE checksum field differs")
EOF
}

sha256() {
  sha256sum <"$1" | cut -d' ' -f1
}

# A value of a build's product.json.
product_json_field() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$@"
}

# Each input of the build that is not the recorded one. Prints nothing when
# every one is the same.
differing_inputs() {
  local seen=$1 seen_product seen_icon package version here
  if [[ -z $record ]]; then
    local hint="; a release of another product definition needs --product"
    [[ -z $product ]] || hint=''
    echo "no release record beside $signed (nor --record): the product definition and" \
      "the toolchain it was built with are unknown$hint"
    return
  fi
  [[ $revision == "$recorded_commit"* && -n $recorded_commit ]] ||
    echo "the record names commit ${recorded_commit:-none}; this build is of commit $revision"
  [[ $(recorded clean) != false ]] ||
    echo "the record says the checkout had changes not committed when it was signed"
  if [[ -f $seen ]]; then
    seen_product=$(product_json_field "$seen" productFile)
    seen_icon=$(product_json_field "$seen" iconSource)
    if [[ -n $product ]]; then
      [[ $(sha256 "$seen_product") == "$(recorded product.sha256)" ]] ||
        echo "the product file differs from the recorded one: the build read $seen_product" \
          "(SHA-256 $(sha256 "$seen_product")), the record holds $(recorded product)" \
          "(SHA-256 $(recorded product.sha256))"
    else
      # The definition was made from the recorded values: what the commit's
      # build made of them is what may differ.
      /usr/bin/python3 -B -I "$scripts/release_record.py" --differing-values \
        "$work/recorded.values.json" "$seen"
    fi
    [[ $(sha256 "$seen_icon") == "$(recorded icon.sha256)" ]] ||
      echo "the icon differs from the recorded one: the build read $seen_icon" \
        "(SHA-256 $(sha256 "$seen_icon")), the record holds $(recorded icon)" \
        "(SHA-256 $(recorded icon.sha256))"
  fi
  # One dpkg-query for all the recorded packages; release_record.py let only
  # package names into recorded.toolchain.
  local -A installed=()
  local packages=()
  while read -r package version; do packages+=("$package"); done <"$work/recorded.toolchain"
  if [[ ${#packages[@]} -gt 0 ]]; then
    while read -r package here; do
      installed[$package]=$here
    done < <(/usr/bin/python3 -B -I "$scripts/debian_packages.py" --installed "${packages[@]}" ||
      true)
  fi
  while read -r package version; do
    here=${installed[$package]-}
    [[ ${here:-(not installed)} == "$version" ]] ||
      echo "$package is ${here:-not installed} on this machine, $version in the record"
  done <"$work/recorded.toolchain"
}

# 4. The reproducible build of the commit. The preset picks the project's
# release toolchain; -B puts the tree here instead of in the preset's folder.
build_check() {
  local unsigned=$work/unsigned.exe src=$work/src out=$work/out definition=$product
  if [[ -n $unsigned_input ]]; then
    cp -- "$signed" "$unsigned"
  elif ! osslsigncode remove-signature -in "$signed" -out "$unsigned" </dev/null \
    >"$work/remove.log" 2>&1; then
    report FAILED build "osslsigncode cannot remove the signature"
    quote "$work/remove.log"
    return
  fi
  [[ -n $definition ]] || definition=$recorded_definition
  if [[ -n $product && -n $record ]]; then
    echo "note: building with --product $product instead of the definition in $record"
  fi
  mkdir -- "$src"
  if ! git -C "$repo" archive --format=tar "$revision" | tar -x -C "$src"; then
    report FAILED build "git archive of $revision failed"
    return
  fi
  # SETUP_TESTS=OFF: Setup.exe without the tests' definitions, which put
  # nothing into it; a commit from before the option builds the same image,
  # and CMake lists the option among the variables it did not use.
  local configure=(cmake -S "$src" -B "$out" --preset windows -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF
    -DSETUP_TESTS=OFF)
  [[ -z $definition ]] || configure+=("-DSETUP_PRODUCT_FILE=$definition")
  # A pinned release: its setup programs are not here, their pins are.
  [[ ! -f $work/pinned_medium.json ]] ||
    configure+=("-DSETUP_PINNED_LISTING=$work/pinned_medium.json")
  if ! "${configure[@]}" >"$work/configure.log" 2>&1; then
    report FAILED build "cannot configure commit $revision"
    quote "$work/configure.log"
    return
  fi
  # CMake's list of the variables it did not use, one a line after a blank
  # one, ending with a blank line: SETUP_TESTS can be among them too.
  if [[ -n $definition ]] && awk '/not used by the project/ { list = 1; next }
    list && /^ *$/ { if (seen) exit; next } list { seen = 1; print }' "$work/configure.log" |
    grep -q -x ' *SETUP_PRODUCT_FILE'; then
    echo "note: commit $revision does not know SETUP_PRODUCT_FILE; the product definition" \
      "changed nothing"
  fi
  if ! cmake --build "$out" --target Setup >"$work/build.log" 2>&1; then
    report FAILED build "cannot build commit $revision"
    quote "$work/build.log"
    return
  fi
  local built=$out/Setup.exe size reasons as="without its signature it is"
  [[ -z $unsigned_input ]] || as="as it is, unsigned, it is"
  size=$(stat -c %s -- "$unsigned")
  reasons=$(differing_inputs "$out/product.json")
  if cmp -s -- "$unsigned" "$built"; then
    report ok build "$as commit ${revision:0:12}'s build" \
      "($size bytes, SHA-256 $(sha256 "$built"))"
    # Bytes that agree outweigh a version that does not.
    if [[ -n $record && -n $reasons ]]; then
      while IFS= read -r line; do echo "note: $line"; done <<<"$reasons"
    fi
  else
    report FAILED build "${as/ it is/ it is not} commit ${revision:0:12}'s build:" \
      "$size bytes against its $(stat -c %s -- "$built"), $(first_difference "$unsigned" "$built")"
    if [[ -n $reasons ]]; then
      while IFS= read -r line; do because "$line"; done <<<"$reasons"
    else
      because "the commit, product file, icon and toolchain are the recorded ones"
    fi
  fi
}
build_check

if [[ ${#failed[@]} -eq 0 ]]; then
  echo "verify-release.sh: PASS: $signed is signed, its checksum is right," \
    "and it is the build of commit $revision: $(recorded summary)"
else
  echo "verify-release.sh: FAIL: $signed: ${failed[*]}"
  exit 1
fi
