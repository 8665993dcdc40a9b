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
helper\" (ASCII). Each setup program must be a Windows program and no build of
the launcher, which would find its own row again and start itself over and
over. The medium is made in a folder beside DEST and moved into place only when
it is complete.
A pinned LAUNCHER (built with SETUP_PINNED_MEDIUM: it holds the SHA-256 of
each file it hands over, per row, and starts nothing else) gets a medium it
will start: each file is checked against its pin before anything is made, a
sample response file too, and the copies again before the medium is moved into
place. A row it pins no setup program for is left out, and so is a response
file it pins none for when none is given.
Exit code: 0 made (or listed), 1 a copy, a move or the checksums failed
(nothing left behind), 2 wrong usage, 3 DEST holds files or is not a folder,
4 a program, a row's folder or a response file is missing or of the wrong
kind, or LAUNCHER names no row; for a pinned LAUNCHER also a file that does
not match its pin or has none, a pinned row without its program, or a pin
table that cannot be read."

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
# signature, holds its trace texts as ASCII (its trace formats are narrow). No
# grep takes a NUL, so the NULs become \001 in the image; grep stops at the
# first match, and one pass reads a file that lacks it.
separator=$(printf '\001')
entering_mark='Entering the Setup helper'
exiting_mark='Exiting the Setup helper'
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
# \001 between two strings, and each string is a line of its own. An ASCII
# string that ends with one NUL right before a path joins its line (as the
# pinned image's hex digits do), so a path may end a line but need not start it.
launcher_rows() {
  LC_ALL=C tr '\000' '\001' <"$1" | LC_ALL=C tr -c ' -~\001' '[\n*]' \
    | LC_ALL=C sed "s/\\(.\\)$separator/\\1/g" | LC_ALL=C tr "$separator" '\n' \
    | LC_ALL=C sed -n 's/^.*\.\\\([A-Za-z0-9_][A-Za-z0-9_]*\)\\Install_CD\\Setup\.exe  $/\1/p' \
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

# A pinned launcher (launcher/pin_table.h) holds, in its read-only data, the
# SHA-256 of every file it hands over, per row: a tag, the layout, the row
# count, then per row 108 bytes, its folder (8 bytes, zero-padded), a mask of
# the pins it has (1 the setup program, 2 setup.iss, 4 update.iss) and the
# three SHA-256. The table is found by its tag wherever it lies, in the image
# as od shows it: one " xx" a byte, so that a match lies on a byte.
pin_tag=' 53 45 54 55 50 20 50 49 4e 20 54 41 42 4c 45 00'
pin_layout=1
newline='
'
pin_row_bytes=108

# OFFSET BYTES: the bytes of the launcher there as hex digits, or nothing
# when the file ends before.
hex_at() {
  hex=$(od -An -v -tx1 -j "$1" -N "$2" -- "$launcher" 2>/dev/null | tr -d ' \n')
  [ "${#hex}" -eq $(($2 * 2)) ] && printf '%s' "$hex"
}

# Reads LAUNCHER's pin table into pinned (0: none, the launcher starts what
# lies in its rows) and, per row, pin_program_<row>, pin_setup_<row> and
# pin_update_<row>: the pinned SHA-256, empty where the row has none.
read_pins() {
  pinned=0
  # Each tag becomes a line end (sed, as long patterns take the shell's own
  # matching seconds), so the first line's length is the table's offset; the
  # "." at the end keeps a tag there from being lost with the last line end.
  image=$({
    od -An -v -tx1 -- "$launcher" | tr -c '0-9a-f' ' ' | tr -s ' '
    echo
  } | sed "s/^ */ /; s/ *\$/ ./; s/$pin_tag/\\
/g")
  tables=$(($(printf '%s\n' "$image" | wc -l) - 1))
  if [ "$tables" -eq 0 ]; then return 0; fi
  if [ "$tables" -gt 1 ]; then
    fail 4 "LAUNCHER \"$launcher\" holds $tables pin tables; a pinned launcher holds one"
  fi
  before=${image%%"$newline"*}
  table=$((${#before} / 3))
  unreadable="LAUNCHER \"$launcher\" holds a pin table that is cut short"
  layout=$(number_at "$launcher" $((table + 16)) 4) || fail 4 "$unreadable"
  if [ "$layout" -ne "$pin_layout" ]; then
    fail 4 "LAUNCHER \"$launcher\" holds a pin table of layout $layout; this make_medium.sh reads layout $pin_layout only, so it cannot check the files against it"
  fi
  count=$(number_at "$launcher" $((table + 20)) 4) || fail 4 "$unreadable"
  if [ "$count" -lt 1 ] || [ "$count" -gt 64 ]; then
    fail 4 "LAUNCHER \"$launcher\" holds a pin table of $count rows; this make_medium.sh reads 1 to 64"
  fi
  pinned=1
  for release in $releases; do
    eval "pin_program_$release= pin_setup_$release= pin_update_$release="
  done
  pinned_rows=
  index=0
  while [ "$index" -lt "$count" ]; do
    row=$((table + 24 + index * pin_row_bytes))
    index=$((index + 1))
    # The folder: letters, digits and underscores, then zeros.
    folder_hex=$(hex_at "$row" 8) || fail 4 "$unreadable"
    release=
    while [ -n "$folder_hex" ]; do
      byte=$((0x${folder_hex%"${folder_hex#??}"}))
      folder_hex=${folder_hex#??}
      if [ "$byte" -eq 0 ]; then
        case $folder_hex in
          *[!0]*) release='?' ;;
        esac
        break
      fi
      # Printable ASCII only reaches the name, and the name only as its row's.
      character='?'
      if [ "$byte" -gt 32 ] && [ "$byte" -lt 127 ]; then
        character=$(printf '%b' "\\0$(printf '%03o' "$byte")")
      fi
      case $character in
        [0-9A-Z_a-z]) release=$release$character ;;
        *)
          release='?'
          break
          ;;
      esac
    done
    case $release in
      '' | *'?'*) fail 4 "LAUNCHER \"$launcher\": row $index of its pin table names no folder of a medium" ;;
    esac
    case " $releases " in
      *" $release "*) ;;
      *) fail 4 "LAUNCHER \"$launcher\" names the row $release in its pin table, which is none of its rows ($row_names)" ;;
    esac
    case " $pinned_rows " in
      *" $release "*) fail 4 "LAUNCHER \"$launcher\" pins the row $release twice" ;;
    esac
    pinned_rows="$pinned_rows $release"
    present=$(number_at "$launcher" $((row + 8)) 4) || fail 4 "$unreadable"
    if [ "$present" -gt 7 ]; then
      fail 4 "LAUNCHER \"$launcher\": the row $release of its pin table has pins this make_medium.sh does not know (mask $present)"
    fi
    # A row without its setup program's pin is one the launcher never starts.
    if [ $((present & 1)) -eq 0 ]; then continue; fi
    bit=1
    field=$((row + 12))
    for kind in program setup update; do
      sha256=$(hex_at "$field" 32) || fail 4 "$unreadable"
      # Hex digits only, so the value reaches eval as it is.
      if [ $((present & bit)) -ne 0 ]; then eval "pin_${kind}_$release=$sha256"; fi
      bit=$((bit * 2))
      field=$((field + 32))
    done
  done
}

