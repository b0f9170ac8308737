#!/usr/bin/env bash
# Fails when the extractor imports a library that Windows does not always take from its own
# directory (its "known DLLs"): the loader would look for such a library beside the program
# first, so a DLL planted in a download folder could run. Other libraries are loaded at run
# time from the system directory.
#
# It also fails when it cannot tell: a missing or unreadable file, objdump failing, or a
# program without a single import (every Win32 program imports at least kernel32.dll), so that
# a broken check never passes.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 PROGRAM.exe" >&2
  exit 2
fi
exe=$1
known="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll msvcrt.dll"
if [ ! -f "$exe" ] || [ ! -r "$exe" ]; then
  echo "$exe: no such readable file" >&2
  exit 1
fi
if ! headers=$(i686-w64-mingw32-objdump -p "$exe" 2>&1); then
  printf '%s\n%s: objdump cannot read it\n' "$headers" "$exe" >&2
  exit 1
fi
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
if [ -z "$dlls" ]; then
  echo "$exe: no imported library found; not a Win32 program?" >&2
  exit 1
fi
status=0
for dll in $dlls; do
  case " $known " in
    *" $dll "*) echo "imports $dll (known)" ;;
    *) echo "imports $dll: not a known DLL, load it from the system directory at run time"; status=1 ;;
  esac
done
exit $status
