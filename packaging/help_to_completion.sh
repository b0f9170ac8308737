#!/bin/sh
# Writes the bash completion script of zentrel from the help the program prints
# (help_records.sh): its commands and options, and which options take a file.
#
#   help_to_completion.sh ZENTREL OUTPUT
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 ZENTREL OUTPUT" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
records=$("$here/help_records.sh" "$1")
printf '%s\n' "$records" | awk -f "$here/help_to_completion.awk" >"$2.tmp"
mv "$2.tmp" "$2"
