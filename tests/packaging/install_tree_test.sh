#!/bin/bash
# `cmake --install` into a staging folder (DESTDIR) for the prefixes /usr and /usr/local: every
# file in its place, and the installed zentrel, run from elsewhere, packs onto the extractor
# it finds in ../share/zentrel/ from itself. Needs no root. Skipped (exit 77) when the
# extractor has not been built.
#
#   install_tree_test.sh CMAKE BINARY_DIR EXTRACTOR
set -u
cmake=$1
binary_dir=$2
extractor=$3

[ -f "$extractor" ] || {
    echo "SKIPPED: the extractor $extractor is not built (cmake --preset win32 && cmake --build --preset win32)"
    exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/source/docs"
printf 'hello\n' >"$work/source/docs/hello.txt"

for prefix in /usr /usr/local; do
    stage=$work/stage$(echo "$prefix" | tr / _)
    if ! out=$(DESTDIR=$stage "$cmake" --install "$binary_dir" --prefix "$prefix" 2>&1); then
        fail "install to $prefix failed: $out"
        continue
    fi
    root=$stage$prefix
    for file in bin/zentrel share/zentrel/zentrel-sfx.exe share/man/man1/zentrel.1.gz \
        share/bash-completion/completions/zentrel; do
        [ -f "$root/$file" ] || fail "$prefix: $file not installed"
    done
    [ -x "$root/bin/zentrel" ] || fail "$prefix: bin/zentrel is not executable"
    gzip -t "$root/share/man/man1/zentrel.1.gz" 2>/dev/null || fail "$prefix: the manual page is not gzip data"

    # Packing without --stub, from a folder that is neither the build tree nor the stage.
    mkdir -p "$work/run"
    if ! out=$(cd "$work/run" && "$root/bin/zentrel" pack --password pw -o parcel.exe "$work/source" 2>&1); then
        fail "$prefix: pack without --stub failed: $out"
        continue
    fi
    cmp -s -n "$(stat -c %s "$extractor")" "$extractor" "$work/run/parcel.exe" ||
        fail "$prefix: the parcel does not begin with the extractor"
    verdict=$(cd "$work/run" && "$root/bin/zentrel" test --password pw parcel.exe 2>&1)
    [ "$verdict" = OK ] || fail "$prefix: test of the parcel: $verdict"
    rm -rf "$work/run"
done

# Without its extractor an installed zentrel says where it looked.
rm "$work/stage_usr/usr/share/zentrel/zentrel-sfx.exe"
if out=$(cd "$work" && "$work/stage_usr/usr/bin/zentrel" pack --password pw -o none.exe "$work/source" 2>&1); then
    fail "pack without an extractor succeeded"
fi
grep -qF "$work/stage_usr/usr/share/zentrel/zentrel-sfx.exe" <<<"$out" ||
    fail "pack without an extractor does not name where it looked: $out"
[ ! -e "$work/none.exe" ] || fail "pack without an extractor left none.exe"

[ "$failures" -eq 0 ] && echo "install tree: all checks passed"
exit $((failures > 0))
