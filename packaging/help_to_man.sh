#!/bin/sh
# Writes the manual page zentrel(1) from the help the program prints (help_records.sh), so
# that the page says what the program says and needs no edit when an option comes or goes.
#
#   help_to_man.sh ZENTREL VERSION OUTPUT
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 ZENTREL VERSION OUTPUT" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
records=$("$here/help_records.sh" "$1")
{
    printf '.TH ZENTREL 1 "" "zentrel %s" "User Commands"\n' "$2"
    # No hyphenation, ragged right: option names stay whole.
    printf '.nh\n.ad l\n'
    printf '%s\n' "$records" | awk -f "$here/help_to_man.awk"
} >"$3.tmp"
mv "$3.tmp" "$3"
