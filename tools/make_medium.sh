#!/bin/sh
# Lays out an installation medium:
#   DEST/Setup.exe                         the launcher
#   DEST/<Release>/Install_CD/Setup.exe    the row's setup program
#   DEST/<Release>/Install_CD/setup.iss    fresh-install response file
#   DEST/<Release>/Install_CD/update.iss   update response file
#   DEST/SHA256SUMS                        the checksum of every other file
# for each row of the launcher's own table (the folders its setup-program paths
# name), so that the medium fits the very launcher it holds, a signed copy
# with no build folder beside it included; a row's Install_CD can also be a
# folder copied whole. Plain POSIX sh, so that "sh make_medium.sh" works as
# "bash make_medium.sh" does.
set -eu

synopsis='usage: make_medium.sh [--force] [--no-sums] [--row RELEASE=PROGRAM|FOLDER]...
         [--setup-iss RELEASE=FILE]... [--update-iss RELEASE=FILE]... DEST LAUNCHER [STANDIN]'
usage="$synopsis
       make_medium.sh --list-rows LAUNCHER
       make_medium.sh --help
Lays out a medium in the folder DEST: LAUNCHER as DEST/Setup.exe, for each row
of LAUNCHER's own table (its folders, such as Win7; --list-rows LAUNCHER prints
them) a setup program as DEST/<row>/Install_CD/Setup.exe with the response
files setup.iss and update.iss beside it, and the checksum of each of these
files in DEST/SHA256SUMS.
  STANDIN                    the setup program of every row without --row
  --row RELEASE=PROGRAM      the setup program of one row, for a real product's medium
  --row RELEASE=FOLDER       a folder copied whole, subfolders and all, as the
                             row's Install_CD; it must hold a Setup.exe. A
                             setup.iss or update.iss it lacks is a sample
  --setup-iss RELEASE=FILE   the fresh-install response file of a row with a program
  --update-iss RELEASE=FILE  the update response file of a row with a program;
                             a row's response file not given is a sample, and
                             the output says which rows got samples
  --no-sums                  no DEST/SHA256SUMS, the checksums that a copy of
                             the medium is checked with: cd DEST && sha256sum -c SHA256SUMS
  --force                    replace DEST and everything in it; without it a DEST
                             that holds anything is left alone
  --list-rows LAUNCHER       print the rows of LAUNCHER, one a line, and make nothing
LAUNCHER must be a GUI-subsystem i386 Windows program and a build of this
launcher, for any product, version, toolchain or signature: one that holds the
launcher's trace texts \"Entering the Setup helper\" and \"Exiting the Setup
helper\" (UTF-16). Each setup program must be a Windows program and no build of
the launcher, which would find its own row again and start itself over and
over. The medium is made in a folder beside DEST and moved into place only when
it is complete.
Exit code: 0 made (or listed), 1 a copy, a move or the checksums failed
(nothing left behind), 2 wrong usage, 3 DEST holds files or is not a folder,
4 a program, a row's folder or a response file is missing or of the wrong
kind, or LAUNCHER names no row."

fail() {
  status=$1
  shift
  printf 'make_medium.sh: %s\n' "$*" >&2
  if [ "$status" -eq 2 ]; then printf '%s\n' "$synopsis" >&2; fi
  exit "$status"
}

# A row's setting: KIND is row (its program or folder), setup or update (its
# response files), RELEASE a row's name of letters, digits and underscores
# (as every folder the launcher's table names is). Callers pass only such
# names, so no other word from the command line reaches eval but as a value.
setting() {
  eval "printf '%s' \"\${$1_$2-}\""
}

# OPTION KIND RELEASE=VALUE PLACEHOLDER EXAMPLE: one --row, --setup-iss or
# --update-iss.
add_setting() {
  case $3 in
    *=?*) ;;
    *) fail 2 "$1 \"$3\": give it as RELEASE=$4, e.g. $1 Win7=$5" ;;
  esac
  release=${3%%=*}
  case $release in
    '' | *[!A-Za-z0-9_]*)
      # No row is named so; which rows there are, LAUNCHER tells later.
      if [ -z "$unknown" ]; then unknown="$1 $release"; fi
      return
      ;;
  esac
  case " $given " in
    *" $release "*) ;;
    *)
      # Cleared first, so that nothing of the same name in the environment counts.
      given="$given $release"
      eval "row_$release= setup_$release= update_$release= option_$release=\$1"
      ;;
  esac
  if [ -n "$(setting "$2" "$release")" ]; then fail 2 "$1 $release is given twice"; fi
  eval "$2_$release=\${3#*=}"
}

