#!/usr/bin/env bash
# The import check (cmake/check-imports.sh) passes only a program whose imports it has read and
# found known: a missing file, a file objdump cannot read, a program without imports and a
# program importing an unknown library all fail, each with its own message.
#
#   check_imports_test.sh CHECK NO_IMPORTS_PROGRAM UNKNOWN_IMPORT_PROGRAM KNOWN_IMPORTS_PROGRAM
set -uo pipefail
check=$1 no_imports=$2 unknown_import=$3 known_imports=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'not a program\n' >"$scratch/text.exe"
: >"$scratch/empty.exe"

failures=0
# expect STATUS TEXT FILE: the check of FILE ends with STATUS and its output contains TEXT.
expect() {
  local status=$1 text=$2 file=$3 output actual
  output=$("$check" "$file" 2>&1)
  actual=$?
  if [ "$actual" -ne "$status" ] || [[ "$output" != *"$text"* ]]; then
    printf 'FAIL %s: exit %s (expected %s), output:\n%s\n(expected to contain: %s)\n' \
      "$file" "$actual" "$status" "$output" "$text"
    failures=$((failures + 1))
  else
    printf 'ok   %s: exit %s, "%s"\n' "$file" "$actual" "$text"
  fi
}

expect 1 "no such readable file" "$scratch/missing.exe"
expect 1 "no such readable file" "$scratch"
expect 1 "objdump cannot read it" "$scratch/text.exe"
expect 1 "objdump cannot read it" "$scratch/empty.exe"
expect 1 "no imported library found" "$no_imports"
expect 1 "imports version.dll: not a known DLL" "$unknown_import"
expect 0 "imports kernel32.dll (known)" "$known_imports"
exit $((failures > 0))
