#!/usr/bin/env bash
# The acceptance test of `zentrel extract`: the same parcels through the Win32 extractor under
# Wine (/q /p /t) and through `zentrel extract`, one parcel per block mode, each with every
# object kind that both put on disk (directories, an empty one, files, an empty file, a
# read-only file, a file-replace object, a folder attribute). The two trees must be equal in
# names, contents, read-only bits, and files' last write and access times.
#
# Usage: extract_conformance.sh ZENTREL ZENTREL_SFX_EXE WINE_RUN
# (registered by the native build only when it is given the extractor's path; ./run test runs
# it after starting Wine.)
set -euo pipefail
zentrel=$1 sfx=$2 wine_run=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrel-conformance.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/docs/sub src/empty assets
printf 'Hello from Zentrel.\n' >src/readme.txt
printf 'alpha\n' >src/docs/a.txt
: >src/docs/empty.txt
head -c 300000 /dev/urandom | base64 >src/docs/sub/big.txt
printf 'tool data' >assets/tool.dat
cat >assets/manifest.txt <<'MANIFEST'
directory User|attributed 0x11
file-replace tool.dat User|attributed\tool.dat 0x21
file tool.dat User|extra\tool.dat 0x20
MANIFEST
touch -d '2001-02-03 04:05:06.5 UTC' src/docs/a.txt src/docs/sub/big.txt assets/tool.dat
touch -a -d '2002-03-04 05:06:07 UTC' src/docs/a.txt assets/tool.dat
chmod a-w src/readme.txt

# Every entry: path, type, whether it has write bits; files also size, last write and access
# times. An access time the parcel does not hold is the moment the file was made, which no two
# runs share: it reads "now".
started=$(date +%s)
describe() {
  (cd "$1" && find . -mindepth 1 -type d -printf '%P dir\n' &&
    find . -type f -printf '%P file %s %T@ %A@\n' &&
    find . -mindepth 1 -perm /222 -printf '%P has-write-bits\n') |
    awk -v started="$started" '$2 == "file" && $5 + 0 >= started { $5 = "now" } { print }' | sort
}

status=0
for mode in ecb cbc cfb ofb; do
  rm -rf "p-$mode.exe" "wine-$mode" "native-$mode"
  "$zentrel" pack --stub "$sfx" --password 'open sesame' --mode "$mode" --manifest assets/manifest.txt \
    -o "p-$mode.exe" src >/dev/null
  mkdir "wine-$mode"
  target="Z:$(pwd)/wine-$mode"
  if ! timeout 120 "$wine_run" "p-$mode.exe" /q /p 'open sesame' /t "${target//\//\\}"; then
    echo "$mode: the extractor failed under Wine" >&2
    status=1
    continue
  fi
  "$zentrel" extract --password 'open sesame' -C "native-$mode" "p-$mode.exe" >/dev/null
  if ! diff -r "wine-$mode" "native-$mode"; then
    echo "$mode: contents differ" >&2
    status=1
  fi
  if ! diff <(describe "wine-$mode") <(describe "native-$mode"); then
    echo "$mode: names, attributes or times differ (< Wine, > zentrel extract)" >&2
    status=1
  fi
  [ -n "$(describe "native-$mode")" ] || { echo "$mode: nothing extracted" >&2; status=1; }
done
[ $status = 0 ] && echo "extract conformance: 4 parcels equal under Wine and natively"
exit $status