force=0
sums=1
list_rows=0
given=
unknown=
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
    --list-rows) list_rows=1 ;;
    --no-sums) sums=0 ;;
    --row)
      if [ $# -lt 2 ]; then fail 2 "--row needs RELEASE=PROGRAM"; fi
      add_setting --row row "$2" PROGRAM setup.exe
      shift
      ;;
    --row=*) add_setting --row row "${1#--row=}" PROGRAM setup.exe ;;
    --setup-iss | --update-iss)
      if [ $# -lt 2 ]; then fail 2 "$1 needs RELEASE=FILE"; fi
      kind=${1#--}
      add_setting "$1" "${kind%-iss}" "$2" FILE "${kind%-iss}.iss"
      shift
      ;;
    --setup-iss=* | --update-iss=*)
      kind=${1%%=*}
      kind=${kind#--}
      add_setting "${1%%=*}" "${kind%-iss}" "${1#*=}" FILE "${kind%-iss}.iss"
      ;;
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
if [ "$list_rows" -eq 1 ]; then
  # --list-rows LAUNCHER: the one argument is the launcher.
  if [ "$count" -ne 1 ] || [ -n "$given$unknown" ] || [ "$force" -eq 1 ] || [ "$sums" -eq 0 ]; then
    fail 2 "--list-rows takes LAUNCHER and nothing else"
  fi
  launcher=$dest
  dest=
elif [ -z "$dest" ] || [ -z "$launcher" ]; then
  fail 2 "DEST and LAUNCHER are needed"
fi
if [ "$list_rows" -eq 0 ] && [ "$sums" -eq 1 ] && ! command -v sha256sum >/dev/null 2>&1; then
  fail 1 "sha256sum is not installed (GNU coreutils); --no-sums makes the medium without SHA256SUMS"
fi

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
  if [ -d "$file" ]; then fail 4 "$what \"$file\" is a folder, not a program"; fi
  if [ ! -f "$file" ]; then fail 4 "$what \"$file\": no such file"; fi
  if ! read_pe "$file"; then fail 4 "$what \"$file\" is not a Windows program (no PE image)"; fi
  if [ $((pe_flags & 8192)) -ne 0 ]; then fail 4 "$what \"$file\" is a DLL, not a program"; fi
  case $pe_subsystem in
    2 | 3) ;;
    *) fail 4 "$what \"$file\" is not a Windows GUI or console program (subsystem $pe_subsystem)" ;;
  esac
}

# Every build of the launcher, whatever its product, version, toolchain or
# signature, holds its trace texts as UTF-16LE. No grep takes a NUL in a
# pattern, so the NULs become \001 in the image and the pattern alike; grep
# stops at the first match, and one pass reads a file that lacks it.
separator=$(printf '\001')
spaced() {
  printf '%s\n' "$1" | sed "s/./&$separator/g"
}
entering_mark=$(spaced 'Entering the Setup helper')
exiting_mark=$(spaced 'Exiting the Setup helper')
holds_text() {
  LC_ALL=C tr '\000' '\001' <"$1" 2>/dev/null | LC_ALL=C grep -q -F -e "$2"
}
is_launcher_build() {
  holds_text "$1" "$entering_mark" && holds_text "$1" "$exiting_mark"
}

# The rows of a launcher build, one a line in byte order: the folders of the
# setup programs its table names, ".\<row>\Install_CD\Setup.exe" and the two
# blanks the table keeps, as UTF-16LE. NULs become \001 and every other byte
# but printable ASCII a line end; then each unit's \001 goes, which leaves one
# \001 between two strings, and each string is a line of its own.
launcher_rows() {
  LC_ALL=C tr '\000' '\001' <"$1" | LC_ALL=C tr -c ' -~\001' '[\n*]' \
    | LC_ALL=C sed "s/\\(.\\)$separator/\\1/g" | LC_ALL=C tr "$separator" '\n' \
    | LC_ALL=C sed -n 's/^\.\\\([A-Za-z0-9_][A-Za-z0-9_]*\)\\Install_CD\\Setup\.exe  $/\1/p' \
    | LC_ALL=C sort -u
}

# A row's setup program: the launcher in a row would find the same row again
# and start itself over and over.
check_setup_program() {
  check_program "$1" "$2"
  if cmp -s -- "$launcher" "$2"; then
    fail 4 "$1 \"$2\" is the launcher itself, which would start itself over and over"
  fi
  if is_launcher_build "$2"; then
    fail 4 "$1 \"$2\" is a build of the launcher, which would start itself over and over"
  fi
}

