# shellcheck shell=bash
# Sourced by the scripts: how each one answers --help and a wrong argument.
# The script defines usage() first; its name in messages is its file name.
script_name=${0##*/}

# usage_error MESSAGE: a wrong argument, exit status 2; nothing was done.
usage_error() {
  echo "$script_name: $*" >&2
  echo "$script_name: see $script_name --help" >&2
  exit 2
}

# fail MESSAGE: the work failed, exit status 1.
fail() {
  echo "$script_name: $*" >&2
  exit 1
}

# take_no_arguments "$@": --help or -h prints the usage and ends the script;
# any other argument is a usage error.
take_no_arguments() {
  [[ $# -gt 0 ]] || return 0
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
    *) usage_error "unknown argument \"$1\": $script_name takes none" ;;
  esac
}

# check_whole_number NAME VALUE MAX: VALUE is a whole number from 1 to MAX,
# written with digits only and without a leading zero (which bash would read
# as octal); otherwise a usage error that names NAME.
check_whole_number() {
  [[ $2 =~ ^[1-9][0-9]{0,5}$ && $2 -le $3 ]] ||
    usage_error "$1 \"$2\" is not a whole number from 1 to $3"
}

# take_one_number NAME MAX "$@": --help or -h prints the usage and ends the
# script; otherwise at most one argument, checked as check_whole_number does,
# left in the variable number (empty when none is given).
take_one_number() {
  local name=$1 max=$2
  shift 2
  number=
  [[ $# -gt 0 ]] || return 0
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    -[0-9]*) ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
  esac
  check_whole_number "$name" "$1" "$max"
  # shellcheck disable=SC2034 # read by the script that sourced this file
  number=$1
  [[ $# -eq 1 ]] || usage_error "unknown argument \"$2\": $script_name takes one $name at most"
}
