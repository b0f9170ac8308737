#!/usr/bin/env bash
# Runs the core benchmark natively and, under Wine, the Win32 build of it, and prints one
# table: the native figures against OpenSSL, and the Win32 figures against the native
# OpenSSL figures of the same run. The two programs run in turn for several rounds, so that
# load from other processes on the machine falls on both alike; every figure is the median
# of the rounds.
#
#   bench/compare.sh [--results DIR] [native-bench [win32-bench.exe]]
#
# Defaults: build/native/bench/zentrel_bench and build/win32/bench/zentrel_bench.exe. A Win32
# bench that does not exist is skipped. With --results, the medians are kept in the benches'
# own line format in DIR/core-native.txt and DIR/core-win32.txt (for bench/goals.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
results=""
if [ "${1:-}" = --results ]; then
  results=$2
  shift 2
fi
native_bench=${1:-$root/build/native/bench/zentrel_bench}
win32_bench=${2:-$root/build/win32/bench/zentrel_bench.exe}

rounds=3

scratch=$(mktemp -d)
keep_results() {
  [ -n "$results" ] || return 0
  mkdir -p "$results"
  cp "$scratch/native.txt" "$results/core-native.txt" 2>/dev/null || true
  cp "$scratch/win32.txt" "$results/core-win32.txt" 2>/dev/null || true
}
trap 'keep_results; rm -rf "$scratch"' EXIT

# The median of every key of every line over the rounds' outputs, in the lines' own format
# and order; a line that reports an error is kept, as an error line.
median_lines() {
  awk '
    function median(list,    n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : sprintf("%.3f", (v[n / 2] + v[n / 2 + 1]) / 2)
    }
    /^error/ { print; next }
    / error:/ { print "error: " $0; next }
    {
      if (!($1 in seen)) { seen[$1] = 1; names[++count] = $1; keys[$1] = "" }
      for (i = 2; i <= NF; i++) {
        split($i, kv, "=")
        if (!(($1, kv[1]) in values)) keys[$1] = keys[$1] " " kv[1]
        values[$1, kv[1]] = values[$1, kv[1]] " " kv[2]
      }
    }
    END {
      for (c = 1; c <= count; c++) {
        line = names[c]
        n = split(keys[names[c]], list, " ")
        for (k = 1; k <= n; k++) line = line " " list[k] "=" median(values[names[c], list[k]])
        print line
      }
    }
  ' "$@"
}

have_win32=0
[ -f "$win32_bench" ] && have_win32=1
echo "native: $native_bench"
if [ $have_win32 -eq 1 ]; then
  echo "win32:  $win32_bench (Wine)"
else
  echo "win32:  $win32_bench not found, skipped"
fi
for ((round = 1; round <= rounds; round++)); do
  "$native_bench" >"$scratch/native-$round.txt"
  # Output to a file, not a pipe: Wine's helper processes would hold a pipe open.
  [ $have_win32 -eq 0 ] || "$root/cmake/wine-run.sh" "$win32_bench" >"$scratch/win32-$round.txt"
  echo "round $round of $rounds done" >&2
done
median_lines "$scratch"/native-*.txt >"$scratch/native.txt"
if [ $have_win32 -eq 1 ]; then
  median_lines "$scratch"/win32-*.txt >"$scratch/win32.txt"
else
  : >"$scratch/win32.txt"
fi
echo "(medians of $rounds rounds)"
echo

# Each bench line: a name, then key=value pairs. Against OpenSSL: ours_mbps, and natively
# ref_mbps and ratio. Pipeline lines: ours_mbps, base_mbps (our own baseline), base_ratio,
# and natively ref_mbps and ratio where OpenSSL has the same work (the decryption stream).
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
      ref = field(native[name], "ref_mbps")
      if (field(native[name], "base_mbps") != "" && ref == "") continue
      printf "%-22s %12s %12s %8s", name, shown(field(native[name], "ours_mbps")), shown(ref),
             shown(field(native[name], "ratio"))
      if (have_win32) {
        w = (name in win32) ? field(win32[name], "ours_mbps") : ""
        wr = (w != "" && ref != "" && ref > 0) ? sprintf("%.3f", w / ref) : "-"
        printf " %12s %14s", shown(w), wr
      }
      printf "\n"
    }
    print "(stream_ecb, stream_cbc, stream_cfb: the decryption stream against OpenSSL DES-CBC of the"
    print " same bytes in the same pieces; stream_ofb against OpenSSL DES-OFB; win32/OpenSSL: the"
    print " Win32 build under Wine against the native OpenSSL of this run; stream_cbc_table: CBC with"
    print " the table cipher forced)"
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
      print "(stream_*: decryption stream per mode vs plain DES ECB decryption;"
      print " stream_parse_inflate: stream + object parser + inflate vs zlib inflate alone, MB/s of file bytes)"
    }
  }
' "$scratch/native.txt" "$scratch/win32.txt"
