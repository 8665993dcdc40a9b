#!/usr/bin/env bash
# Wine prefixes for the end-to-end tests, made anew for each test run under
# the build folder and never the user's own.
#   prefix.sh create DIR ARCH...   DIR/ARCH for each ARCH (win32, win64)
#   prefix.sh restart DIR ARCH...  the wineserver of each as create leaves it
#   prefix.sh stop DIR ARCH...     stops the wineserver of each and removes
#                                  the prefix (the next run makes it anew);
#                                  DIR/runs, the tests' files, stays
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
shift 2

export WINEDEBUG=-all
# No Mono or Gecko installers: there is nothing to download them from.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Kept up between the tests' Wine processes: a server that Wine starts by
# itself ends about two seconds after its last program, and a program that
# starts while it ends fails with "wine client error: ... Connection reset by
# peer". Gone by itself 30 s after the last one even if the stop step never
# runs.
start_server() {
  WINEPREFIX=$1 wineserver -w </dev/null >/dev/null 2>&1
  WINEPREFIX=$1 wineserver -p30 </dev/null >/dev/null 2>&1
}

case $action in
  create)
    if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
      echo "Wine is not installed: the end-to-end tests cannot run (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
    pids=()
    for arch in "$@"; do
      (
        prefix="$dir/$arch"
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
        mkdir -p "$dir"
        WINEPREFIX=$prefix WINEARCH=$arch wineboot -i >"$dir/$arch-boot.log" 2>&1
        start_server "$prefix"
        echo "$arch prefix ready: $prefix"
      ) &
      pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    [[ $status -eq 0 ]] || { echo "could not create the Wine prefixes (see $dir/*-boot.log)" >&2; exit 1; }
    ;;
  restart)
    for arch in "$@"; do
      WINEPREFIX=$dir/$arch wineserver -k 2>/dev/null || true
      start_server "$dir/$arch"
    done
    ;;
  stop)
    # A prefix is most of a Windows tree's size (about 0.6 GB for win32,
    # 1.3 GB for win64) and is made anew by every run.
    for arch in "$@"; do
      if [[ -d $dir/$arch ]]; then
        WINEPREFIX=$dir/$arch wineserver -k 2>/dev/null || true
        WINEPREFIX=$dir/$arch wineserver -w 2>/dev/null || true
        rm -rf "${dir:?}/$arch"
      fi
    done
    ;;
  *)
    echo "usage: prefix.sh create|restart|stop DIR ARCH..." >&2
    exit 2
    ;;
esac