# WHAT FOLDER PATTERN: the entry of FOLDER that PATTERN names in any case, as
# Windows finds it, into found; fails when there is none. Two such entries
# would be one name on a Windows medium.
find_entry() {
  found=
  for entry in "$2"/$3; do
    if [ ! -e "$entry" ] && [ ! -L "$entry" ]; then continue; fi
    if [ -n "$found" ]; then
      fail 4 "$1 holds both \"${found##*/}\" and \"${entry##*/}\", which are one name on Windows"
    fi
    found=$entry
  done
  [ -n "$found" ]
}
setup_exe='[Ss][Ee][Tt][Uu][Pp].[Ee][Xx][Ee]'
setup_iss='[Ss][Ee][Tt][Uu][Pp].[Ii][Ss][Ss]'
update_iss='[Uu][Pp][Dd][Aa][Tt][Ee].[Ii][Ss][Ss]'

check_program LAUNCHER "$launcher"
if [ "$pe_machine" -ne 332 ]; then
  fail 4 "LAUNCHER \"$launcher\" is built for machine $(printf '0x%04x' "$pe_machine"), not i386"
fi
if [ "$pe_subsystem" -ne 2 ]; then
  fail 4 "LAUNCHER \"$launcher\" is a console program; the launcher is a GUI-subsystem i386 image (are LAUNCHER and STANDIN the wrong way round?)"
fi
if ! is_launcher_build "$launcher"; then
  fail 4 "LAUNCHER \"$launcher\" is not a build of this launcher (it lacks the launcher's trace texts); are LAUNCHER and STANDIN the wrong way round?"
fi
releases=$(launcher_rows "$launcher" | tr '\n' ' ')
releases=${releases% }
if [ -z "$releases" ]; then
  fail 4 "LAUNCHER \"$launcher\" names no row of a medium (no .\\<row>\\Install_CD\\Setup.exe in it)"
fi
# shellcheck disable=SC2086 # $releases: the rows' names, one word each
if [ "$list_rows" -eq 1 ]; then
  printf '%s\n' $releases
  exit 0
fi
# "Win7, Win8, WinBlue and XP", for the messages.
# shellcheck disable=SC2086
row_names=$(printf '%s\n' $releases | sed -e '$!s/$/,/' | tr '\n' ' ')
row_names=${row_names% }
case $row_names in
  *,*) row_names="${row_names%,*} and${row_names##*,}" ;;
esac
no_such_row="no such row; the rows of LAUNCHER are $row_names"
if [ -n "$unknown" ]; then fail 2 "$unknown: $no_such_row"; fi
for release in $given; do
  case " $releases " in
    *" $release "*) ;;
    *) fail 2 "$(setting option "$release") $release: $no_such_row" ;;
  esac
done
for release in $releases; do
  case " $given " in
    *" $release "*) ;;
    *) eval "row_$release= setup_$release= update_$release=" ;;
  esac
done
for release in $releases; do
  program=$(setting row "$release")
  if [ -z "$program" ] && [ -z "$standin" ]; then
    fail 2 "no setup program for the row $release: give STANDIN or --row $release=PROGRAM"
  fi
  if [ -n "$program" ] && [ -d "$program" ]; then
    for kind in setup update; do
      if [ -n "$(setting "$kind" "$release")" ]; then
        fail 2 "--$kind-iss $release: the row $release is the folder \"$program\"; put its $kind.iss in the folder"
      fi
    done
  fi
