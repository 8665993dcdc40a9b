#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing; safe to run again and again.
set -euo pipefail

packages=(cmake make g++ libgtest-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 python3 python3-pefile)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
