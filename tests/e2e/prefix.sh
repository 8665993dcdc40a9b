#!/usr/bin/env bash
# Wine prefixes for the end-to-end tests, made anew for each test run under
# the build folder and never the user's own.
#   prefix.sh create DIR [--copy DIR2]... ARCH...
#                                  DIR/ARCH for each ARCH (win32, win64), and
#                                  DIR2/ARCH for each DIR2 as a copy of it
#   prefix.sh restart DIR ARCH...  the wineserver of each as create leaves it
#   prefix.sh stop DIR ARCH...     stops the wineserver of each and removes
#                                  the prefix (the next run makes it anew);
#                                  DIR/runs, the tests' files, stays
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
shift 2
copies=()
while [[ $action == create && ${1:-} == --copy ]]; do
  copies+=("$(realpath -m "$2")")
  shift 2
done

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

# copy_prefix FROM TO: a prefix made by wineboot and whose server has ended,
# copied in a fraction of wineboot's time: its programs and libraries, which
# nothing writes once the prefix is made, are links to FROM's. The files
# that Wine writes are copies of their own: the registry (the server writes
# through a file that has more than one link), the Windows folder's own
# settings files and the user's profile.
copy_prefix() {
  rm -rf "$2"
  mkdir -p "$(dirname "$2")"
  cp -al -- "$1" "$2"
  (
    cd "$2"
    { find . -maxdepth 1 -type f -print0
      find ./drive_c/windows -maxdepth 1 -type f -print0
      find ./drive_c/users -type f -print0; } |
      while IFS= read -r -d '' file; do
        cp -p -- "$file" "$file.copy" && mv -f -- "$file.copy" "$file"
      done
  )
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
        for stale in "$prefix" "${copies[@]/%//$arch}"; do
          WINEPREFIX=$stale wineserver -k 2>/dev/null || true
          rm -rf "$stale"
        done
        mkdir -p "$dir"
        WINEPREFIX=$prefix WINEARCH=$arch wineboot -i >"$dir/$arch-boot.log" 2>&1
        WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1
        for copy in "${copies[@]}"; do
          copy_prefix "$prefix" "$copy/$arch"
          start_server "$copy/$arch"
          echo "$arch prefix ready: $copy/$arch (a copy of $prefix)"
        done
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
