#!/usr/bin/env bash
# The main job: builds Setup.exe and its tools, lays out a sample medium and
# runs the launcher there under Wine, normal and silent, showing its trace as
# a debug-output viewer would and what the stand-in setup program received.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: demo.sh

Builds Setup.exe and its tools for the project's own product definition
(scripts/build.sh), lays out a sample medium in build/demo/medium and runs
the launcher there under Wine (a 64-bit prefix in build/demo/wine, made
once), in normal and in silent mode, showing its trace as TraceViewer.exe
records it, its exit code and what the stand-in setup program received.

  --help, -h   this text

Exit status: 0 when the demo ran; 2 wrong usage; another code when the
build or Wine failed.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

take_no_arguments "$@"
cd "$(dirname "$0")/.."

bash scripts/build.sh

demo=$(pwd)/build/demo
prefix=$demo/wine
medium=$demo/medium
tools=$(pwd)/build/windows-gcc/tools
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true' EXIT

win() { printf 'Z:%s' "${1//\//\\}"; }

if [[ ! -f $prefix/system.reg ]]; then
  echo "Creating a 64-bit Wine prefix in $prefix (once)..."
  mkdir -p "$demo"
  wineboot -i >/dev/null 2>&1
fi
rm -rf "$medium"
bash tools/make_medium.sh "$medium" build/windows/Setup.exe "$tools/StandIn.exe"

run() {
  local title=$1
  shift
  echo
  echo "== $title"
  rm -f "$demo/received.json"
  local status=0
  STANDIN_RECORD=$(win "$demo/received.json") \
    wine "$tools/TraceViewer.exe" --timeout 60 --cwd "$(win "$medium")" -- "\"$(win "$medium")\\Setup.exe\"$*" \
    || status=$?
  echo "Setup.exe exit code: $status"
  if [[ -f $demo/received.json ]]; then
    # Its command line and folder; not the whole record, whose environment
    # may hold what has no place on a screen.
    /usr/bin/python3 -c 'import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
print("The setup program received: command line %s, current directory %s"
      % (json.dumps(record["commandLine"]), json.dumps(record["currentDirectory"])))' \
      "$demo/received.json"
  fi
}

# Windows 7 in the registry's 64-bit view, the product (as the build defines
# it) not installed.
product=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["productCode"])' \
  build/windows/product.json)
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v CurrentVersion \
  /t REG_SZ /d 6.1 /f /reg:64 >/dev/null 2>&1
wine reg delete "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" \
  /f /reg:32 >/dev/null 2>&1 || true

run "Setup.exe (normal mode)" ""
run "Setup.exe /s (silent mode, fresh install)" " /s"
