#!/bin/bash
# The Debian package as a user gets it: made with cpack from the built tree, installed with
# dpkg, then the installed /usr/bin/zentrel used from a folder of its own (it finds its
# extractor in /usr/share/zentrel), its manual page and completion in place; removed, and
# nothing of it left. Needs root and dpkg: skipped (exit 77) with the reason otherwise, and
# when zentrel is already installed (an installation this test did not make stays as it is).
#
#   package_test.sh CPACK BINARY_DIR EXTRACTOR
set -u
cpack=$1
binary_dir=$2
extractor=$3
skip=77

skip() {
    echo "SKIPPED: $*"
    exit $skip
}

[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
if ! command -v dpkg >/dev/null || ! command -v dpkg-deb >/dev/null; then
    skip "no dpkg on this system"
fi
[ -f "$extractor" ] || skip "the extractor $extractor is not built (cmake --preset win32 && cmake --build --preset win32)"

# One package test at a time on this machine: each installs the one package named zentrel.
exec 9>/tmp/zentrel-package-test.lock
flock 9

if dpkg-query -W -f='${Status}' zentrel 2>/dev/null | grep -q 'installed'; then
    skip "a zentrel package is already installed; dpkg -r zentrel to run this test"
fi
[ ! -e /usr/bin/zentrel ] || skip "/usr/bin/zentrel exists and is not from a package; remove it to run this test"

work=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" -eq 1 ] && dpkg -r zentrel >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Runs a command that must succeed; its output on failure.
must() {
    local out
    if ! out=$("$@" 2>&1); then
        fail "$* failed: $out"
        return 1
    fi
    printf '%s' "$out"
}

echo "building the package with cpack"
must "$cpack" --config "$binary_dir/CPackConfig.cmake" -B "$work/deb" >/dev/null || exit 1
deb=$(ls "$work"/deb/zentrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "cpack made no zentrel_*.deb in $work/deb"; exit 1; }
echo "package: $(basename "$deb")"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zentrel ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "Zentrel developers" ] || fail "Maintainer: $(field Maintainer)"
for library in libc6 libstdc++6 zlib1g; do
    field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done

must dpkg -i "$deb" >/dev/null || exit 1
installed=1

files=(/usr/bin/zentrel /usr/share/zentrel/zentrel-sfx.exe /usr/share/man/man1/zentrel.1.gz
    /usr/share/bash-completion/completions/zentrel)
for file in "${files[@]}"; do
    [ -f "$file" ] || fail "$file not installed"
done
cmp -s "$extractor" /usr/share/zentrel/zentrel-sfx.exe || fail "the installed extractor is not $extractor"

# The installed program, away from the build tree: pack without --stub (the password typed at
# its prompt), list, list --json, test, extract.
mkdir -p "$work/use/photos/2024"
cd "$work/use" || exit 1
printf 'a small file\n' >photos/readme.txt
seq 1 5000 >photos/2024/numbers.txt
# The password typed at the prompt, twice, on a terminal that script gives the program; each
# answer typed once its question shows (typed earlier, it would be flushed with the echo).
mkfifo typed.fifo
script -qec '/usr/bin/zentrel pack -o photos.exe photos' /dev/null <typed.fifo >prompt.out 2>&1 &
typing=$!
exec 8>typed.fifo
type_after_question() {
    local tries
    for tries in $(seq 300); do
        [ "$(grep -o 'assword' prompt.out | wc -l)" -ge "$1" ] && break
        sleep 0.1
    done
    printf 'open sesame\n' >&8
}
type_after_question 1
type_after_question 2
exec 8>&-
wait "$typing" || fail "pack with the password typed at its prompt failed: $(cat prompt.out)"
cmp -s -n "$(stat -c %s /usr/share/zentrel/zentrel-sfx.exe)" /usr/share/zentrel/zentrel-sfx.exe photos.exe ||
    fail "the parcel does not begin with the installed extractor"
listing=$(/usr/bin/zentrel list --password 'open sesame' photos.exe 2>&1) || fail "list failed: $listing"
for name in 'readme.txt' '2024\numbers.txt'; do
    grep -qF "$name" <<<"$listing" || fail "list does not show $name: $listing"
done
verdict=$(/usr/bin/zentrel test --password 'open sesame' photos.exe 2>&1)
[ "$verdict" = OK ] || fail "test did not print OK: $verdict"
/usr/bin/zentrel test --password 'wrong' photos.exe >/dev/null 2>&1 && fail "test passed with a wrong password"

# list --json: one document (the CLI tests read it strictly), with the packed file in it.
json=$(/usr/bin/zentrel list --json --password 'open sesame' photos.exe 2>&1) || fail "list --json failed: $json"
[ "${json:0:1}" = "{" ] && grep -qF 'numbers.txt"' <<<"$json" || fail "list --json does not show the packed files: $json"
# extract: the tree comes back as it was packed.
must /usr/bin/zentrel extract --password 'open sesame' -C restored photos.exe >/dev/null
diff -r photos restored >/dev/null 2>&1 || fail "extract did not give back the packed tree: $(diff -r photos restored 2>&1)"
if command -v man >/dev/null; then
    [ "$(man -w zentrel 2>&1)" = /usr/share/man/man1/zentrel.1.gz ] || fail "man -w zentrel: $(man -w zentrel 2>&1)"
fi
bash -c '. /usr/share/bash-completion/completions/zentrel && complete -p zentrel' >/dev/null 2>&1 ||
    fail "the completion script does not register a completion for zentrel"

must dpkg -r zentrel >/dev/null
installed=0
for file in "${files[@]}" /usr/share/zentrel; do
    [ ! -e "$file" ] || fail "$file is left after dpkg -r"
done

[ "$failures" -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
