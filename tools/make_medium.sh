#!/bin/sh
# Lays out an installation medium:
#   DEST/Setup.exe                         the launcher
#   DEST/<Release>/Install_CD/Setup.exe    the row's setup program
#   DEST/<Release>/Install_CD/setup.iss    sample fresh-install response file
#   DEST/<Release>/Install_CD/update.iss   sample update response file
# for the releases XP, Win7, Win8 and WinBlue. Plain POSIX sh, so that
# "sh make_medium.sh" works as "bash make_medium.sh" does.
set -eu

synopsis='usage: make_medium.sh [--force] [--row RELEASE=PROGRAM]... DEST LAUNCHER [STANDIN]'
usage="$synopsis
       make_medium.sh --help
Lays out a medium in the folder DEST: LAUNCHER as DEST/Setup.exe, and for each
row (XP, Win7, Win8, WinBlue) a setup program as DEST/<row>/Install_CD/Setup.exe
with sample response files setup.iss and update.iss beside it.
  STANDIN                  the setup program of every row without --row
  --row RELEASE=PROGRAM    the setup program of one row, for a real product's medium
  --force                  replace DEST and everything in it; without it a DEST
                           that holds anything is left alone
LAUNCHER must be a GUI-subsystem i386 Windows program, each setup program a
Windows program other than the launcher. The medium is made in a folder beside
DEST and moved into place only when it is complete.
Exit code: 0 made, 1 a copy or move failed (nothing left behind), 2 wrong usage,
3 DEST holds files or is not a folder, 4 a program is missing or of the wrong kind."

releases='XP Win7 Win8 WinBlue'
row_XP=
row_Win7=
row_Win8=
row_WinBlue=

fail() {
  status=$1
  shift
  printf 'make_medium.sh: %s\n' "$*" >&2
  if [ "$status" -eq 2 ]; then printf '%s\n' "$synopsis" >&2; fi
  exit "$status"
}

# A fixed list of rows, so that no name from the command line reaches eval.
row_program() {
  case $1 in
    XP) printf '%s' "$row_XP" ;;
    Win7) printf '%s' "$row_Win7" ;;
    Win8) printf '%s' "$row_Win8" ;;
    WinBlue) printf '%s' "$row_WinBlue" ;;
  esac
}

add_row() {
  case $1 in
    *=?*) ;;
    *) fail 2 "--row \"$1\": give it as RELEASE=PROGRAM, e.g. --row Win7=setup.exe" ;;
  esac
  release=${1%%=*}
  program=${1#*=}
  case $release in
    XP | Win7 | Win8 | WinBlue) ;;
    *) fail 2 "--row $release: no such row; the rows are XP, Win7, Win8 and WinBlue" ;;
  esac
  if [ -n "$(row_program "$release")" ]; then fail 2 "--row $release is given twice"; fi
  case $release in
    XP) row_XP=$program ;;
    Win7) row_Win7=$program ;;
    Win8) row_Win8=$program ;;
    WinBlue) row_WinBlue=$program ;;
  esac
}

force=0
count=0
dest=
launcher=
standin=
add_argument() {
  count=$((count + 1))
  case $count in
    1) dest=$1 ;;
    2) launcher=$1 ;;
    3) standin=$1 ;;
    *) fail 2 "too many arguments: \"$1\"" ;;
  esac
}
while [ $# -gt 0 ]; do
  case $1 in
    --help | -h)
      printf '%s\n' "$usage"
      exit 0
      ;;
    --force) force=1 ;;
    --row)
      if [ $# -lt 2 ]; then fail 2 "--row needs RELEASE=PROGRAM"; fi
      add_row "$2"
      shift
      ;;
    --row=*) add_row "${1#--row=}" ;;
    --)
      shift
      for argument in "$@"; do add_argument "$argument"; done
      break
      ;;
    -?*) fail 2 "unknown option $1" ;;
    *) add_argument "$1" ;;
  esac
  shift
done
if [ -z "$dest" ] || [ -z "$launcher" ]; then fail 2 "DEST and LAUNCHER are needed"; fi
for release in $releases; do
  if [ -z "$(row_program "$release")" ] && [ -z "$standin" ]; then
    fail 2 "no setup program for the row $release: give STANDIN or --row $release=PROGRAM"
  fi
done

# A little-endian number of $3 bytes at offset $2 of file $1; fails when the
# file ends before.
number_at() {
  value=0
  shift_by=0
  for byte in $(od -An -tu1 -j "$2" -N "$3" -- "$1" 2>/dev/null); do
    value=$((value + (byte << shift_by)))
    shift_by=$((shift_by + 8))
  done
  [ "$shift_by" -eq $(($3 * 8)) ] && printf '%s' "$value"
}

