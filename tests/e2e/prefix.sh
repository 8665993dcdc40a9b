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
# With SETUP_WINE_TEMPLATE=TDIR (scripts/test.sh sets it for its whole run)
# create boots no prefix of its own: DIR/ARCH is a copy too, of TDIR/ARCH,
# which the first create of the run that needs it boots while the others,
# in any tree, wait for it. TDIR must lie on DIR's file system (the copies
# are links); whoever sets it removes it and stops its servers.
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
shift 2
copies=()
while [[ $action == create && ${1:-} == --copy ]]; do
  copies+=("$(realpath -m "$2")")
  shift 2
done

template=
[[ -z ${SETUP_WINE_TEMPLATE:-} ]] || template=$(realpath -m "$SETUP_WINE_TEMPLATE")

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

# boot PREFIX ARCH LOG: a prefix made by wineboot (its output into LOG) and
# its server ended, as copy_prefix needs it.
boot() {
  WINEPREFIX=$1 WINEARCH=$2 wineboot -i >"$3" 2>&1 &&
    WINEPREFIX=$1 wineserver -w </dev/null >/dev/null 2>&1
}

# boot_template ARCH LOG: the template's ARCH prefix, booted unless an
# earlier create of the run has. The lock is per ARCH, so that the two
# architectures boot side by side; TEMPLATE/ARCH.ready, written last, tells a
# whole template from one whose boot failed or was cut off, which is booted
# anew. Wine's programs must not hold the lock: the server outlives a create
# that is cut off.
boot_template() {
  local arch=$1 log=$2 prefix=$template/$1
  mkdir -p "$template"
  exec 9>"$template/$arch.lock"
  flock 9
  if [[ ! -e $template/$arch.ready ]]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    if ! boot "$prefix" "$arch" "$log" 9>&-; then
      exec 9>&-
      echo "could not boot the template prefix $prefix; the end of its wineboot's output ($log):" >&2
      tail -n 20 -- "$log" >&2
      return 1
    fi
    : >"$template/$arch.ready"
    echo "$arch template ready: $prefix"
  fi
  exec 9>&-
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
        if [[ -n $template ]]; then
          # Only the tree that boots the template has a log of it.
          rm -f "$dir/$arch-boot.log"
          boot_template "$arch" "$dir/$arch-boot.log"
          booted=$template/$arch
          copy_prefix "$booted" "$prefix"
        else
          boot "$prefix" "$arch" "$dir/$arch-boot.log"
          booted=$prefix
        fi
        for copy in "${copies[@]}"; do
          copy_prefix "$booted" "$copy/$arch"
          start_server "$copy/$arch"
          echo "$arch prefix ready: $copy/$arch (a copy of $booted)"
        done
        start_server "$prefix"
        if [[ -n $template ]]; then
          echo "$arch prefix ready: $prefix (a copy of $booted)"
        else
          echo "$arch prefix ready: $prefix"
        fi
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
