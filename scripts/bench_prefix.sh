# shellcheck shell=bash
# Sourced by the benchmarks: the Windows form of a Linux path, and a 32-bit
# Wine prefix of their own.

# win PATH: PATH on Wine's Z: drive.
win() { printf 'Z:%s' "${1//\//\\}"; }

# use_bench_prefix DIR: the prefix DIR/wine, made once, its wineserver kept
# up for the run and stopped when the script ends, and Windows 7 in its
# registry (the row every measurement takes).
use_bench_prefix() {
  export WINEPREFIX=$1/wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k 2>/dev/null || true' EXIT
  mkdir -p "$1"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i >/dev/null 2>&1
  fi
  wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v CurrentVersion \
    /t REG_SZ /d 6.1 /f >/dev/null 2>&1
}