# Reads the PE header into pe_machine, pe_flags and pe_subsystem; fails for
# anything that is not a PE image.
read_pe() {
  [ "$(number_at "$1" 0 2)" = 23117 ] || return 1 # "MZ"
  header=$(number_at "$1" 60 4) || return 1
  [ "$(number_at "$1" "$header" 4)" = 17744 ] || return 1 # "PE\0\0"
  pe_machine=$(number_at "$1" $((header + 4)) 2) || return 1
  pe_flags=$(number_at "$1" $((header + 22)) 2) || return 1
  # Subsystem: at 68 into the optional header, in PE32 and PE32+ alike.
  pe_subsystem=$(number_at "$1" $((header + 92)) 2) || return 1
}

# A Windows program that can be started: a PE image, not a DLL, for the GUI
# or the console subsystem.
check_program() {
  what=$1
  file=$2
  if [ ! -f "$file" ]; then fail 4 "$what \"$file\": no such file"; fi
  if ! read_pe "$file"; then fail 4 "$what \"$file\" is not a Windows program (no PE image)"; fi
  if [ $((pe_flags & 8192)) -ne 0 ]; then fail 4 "$what \"$file\" is a DLL, not a program"; fi
  case $pe_subsystem in
    2 | 3) ;;
    *) fail 4 "$what \"$file\" is not a Windows GUI or console program (subsystem $pe_subsystem)" ;;
  esac
}

check_program LAUNCHER "$launcher"
if [ "$pe_machine" -ne 332 ]; then
  fail 4 "LAUNCHER \"$launcher\" is built for machine $(printf '0x%04x' "$pe_machine"), not i386"
fi
if [ "$pe_subsystem" -ne 2 ]; then
  fail 4 "LAUNCHER \"$launcher\" is a console program; the launcher is a GUI-subsystem i386 image (are LAUNCHER and STANDIN the wrong way round?)"
fi
for release in $releases; do
  program=$(row_program "$release")
  what="--row $release program"
  if [ -z "$program" ]; then
    program=$standin
    what=STANDIN
  fi
  check_program "$what" "$program"
  # The launcher in a row would find the same row again and start itself
  # over and over.
  if cmp -s -- "$launcher" "$program"; then
    fail 4 "$what \"$program\" is the launcher itself, which would start itself over and over"
  fi
done

# DEST without trailing slashes, its parent and its name.
while :; do
  case $dest in
    ?*/) dest=${dest%/} ;;
    *) break ;;
  esac
done
name=${dest##*/}
case $dest in
  */*) parent=${dest%/*} ;;
  *) parent=. ;;
esac
if [ -z "$parent" ]; then parent=/; fi
case $name in
  '' | . | ..) fail 2 "DEST \"$dest\" must name a folder of its own" ;;
esac
replace=0
if [ -L "$dest" ]; then
  fail 3 "DEST \"$dest\" is a symbolic link; name the folder itself"
elif [ -e "$dest" ] && [ ! -d "$dest" ]; then
  fail 3 "DEST \"$dest\" exists and is not a folder"
elif [ -d "$dest" ] && [ -n "$(ls -A -- "$dest")" ]; then
  if [ "$force" -ne 1 ]; then
    fail 3 "DEST \"$dest\" already holds files; --force replaces the folder and everything in it"
  fi
  replace=1
fi

mkdir -p -- "$parent" || fail 1 "cannot make the folder \"$parent\""
# Beside DEST, so that the last step is a rename on one file system.
work=$parent/.$name.making.$$
old=$parent/.$name.replaced.$$
made=0
cleanup() {
  if [ "$made" -eq 0 ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -- "$work" || fail 1 "cannot make the folder \"$work\""

cp -- "$launcher" "$work/Setup.exe" || fail 1 "cannot copy \"$launcher\""
for release in $releases; do
  folder=$work/$release/Install_CD
  program=$(row_program "$release")
  program=${program:-$standin}
  mkdir -p -- "$folder" || fail 1 "cannot make the folder \"$folder\""
  cp -- "$program" "$folder/Setup.exe" || fail 1 "cannot copy \"$program\""
  for kind in setup update; do
    printf '; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n' "$kind" "$release" \
      >"$folder/$kind.iss" || fail 1 "cannot write \"$folder/$kind.iss\""
  done
done

if [ "$replace" -eq 1 ]; then
  mv -- "$dest" "$old" || fail 1 "cannot move the old \"$dest\" aside"
elif [ -d "$dest" ]; then
  rmdir -- "$dest" || fail 3 "DEST \"$dest\" is no longer empty"
fi
if ! mv -- "$work" "$dest"; then
  if [ "$replace" -eq 1 ]; then mv -- "$old" "$dest" || true; fi
  fail 1 "cannot move the new medium into place as \"$dest\""
fi
made=1
if [ "$replace" -eq 1 ]; then rm -rf -- "$old"; fi

if [ "$replace" -eq 1 ]; then
  printf 'make_medium.sh: made %s (replacing what was there)\n' "$dest"
else
  printf 'make_medium.sh: made %s\n' "$dest"
fi
printf '  %-18s the launcher, from %s\n' Setup.exe "$launcher"
for release in $releases; do
  program=$(row_program "$release")
  printf '  %-18s Setup.exe from %s; sample setup.iss and update.iss\n' \
    "$release/Install_CD" "${program:-$standin}"
done