# KIND RELEASE: the pinned SHA-256 of a row's file (KIND program, setup or
# update), empty when it has none.
pin() {
  eval "printf '%s' \"\${pin_$1_$2-}\""
}

# WHAT FILE KIND RELEASE: refuses FILE, the file that would be the row's
# program or response file (KIND program, setup or update), unless it is the
# one LAUNCHER pins there.
check_pin() {
  if ! matches_pin "$2" "$3" "$4"; then
    fail 4 "$1 \"$2\" does not match the SHA-256 that LAUNCHER pins for $4/Install_CD/$(pinned_name "$3")"
  fi
}

# FILE KIND RELEASE: whether FILE is the one LAUNCHER pins there.
matches_pin() {
  sum=$(sha256sum <"$1") || fail 1 "cannot compute the SHA-256 of \"$1\""
  [ "${sum%% *}" = "$(pin "$2" "$3")" ]
}

# KIND RELEASE HINT: refuses the sample response file of a row unless it is
# the one LAUNCHER pins (a medium pinned with samples); HINT says what to do.
check_sample_pin() {
  sum=$(sample_text "$1" "$2" | sha256sum) || fail 1 "cannot compute the SHA-256 of a sample"
  if [ "${sum%% *}" != "$(pin "$1" "$2")" ]; then
    fail 4 "the sample $1.iss of the row $2 does not match the SHA-256 that LAUNCHER pins for $2/Install_CD/$1.iss; $3"
  fi
}

