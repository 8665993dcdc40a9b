#!/bin/sh
# Lays out an installation medium: tools/make_medium.py does the work, with
# Debian's Python and its standard library only; this file keeps the command
# the docs give ("sh tools/make_medium.sh ...", "bash tools/make_medium.sh
# ...") and runs it isolated from the caller's Python settings. See
# "make_medium.sh --help".
script=$0
# A link to this file runs the make_medium.py beside the file itself.
if [ -L "$script" ]; then script=$(readlink -f -- "$script") || exit 1; fi
case $script in
  /*/* | [!/]*/*) folder=${script%/*} ;;
  /*) folder=/ ;;
  *) folder=. ;;
esac
# A folder named "-x" must not reach python3 as an option.
case $folder in
  /*) ;;
  *) folder=./$folder ;;
esac
exec /usr/bin/python3 -B -I "$folder/make_medium.py" "$@"
