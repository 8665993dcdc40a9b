#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing; safe to run again and again.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: install-deps.sh

Installs the Debian packages that the build and the tests need (the
toolchains, Python's pefile, the signing tools, Wine with its 32-bit part),
through apt-get and sudo when not run as root, and only those that are
missing: safe to run again and again. build.sh, test.sh and fuzz.sh run it
first. Wine's installation log is build/install-wine.log.

  --help, -h   this text

Exit status: 0 when every package is installed; 1 when one could not be;
2 wrong usage, nothing installed.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

take_no_arguments "$@"
cd "$(dirname "$0")/.."

packages=(cmake make g++ libgtest-dev g++-mingw-w64-i686 binutils-mingw-w64-i686
          python3 python3-pefile clang libclang-rt-14-dev clang-format lld-14 llvm-14 pev
          git openssl osslsigncode softhsm2 opensc libengine-pkcs11-openssl)
# Wine runs the real Setup.exe: wine32 for 32-bit prefixes, wine64 for 64-bit
# ones, where the 32-bit launcher meets WOW64 as on 64-bit Windows.
wine_packages=(wine wine64 wine32:i386)

if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi

missing() {
  local package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || echo "$package"
  done
}

updated=
apt_install() {
  if [[ -z $updated ]]; then
    $sudo apt-get update -q
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$@"
}

mapfile -t wanted < <(missing "${packages[@]}")
if [[ ${#wanted[@]} -gt 0 ]]; then
  echo "Installing: ${wanted[*]}"
  apt_install "${wanted[@]}"
fi

mapfile -t wanted < <(missing "${wine_packages[@]}")
if [[ ${#wanted[@]} -gt 0 ]]; then
  echo "Installing: ${wanted[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386 ||
      fail "cannot add the i386 architecture that Wine's 32-bit part needs"
    updated=
  fi
  mkdir -p build
  log=$(pwd)/build/install-wine.log
  apt_install "${wanted[@]}" >"$log" 2>&1 || fail "cannot install Wine (${wanted[*]}); see $log"
fi