pinned_name() {
  case $1 in
    program) printf Setup.exe ;;
    *) printf '%s.iss' "$1" ;;
  esac
}

# KIND RELEASE: the sample response file of a row.
sample_text() {
  printf '; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n' "$1" "$2"
}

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
# A pinned launcher starts only the rows it pins, so the medium holds those
# alone: a program in another row could never start. A pinned row left
# without its program would start nothing where the pins promise a start.
read_pins
medium_rows=$releases
if [ "$pinned" -eq 1 ]; then
  if ! command -v sha256sum >/dev/null 2>&1; then
    fail 1 "sha256sum is not installed (GNU coreutils); it checks the files against the pins of LAUNCHER"
  fi
  medium_rows=
  for release in $releases; do
    if [ -n "$(pin program "$release")" ]; then
      medium_rows="$medium_rows $release"
      continue
    fi
    for kind in row setup update; do
      file=$(setting "$kind" "$release")
      if [ -z "$file" ]; then continue; fi
      case $kind in
        row) option=--row ;;
        *) option=--$kind-iss ;;
      esac
      fail 4 "$option $release \"$file\": LAUNCHER pins no setup program for the row $release, so it starts nothing there; leave the row out"
    done
  done
  medium_rows=${medium_rows# }
fi
for release in $medium_rows; do
  program=$(setting row "$release")
  if [ -z "$program" ] && [ -z "$standin" ]; then
    if [ "$pinned" -eq 1 ]; then
      fail 4 "LAUNCHER pins the setup program of the row $release, which the medium would lack: give --row $release=PROGRAM, the pinned one, or STANDIN"
    fi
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
# The pins of $release's files, each as the medium would have it: the program,
# and each response file given, in the row's folder or a sample.
check_row_pins() {
  program=$(setting row "$release")
  if [ -z "$program" ]; then
    check_pin STANDIN "$standin" program "$release"
  elif [ -d "$program" ]; then
    find_entry "$program" "$program" "$setup_exe"
    check_pin "--row $release program" "$found" program "$release"
  else
    check_pin "--row $release program" "$program" program "$release"
  fi
  for kind in setup update; do
    if [ -d "$program" ]; then
      what="--row $release response file"
      file=
      pattern=$setup_iss
      if [ "$kind" = update ]; then pattern=$update_iss; fi
      if find_entry "$program" "$program" "$pattern"; then file=$found; fi
      hint="put the pinned one in the folder \"$program\""
    else
      what="--$kind-iss $release"
      file=$(setting "$kind" "$release")
      hint="give the pinned one with --$kind-iss $release=FILE"
    fi
    if [ -z "$(pin "$kind" "$release")" ]; then
      # Left out of the medium when not given: the launcher refuses any.
      if [ -n "$file" ]; then
        fail 4 "$what \"$file\": LAUNCHER pins no $kind.iss for the row $release and would refuse it; leave it out"
      fi
    elif [ -n "$file" ]; then
      check_pin "$what" "$file" "$kind" "$release"
    else
      check_sample_pin "$kind" "$release" "$hint"
    fi
  done
}

for release in $medium_rows; do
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
  if [ "$pinned" -eq 1 ]; then check_row_pins; fi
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
for release in $medium_rows; do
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
  sample_text "$1" "$release" >"$folder/$1.iss" || fail 1 "cannot write \"$folder/$1.iss\""
}
# KIND FILE: where a row's response file came from.
response() {
  if [ -n "$2" ]; then
    printf '%s.iss from %s' "$1" "$2"
  elif unpinned_response "$1"; then
    printf 'no %s.iss (not pinned)' "$1"
  else
    printf 'sample %s.iss' "$1"
  fi
}
# KIND: whether the row's response file is one a pinned launcher refuses
# whatever it holds; none is written then.
unpinned_response() {
  [ "$pinned" -eq 1 ] && [ -z "$(pin "$1" "$release")" ]
}
report=
cp -- "$launcher" "$work/Setup.exe" || fail 1 "cannot copy \"$launcher\""
for release in $releases; do
  folder=$work/$release/Install_CD
  case " $medium_rows " in
    *" $release "*) ;;
    *)
      report=$report$(printf '  %-18s %s' "$release/Install_CD" \
        "none: LAUNCHER pins no setup program of this row")$newline
      continue
      ;;
  esac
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
    unpinned=
    for kind in setup update; do
      pattern=$setup_iss
      if [ "$kind" = update ]; then pattern=$update_iss; fi
      if find_entry "$program" "$folder" "$pattern"; then continue; fi
      if unpinned_response "$kind"; then
        unpinned="$unpinned; no $kind.iss (not pinned)"
      else
        sample "$kind"
        samples=${samples:+$samples and }$kind.iss
      fi
    done
    if [ -n "$samples" ]; then made_from="$made_from; sample $samples"; fi
    made_from=$made_from$unpinned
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
      elif ! unpinned_response "$kind"; then
        sample "$kind"
      fi
    done
    setup=$(response setup "$setup")
    update=$(response update "$update")
    if [ "$setup" = "sample setup.iss" ] && [ "$update" = "sample update.iss" ]; then
      made_from="$made_from; sample setup.iss and update.iss"
    else
      made_from="$made_from; $setup; $update"
    fi
  fi
  report=$report$(printf '  %-18s %s' "$release/Install_CD" "$made_from")$newline
