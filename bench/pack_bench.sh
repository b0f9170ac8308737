#!/usr/bin/env bash
# Throughput of `zentrel pack` against `zlib-flate -compress=9` (Debian's qpdf) on the same
# data, measured in the same run: a corpus of about 100 MB of text, binaries and random data
# in files of many sizes. Each side runs RUNS times, interleaved, and the medians are
# compared. It prints; it does not fail.
#
#   bench/pack_bench.sh [zentrel [RUNS]]
#
# Default zentrel: build/native/tools/zentrel; default RUNS: 5 (at least 3). The corpus is
# generated once into build/pack-bench/corpus (delete the folder to make it anew).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zentrel=${1:-$root/build/native/tools/zentrel}
runs=${2:-5}
[ "$runs" -ge 3 ] || runs=3
work=$root/build/pack-bench
corpus=$work/corpus

command -v zlib-flate >/dev/null || { echo "pack_bench: zlib-flate not found (Debian package qpdf)" >&2; exit 1; }
[ -x "$zentrel" ] || { echo "pack_bench: $zentrel not found (./run build)" >&2; exit 1; }

# Text of a skewed vocabulary (a few words often, many rarely), lines of 4 to 15 words.
make_text() {
  local bytes=$1 seed=$2
  awk -v seed="$seed" -v bytes="$bytes" 'BEGIN {
    srand(seed)
    for (i = 0; i < 3000; i++) {
      n = 2 + int(rand() * 9); w = ""
      for (j = 0; j < n; j++) w = w substr("etaoinshrdlucmfwypvbgkqjxz", 1 + int(rand() * rand() * 26), 1)
      vocabulary[i] = w
    }
    written = 0
    while (written < bytes) {
      n = 4 + int(rand() * 12); line = vocabulary[int(3000 * rand() ^ 3)]
      for (j = 1; j < n; j++) line = line " " vocabulary[int(3000 * rand() ^ 3)]
      print line
      written += length(line) + 1
    }
  }' | head -c "$bytes"
}

# Cuts a source file into consecutive pieces of the given sizes: DIR/PREFIX<n>.
cut_into() {
  local source=$1 dir=$2 prefix=$3
  shift 3
  local offset=0 n=0 size
  mkdir -p "$dir"
  for size in "$@"; do
    dd if="$source" of="$dir/$prefix$n" iflag=skip_bytes,count_bytes skip="$offset" count="$size" status=none
    offset=$((offset + size))
    n=$((n + 1))
  done
}

# Sizes: many small files, some of about a megabyte, a few large ones.
sizes() {
  local small=$1 medium=$2 large=$3 i
  for ((i = 0; i < small; i++)); do echo $((1000 + (i * 7919) % 60000)); done
  for ((i = 0; i < medium; i++)); do echo $((700000 + (i * 104729) % 600000)); done
  for ((i = 0; i < large; i++)); do echo $((5000000 + i * 1500000)); done
}

make_corpus() {
  rm -rf "$corpus" "$work/source"
  mkdir -p "$corpus" "$work/source"
  echo "generating the corpus in $corpus" >&2
  # Text: about 35 MB.
  make_text 36000000 7 >"$work/source/text"
  cut_into "$work/source/text" "$corpus/text" doc $(sizes 300 20 2)
  # Binaries: shared libraries of this system, about 35 MB.
  local total=0 file n=0
  mkdir -p "$corpus/binaries"
  while IFS= read -r file; do
    cp "$file" "$corpus/binaries/lib$n.so"
    total=$((total + $(stat -c %s "$file")))
    n=$((n + 1))
    [ "$total" -lt 35000000 ] || break
  done < <(find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -type f -name '*.so*' -size +50k -size -6M | sort)
  # Random: about 30 MB.
  head -c 31000000 /dev/urandom >"$work/source/random"
  cut_into "$work/source/random" "$corpus/random" data $(sizes 100 10 2)
  rm -rf "$work/source"
}

[ -d "$corpus" ] || make_corpus
# The reference reads the same bytes as one stream.
find "$corpus" -type f | sort | xargs cat >"$work/corpus.cat"
bytes=$(stat -c %s "$work/corpus.cat")
files=$(find "$corpus" -type f | wc -l)
head -c 4096 /dev/urandom >"$work/stub.exe"

# Prints "wall cpu" in seconds (cpu: user + system, of the command and its threads).
seconds() {
  local TIMEFORMAT='%R %U %S' line
  line=$({ time "$@" >/dev/null; } 2>&1)
  echo "$line" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

reference() { zlib-flate -compress=9 <"$work/corpus.cat" >"$work/reference.z"; }
pack() { "$zentrel" pack --stub "$work/stub.exe" --password bench -o "$work/parcel.exe" "$corpus"; }

echo "corpus: $files files, $bytes bytes; $runs runs each, interleaved; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/pack.times"
: >"$work/reference.times"
for ((run = 1; run <= runs; run++)); do
  seconds reference >>"$work/reference.times"
  seconds pack >>"$work/pack.times"
  echo "run $run: zlib-flate $(tail -1 "$work/reference.times" | cut -d' ' -f1) s," \
    "zentrel pack $(tail -1 "$work/pack.times" | cut -d' ' -f1) s (wall)"
done
reference_wall=$(cut -d' ' -f1 "$work/reference.times" | median)
reference_cpu=$(cut -d' ' -f2 "$work/reference.times" | median)
pack_wall=$(cut -d' ' -f1 "$work/pack.times" | median)
pack_cpu=$(cut -d' ' -f2 "$work/pack.times" | median)
rm -f "$work/parcel.exe" "$work/reference.z" "$work/corpus.cat"

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) (a busy machine shares its cores: compare the CPU seconds too)"
awk -v bytes="$bytes" -v pack="$pack_wall" -v ref="$reference_wall" -v pack_cpu="$pack_cpu" \
  -v ref_cpu="$reference_cpu" 'BEGIN {
  printf "%-26s %12s %10s %12s\n", "median", "wall s", "MB/s", "cpu s"
  printf "%-26s %12.3f %10.1f %12.3f\n", "zlib-flate -compress=9", ref, bytes / ref / 1e6, ref_cpu
  printf "%-26s %12.3f %10.1f %12.3f\n", "zentrel pack (level 9)", pack, bytes / pack / 1e6, pack_cpu
  printf "pack throughput / zlib-flate throughput: %.2f\n", ref / pack
}'
