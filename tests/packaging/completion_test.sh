#!/bin/bash
# The bash completion made from the help text, run as bash runs it: a table of command lines
# and what completing their last word offers; every command offers exactly the options of its
# own help (taken from the help here, apart from the generator); and a completion made from a
# help with a top-level option that takes a value and an option that lists its values.
#
#   completion_test.sh PACKAGING_SOURCE_DIR ZENTREL BUILT_COMPLETION
set -u
packaging=$(realpath "$1")
zentrel=$(realpath "$2")
built_completion=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# What completing the last of WORDS offers, sorted, one line; "|" stands for an empty word.
offered() {
    local words=("$@")
    [ "${words[-1]}" = "|" ] && words[-1]=""
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _zentrel
    printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | sort | tr '\n' ' ' | sed 's/ $//'
}

# expect "OFFERED" WORDS...
expect() {
    local wanted=$1
    shift
    local got
    got=$(offered "$@")
    [ "$got" = "$wanted" ] || fail "'$*': offered '$got', expected '$wanted'"
}

# The options of a command as its help lists them: entry lines that begin with a dash.
help_options() {
    "$zentrel" "$@" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort | tr '\n' ' ' | sed 's/ $//'
}

mkdir "$work/files" "$work/files/folder"
touch "$work/files/keys.kf" "$work/files/parcel.exe"
cd "$work/files" || exit 1

(
    # shellcheck source=/dev/null
    . "$built_completion"
    commands=$("$zentrel" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([^ ]*\).*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
    expect "$commands" zentrel "|"
    expect "pack" zentrel pa
    expect "--mode" zentrel pack --mo
    expect "--key-file --key-id --key-record" zentrel pack --key
    expect "--level" zentrel pack --title list --le
    expect "folder keys.kf parcel.exe" zentrel keygen -o "|"
    expect "keys.kf" zentrel test --key-file k
    expect "parcel.exe" zentrel list --password secret p
    expect "" zentrel pack --level "|"
    expect "" zentrel list --password "|"
    expect "$(help_options)" zentrel -
    for command in $commands; do
        expect "$(help_options "$command")" zentrel "$command" -
    done
    exit "$failures"
) || failures=$((failures + $?))

"$packaging/help_to_completion.sh" "$here/fake_help_program.sh" "$work/fake-completion" || fail "no completion for the fixture"
(
    # shellcheck source=/dev/null
    . "$work/fake-completion"
    expect "--quiet" zentrel --config show unpack --q
    expect "folder keys.kf parcel.exe" zentrel --config "|"
    expect "show unpack" zentrel --config keys.kf "|"
    expect "folder" zentrel unpack --target fo
    expect "cbc cfb" zentrel unpack --mode c
    expect "--quiet" zentrel unpack --mode ofb --q
    exit "$failures"
) || failures=$((failures + $?))

[ "$failures" -eq 0 ] && echo "completion: all checks passed"
exit $((failures > 0))