done

# The copies once more: a file changed while the medium was made is caught
# here, before the medium is moved into place.
if [ "$pinned" -eq 1 ]; then
  for release in $medium_rows; do
    folder=$work/$release/Install_CD
    for kind in program setup update; do
      case $kind in
        program) pattern=$setup_exe ;;
        setup) pattern=$setup_iss ;;
        update) pattern=$update_iss ;;
      esac
      if [ -z "$(pin "$kind" "$release")" ] || ! find_entry "$folder" "$folder" "$pattern"; then
        continue
      fi
      if ! matches_pin "$found" "$kind" "$release"; then
        fail 1 "the copy of $release/Install_CD/$(pinned_name "$kind") no longer matches the SHA-256 that LAUNCHER pins for it: was it changed while the medium was made?"
      fi
    done
  done
fi

if [ "$sums" -eq 1 ]; then
  # Relative paths, so that "cd DEST && sha256sum -c SHA256SUMS" checks the
  # medium wherever it lies. The names at the root are known, so the list
  # never holds itself; sha256sum escapes a name with a line end in it.
  # shellcheck disable=SC2086 # $medium_rows: the rows' folders, one word each
  (enter "$work" && find Setup.exe $medium_rows -type f -exec sha256sum -- {} +) \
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
if [ "$pinned" -eq 1 ]; then
  printf '  %-18s the pinned launcher, from %s\n' Setup.exe "$launcher"
else
  printf '  %-18s the launcher, from %s\n' Setup.exe "$launcher"
fi
printf '%s' "$report"
