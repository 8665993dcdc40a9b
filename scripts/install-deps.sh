#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing; safe to run again and again.
set -euo pipefail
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
    $sudo dpkg --add-architecture i386 || {
      echo "install-deps: cannot add the i386 architecture that Wine's 32-bit part needs" >&2
      exit 1
    }
    updated=
  fi
  mkdir -p build
  log=$(pwd)/build/install-wine.log
  apt_install "${wanted[@]}" >"$log" 2>&1 || {
    echo "install-deps: cannot install Wine (${wanted[*]}); see $log" >&2
    exit 1
  }
fi