done
for release in $releases; do
  program=$(setting row "$release")
  if [ -z "$program" ]; then
    check_setup_program STANDIN "$standin"
  elif [ -d "$program" ]; then
    row_folder="--row $release folder \"$program\""
    for pattern in "$setup_iss" "$update_iss"; do
      find_entry "$row_folder" "$program" "$pattern" || :
    done
    find_entry "$row_folder" "$program" "$setup_exe" || fail 4 "$row_folder holds no Setup.exe"
    check_setup_program "--row $release program" "$found"
    # A broken link, a device or a pipe would fail the copy half-way.
    odd=$(find -L "$program" ! -type f ! -type d 2>/dev/null | sed -n 1p)
    if [ -n "$odd" ]; then
      fail 4 "$row_folder holds \"$odd\", which is neither a file nor a folder"
    fi
  else
    check_setup_program "--row $release program" "$program"
  fi
  for kind in setup update; do
    file=$(setting "$kind" "$release")
    what="--$kind-iss $release"
    if [ -z "$file" ]; then continue; fi
    if [ -d "$file" ]; then fail 4 "$what \"$file\" is a folder, not a response file"; fi
    if [ ! -f "$file" ]; then fail 4 "$what \"$file\": no such file"; fi
    if read_pe "$file"; then fail 4 "$what \"$file\" is a Windows program, not a response file"; fi
  done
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
# cd without CDPATH and for a name that begins with "-".
enter() {
  case $1 in
    /*) cd -P "$1" ;;
    *) cd -P "./$1" ;;
  esac
}
parent_path=$(enter "$parent" && pwd -P) || fail 1 "cannot enter the folder \"$parent\""
for release in $releases; do
  program=$(setting row "$release")
  if [ -n "$program" ] && [ -d "$program" ]; then
    program_path=$(enter "$program" && pwd -P) || fail 4 "cannot enter the folder \"$program\""
    case $parent_path/ in
      "${program_path%/}"/*)
        fail 2 "--row $release folder \"$program\" holds DEST, and would be copied into itself"
        ;;
    esac
  fi
done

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

sample() {
  printf '; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n' "$1" "$release" \
    >"$folder/$1.iss" || fail 1 "cannot write \"$folder/$1.iss\""
}
# KIND FILE: where a row's response file came from.
response() {
  if [ -n "$2" ]; then printf '%s.iss from %s' "$1" "$2"; else printf 'sample %s.iss' "$1"; fi
}
newline='
'
report=
cp -- "$launcher" "$work/Setup.exe" || fail 1 "cannot copy \"$launcher\""
for release in $releases; do
  folder=$work/$release/Install_CD
  program=$(setting row "$release")
  program=${program:-$standin}
  if [ -d "$program" ]; then
    mkdir -- "$work/$release" || fail 1 "cannot make the folder \"$work/$release\""
    # -L: a medium holds files, not links to what lies beside the folder.
    cp -R -L -- "$program" "$folder" || fail 1 "cannot copy \"$program\""
    # What comes from a mounted disc is read-only; the samples, the clean-up
    # and a later --force need to write there.
    chmod -R u+w -- "$folder" || fail 1 "cannot make \"$folder\" writable"
    made_from="the folder $program, copied whole"
    samples=
    if ! find_entry "$program" "$folder" "$setup_iss"; then
      sample setup
      samples=setup.iss
    fi
    if ! find_entry "$program" "$folder" "$update_iss"; then
      sample update
      samples=${samples:+$samples and }update.iss
    fi
    if [ -n "$samples" ]; then made_from="$made_from; sample $samples"; fi
  else
    mkdir -p -- "$folder" || fail 1 "cannot make the folder \"$folder\""
    cp -- "$program" "$folder/Setup.exe" || fail 1 "cannot copy \"$program\""
    made_from="Setup.exe from $program"
    setup=$(setting setup "$release")
    update=$(setting update "$release")
    for kind in setup update; do
      file=$(setting "$kind" "$release")
      if [ -n "$file" ]; then
        cp -- "$file" "$folder/$kind.iss" || fail 1 "cannot copy \"$file\""
      else
        sample "$kind"
      fi
    done
    if [ -z "$setup" ] && [ -z "$update" ]; then
      made_from="$made_from; sample setup.iss and update.iss"
    else
      made_from="$made_from; $(response setup "$setup"); $(response update "$update")"
    fi
  fi
  report=$report$(printf '  %-18s %s' "$release/Install_CD" "$made_from")$newline
done

if [ "$sums" -eq 1 ]; then
  # Relative paths, so that "cd DEST && sha256sum -c SHA256SUMS" checks the
  # medium wherever it lies. The names at the root are known, so the list
  # never holds itself; sha256sum escapes a name with a line end in it.
  # shellcheck disable=SC2086 # $releases: the rows' folders, one word each
  (enter "$work" && find Setup.exe $releases -type f -exec sha256sum -- {} +) \
    >"$work/.sums" || fail 1 "cannot compute the checksums of the medium"
  LC_ALL=C sort -k 2 -- "$work/.sums" >"$work/SHA256SUMS" \
    || fail 1 "cannot write \"$work/SHA256SUMS\""
  rm -f -- "$work/.sums"
  files=$(($(wc -l <"$work/SHA256SUMS")))
  report="$report$(printf '  %-18s the SHA-256 of all %s files' SHA256SUMS "$files")$newline"
fi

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
printf '%s' "$report"
