#!/usr/bin/env bash
# Checks a signed Setup.exe as released: its Authenticode signature, its PE
# checksum, and that without the signature it is, byte for byte, what the
# sources of its commit build. Anyone with the repository can run it.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: verify-release.sh SIGNED [--ca CA.pem] [--tsa-ca TSA.pem] [--commit REV] [--product FILE]

Checks the signed image SIGNED:
  signature  osslsigncode verify: the signature holds and its chain ends in
             CA.pem (default: the system's certificates); a timestamp, if
             any, must verify too, against TSA.pem (default: the system's
             certificates); with --tsa-ca a timestamp is required
  checksum   the PE checksum in the optional header is the image's own
  build      without its signature, SIGNED is byte for byte the Setup.exe
             that a fresh build of commit REV (default: HEAD of the
             repository this script is in) gives, made with the product
             definition FILE (-DSETUP_PRODUCT_FILE; as the file is now, a
             relative name taken from the current folder)

Exit status: 0 when every check passed, 1 when one failed, 2 wrong usage.
EOF
}

usage_error() {
  echo "verify-release.sh: $*" >&2
  echo "verify-release.sh: see verify-release.sh --help" >&2
  exit 2
}

fail() {
  echo "verify-release.sh: $*" >&2
  exit 1
}

signed='' ca='' tsa_ca='' commit=HEAD product=''
while [[ $# -gt 0 ]]; do
  option=$1
  case $option in
    --help | -h)
      usage
      exit 0
      ;;
    --ca | --tsa-ca | --commit | --product)
      [[ $# -ge 2 ]] || usage_error "$option needs a value"
      case $option in
        --ca) ca=$2 ;;
        --tsa-ca) tsa_ca=$2 ;;
        --commit) commit=$2 ;;
        --product) product=$2 ;;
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
for file in "$ca" "$tsa_ca" "$product"; do
  [[ -z $file || (-f $file && -r $file) ]] || fail "$file does not exist or cannot be read"
done
# The build runs in another folder: the product file is named absolutely.
[[ -z $product ]] || product=$(realpath -- "$product")

repo=$(git -C "$(dirname -- "${BASH_SOURCE[0]}")" rev-parse --show-toplevel 2>&1) ||
  fail "cannot find the git checkout this script is in, whose commit it builds: $repo"
revision=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}") ||
  fail "no commit $commit in $repo"

work=$(mktemp -d -- "${TMPDIR:-/tmp}/verify-release.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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

echo "Checking $signed against commit $revision ($(git -C "$repo" log -1 --format=%s "$revision"))"

# 1. The signature. osslsigncode accepts a signature whose timestamp does not
# verify (it falls back to the current time); a release check does not.
arguments=(verify -in "$signed")
[[ -z $ca ]] || arguments+=(-CAfile "$ca")
[[ -z $tsa_ca ]] || arguments+=(-TSA-CAfile "$tsa_ca")
log=$work/verify.log
status=0
osslsigncode "${arguments[@]}" </dev/null >"$log" 2>&1 || status=$?
signer=$(sed -n 's/^[[:space:]]*Subject: //p' -- "$log" | head -n 1)
stamp=$(sed -n 's/^[[:space:]]*Timestamp time: //p' -- "$log" | head -n 1)
# Apostrophes stay out of ${...:-...}: bash would read them as quotes there.
system="the system's certificates"
against="against ${ca:-$system}"
if [[ $status -ne 0 ]]; then
  report FAILED signature "osslsigncode verify failed $against"
  quote "$log"
elif grep -q 'Timestamp Server Signature verification: failed' -- "$log"; then
  report FAILED signature "the timestamp does not verify against ${tsa_ca:-$system}"
  quote "$log"
elif [[ -n $tsa_ca ]] && ! grep -q 'Timestamp Server Signature verification: ok' -- "$log"; then
  report FAILED signature "--tsa-ca was given but the signature has no timestamp"
elif [[ -n $stamp ]]; then
  report ok signature "signed by $signer, $against; timestamped $stamp"
else
  report ok signature "signed by $signer, $against; no timestamp"
fi

# 2. The PE checksum, which the Authenticode hash leaves out.
if sums=$(/usr/bin/python3 - "$signed" 2>"$work/checksum.log" <<'EOF'
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
print("%08X %08X" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
EOF
); then
  read -r stored computed <<<"$sums"
  if [[ $stored == "$computed" ]]; then
    report ok checksum "0x$stored"
  else
    report FAILED checksum "the header holds 0x$stored, the image sums to 0x$computed"
  fi
else
  report FAILED checksum "pefile cannot read $signed as a PE image"
  quote "$work/checksum.log"
fi

# 3. The reproducible build of the commit. The preset picks the project's
# release toolchain; -B puts the tree here instead of in the preset's folder.
build_check() {
  local unsigned=$work/unsigned.exe src=$work/src out=$work/out
  if ! osslsigncode remove-signature -in "$signed" -out "$unsigned" </dev/null \
    >"$work/remove.log" 2>&1; then
    report FAILED build "osslsigncode cannot remove the signature"
    quote "$work/remove.log"
    return
  fi
  mkdir -- "$src"
  if ! git -C "$repo" archive --format=tar "$revision" | tar -x -C "$src"; then
    report FAILED build "git archive of $revision failed"
    return
  fi
  local configure=(cmake -S "$src" -B "$out" --preset windows -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF)
  [[ -z $product ]] || configure+=("-DSETUP_PRODUCT_FILE=$product")
  if ! "${configure[@]}" >"$work/configure.log" 2>&1; then
    report FAILED build "cannot configure commit $revision"
    quote "$work/configure.log"
    return
  fi
  if [[ -n $product ]] && grep -A 3 'not used by the project' -- "$work/configure.log" |
    grep -q SETUP_PRODUCT_FILE; then
    echo "note: commit $revision does not know SETUP_PRODUCT_FILE; --product changed nothing"
  fi
  if ! cmake --build "$out" --target Setup >"$work/build.log" 2>&1; then
    report FAILED build "cannot build commit $revision"
    quote "$work/build.log"
    return
  fi
  local built=$out/Setup.exe size
  size=$(stat -c %s -- "$unsigned")
  if cmp -s -- "$unsigned" "$built"; then
    report ok build "without its signature it is commit ${revision:0:12}'s build" \
      "($size bytes, SHA-256 $(sha256sum -- "$built" | cut -d' ' -f1))"
  else
    local first where=
    first=$(cmp -- "$unsigned" "$built" 2>&1 | sed -n 's/.* differ: byte \([0-9]*\).*/\1/p' || true)
    [[ -z $first ]] || where=$(printf ', first difference at offset 0x%X' $((first - 1)))
    report FAILED build "without its signature it is not commit ${revision:0:12}'s build:" \
      "$size bytes against its $(stat -c %s -- "$built")$where"
  fi
}
build_check

if [[ ${#failed[@]} -eq 0 ]]; then
  echo "verify-release.sh: PASS: $signed is signed, its checksum is right," \
    "and it is the build of commit $revision"
else
  echo "verify-release.sh: FAIL: $signed: ${failed[*]}"
  exit 1
fi
