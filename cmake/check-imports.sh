#!/usr/bin/env bash
# Fails when the extractor imports a library that Windows does not always take from its own
# directory (its "known DLLs"): the loader would look for such a library beside the program
# first, so a DLL planted in a download folder could run. Other libraries are loaded at run
# time from the system directory.
set -euo pipefail
exe=$1
known="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll msvcrt.dll"
status=0
for dll in $(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $known " in
    *" $dll "*) echo "imports $dll (known)" ;;
    *) echo "imports $dll: not a known DLL, load it from the system directory at run time"; status=1 ;;
  esac
done
exit $status
