#!/usr/bin/env bash
# Runs the core benchmark natively and, under Wine, the Win32 build of it, and prints one
# table: the native figures against OpenSSL, and the Win32 figures against the native
# OpenSSL figures of the same run.
#
#   bench/compare.sh [native-bench [win32-bench.exe]]
#
# Defaults: build/native/bench/zentrel_bench and build/win32/bench/zentrel_bench.exe. A Win32
# bench that does not exist is skipped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native_bench=${1:-$root/build/native/bench/zentrel_bench}
win32_bench=${2:-$root/build/win32/bench/zentrel_bench.exe}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "native: $native_bench"
"$native_bench" >"$scratch/native.txt"

have_win32=0
if [ -f "$win32_bench" ]; then
  echo "win32:  $win32_bench (Wine)"
  # Output to a file, not a pipe: Wine's helper processes would hold a pipe open.
  "$root/cmake/wine-run.sh" "$win32_bench" >"$scratch/win32.txt"
  have_win32=1
else
  echo "win32:  $win32_bench not found, skipped"
  : >"$scratch/win32.txt"
fi
echo

# Each bench line: a name, then key=value pairs. Against OpenSSL: ours_mbps, and natively
# ref_mbps and ratio (stream_*: the decryption stream per block mode against OpenSSL's DES-CBC
# decryption). Pipeline lines: ours_mbps, base_mbps (our own baseline), base_ratio.
awk -v have_win32="$have_win32" '
  function field(line, key,    n, parts, i, kv) {
    n = split(line, parts, " ")
    for (i = 2; i <= n; i++) {
      split(parts[i], kv, "=")
      if (kv[1] == key) return kv[2]
    }
    return ""
  }
  function shown(value) { return value == "" ? "-" : value }
  FNR == NR && /^error/ { print "native " $0; next }
  FNR == NR { order[++count] = $1; native[$1] = $0; next }
  /^error/ { print "win32 " $0; next }
  { win32[$1] = $0 }
  END {
    printf "%-22s %12s %12s %8s", "against OpenSSL", "native MB/s", "OpenSSL MB/s", "ratio"
    if (have_win32) printf " %12s %14s", "win32 MB/s", "win32/OpenSSL"
    printf "\n"
    for (i = 1; i <= count; i++) {
      name = order[i]
      if (field(native[name], "base_mbps") != "") continue
      ref = field(native[name], "ref_mbps")
      printf "%-22s %12s %12s %8s", name, shown(field(native[name], "ours_mbps")), shown(ref),
             shown(field(native[name], "ratio"))
      if (have_win32) {
        w = (name in win32) ? field(win32[name], "ours_mbps") : ""
        wr = (w != "" && ref != "" && ref > 0) ? sprintf("%.3f", w / ref) : "-"
        printf " %12s %14s", shown(w), wr
      }
      printf "\n"
    }
    print "(stream_*: the decryption stream in each block mode against OpenSSL DES-CBC decryption;"
    print " stream_cbc_table: CBC with the table cipher forced; win32/OpenSSL: the Win32 build under"
    print " Wine against the native OpenSSL of the same run)"
    header = 0
    for (i = 1; i <= count; i++) {
      name = order[i]
      if (field(native[name], "base_mbps") == "") continue
      if (!header) {
        printf "\n%-22s %12s %12s %8s", "against own baseline", "native MB/s", "base MB/s", "ratio"
        if (have_win32) printf " %12s %12s %8s", "win32 MB/s", "base MB/s", "ratio"
        printf "\n"
        header = 1
      }
      printf "%-22s %12s %12s %8s", name, shown(field(native[name], "ours_mbps")),
             shown(field(native[name], "base_mbps")), shown(field(native[name], "base_ratio"))
      if (have_win32) {
        line = (name in win32) ? win32[name] : ""
        printf " %12s %12s %8s", shown(field(line, "ours_mbps")), shown(field(line, "base_mbps")),
               shown(field(line, "base_ratio"))
      }
      printf "\n"
    }
    if (header) {
      print "(stream_parse_inflate: stream + object parser + inflate vs zlib inflate alone, MB/s of file bytes)"
    }
  }
' "$scratch/native.txt" "$scratch/win32.txt"
