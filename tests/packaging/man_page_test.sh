#!/bin/bash
# The manual page made from the help text: roff without warnings, and every command's help,
# word for word and in order, in the rendered page (text lost, reordered or taken as markup
# breaks the run). Once for the built page of the built zentrel, once for a page made from a
# help that holds markup characters, and a help without commands gives no page.
#
#   man_page_test.sh PACKAGING_SOURCE_DIR ZENTREL BUILT_PAGE_GZ
set -u
packaging=$(realpath "$1")
zentrel=$(realpath "$2")
built_page=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

words() {
    tr -s ' \t\n' '\n' | grep -v '^$' | tr '\n' ' '
}

# The page as man shows it (UTF-8 input through preconv), in one run of words (continuous,
# no page headers between).
rendered_words() {
    zcat -f "$1" | groff -k -man -Tutf8 -rcR=1 -P-cbou 2>/dev/null | words
}

check_page() {
    local program=$1 page=$2
    local warnings
    warnings=$(zcat -f "$page" | groff -k -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: roff warnings: $warnings"
    local page_words help_words commands command
    page_words=$(rendered_words "$page")
    commands=$("$program" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([^ ]*\).*/\1/p')
    [ -n "$commands" ] || fail "$program: no commands in its help"
    for command in $commands; do
        help_words=$("$program" "$command" --help | words)
        case "$page_words" in
        *"$help_words"*) ;;
        *) fail "$page: the help of '$command' is not in the page word for word" ;;
        esac
    done
}

check_page "$zentrel" "$built_page"

"$packaging/help_to_man.sh" "$here/fake_help_program.sh" 1.0 "$work/fake.1" || fail "no page for the fixture"
check_page "$here/fake_help_program.sh" "$work/fake.1"

printf '#!/bin/sh\necho "Usage: empty"\n' >"$work/empty"
chmod +x "$work/empty"
if "$packaging/help_to_man.sh" "$work/empty" 1.0 "$work/empty.1" 2>/dev/null; then
    fail "a help without commands gave a page"
fi
[ ! -e "$work/empty.1" ] || fail "a help without commands left $work/empty.1"

[ "$failures" -eq 0 ] && echo "man page: all checks passed"
exit $((failures > 0))
