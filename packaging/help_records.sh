#!/bin/sh
# Prints the records (help_records.awk) of the program's help, `zentrel --help`, then for every
# command listed there a line "command<TAB>NAME" and the records of `zentrel NAME --help`.
#
#   help_records.sh ZENTREL
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 ZENTREL" >&2
    exit 2
fi
zentrel=$1
here=$(cd "$(dirname "$0")" && pwd)

records() {
    "$zentrel" "$@" --help | awk -f "$here/help_records.awk"
}

top=$(records)
printf '%s\n' "$top"
commands=$(printf '%s\n' "$top" |
    awk -F '\t' '$1 == "section" { section = $2 } $1 == "entry" && section == "Subcommands" { print $2 }')
if [ -z "$commands" ]; then
    echo "$0: no commands found in the help of $zentrel" >&2
    exit 1
fi
for command in $commands; do
    printf 'command\t%s\n' "$command"
    records "$command"
done
