#!/usr/bin/env bash
# The extractor end to end, against references measured in the same run. A benchmark: it
# prints figures and does not judge them (bench/goals.sh puts them beside their goals).
#
#   bench/end_to_end.sh RESULTS_DIR
#
# Needs both builds (./run build), a display and a Wine server kept alive for the project's
# prefix (./run bench starts and stops both). Its files go under build/bench/: the corpus
# (made once by zentrel_bench_corpus, again when that program changes) and runs/ (parcels,
# samples and logs of the last run). The medians go to RESULTS_DIR/e2e.txt, and
# a step that failed to RESULTS_DIR/e2e-failures.txt with its reason instead of a figure.
#
# What it measures (wall times; the programs of a group take turns over several rounds, so
# that load from other processes on the machine falls on all of them alike; medians):
#   - zentrel pack against zlib-flate -compress=9 on the same files (the large corpus: 40 MiB
#     of text, 40 MiB of machine-code-like binaries, 10 MiB of random bytes)
#   - under Wine: the extractor (/q /p /t) on that parcel (CBC); an empty Win32 program, whose
#     time is the start-up subtracted from every Win32 program's ("work"); zlib's inflate
#     alone on the parcel's own compressed blocks; the extractor on a parcel of 2,000 small
#     files and a Win32 program making the same files with the same system calls
#   - natively: openssl enc -d -des-cbc | zlib-flate -uncompress | tar x on the large corpus,
#     packed that way in this run
#   - the extractor's peak resident memory (the Wine process's high-water mark, from GNU
#     time) for 1 MB and for 880 MB of output
# Each output is compared with the corpus after each run; output folders are removed before
# each run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
results=${1:?usage: bench/end_to_end.sh RESULTS_DIR}

work=$root/build/bench
corpus=$work/corpus
runs=$work/runs
samples=$runs/samples
logs=$runs/logs
output=$runs/out
zentrel=$root/build/native/tools/zentrel
corpus_tool=$root/build/native/bench/zentrel_bench_corpus
extractor=$root/build/win32/zentrel-sfx.exe
win32_bench=$root/build/win32/bench
figures=$results/e2e.txt
failures=$results/e2e-failures.txt

rounds=5        # runs of each program under Wine and of the openssl pipeline
pack_rounds=3   # runs of zentrel pack and zlib-flate (the slowest pair: level 9 on 90 MiB)
# Long enough for the slowest run on a loaded machine; an extractor that stops with a message
# box (an error it cannot report otherwise) is ended after it and its step reported failed.
wine_time_limit=180
password=bench
# The openssl pipeline's DES key and IV, in hexadecimal.
des_key=133457799BBCDFF1
des_iv=0123456789ABCDEF
# OpenSSL 3 keeps single DES in its legacy provider.
openssl_providers=(-provider legacy -provider default)
large_peak_bytes=880000000
small_peak_bytes=1000000

log() { printf '== %s\n' "$*" >&2; }

# The Windows form of an absolute host path: the drive Z: is the host's root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# ---- failures --------------------------------------------------------------------------

failed() { [ -f "$failures" ] && grep -q "^$1: " "$failures"; }

# Records the first failure of a step with its reason; the step gives no figure.
record_failure() {  # step reason
  failed "$1" && return 0
  printf '%s: %s\n' "$1" "$2" >>"$failures"
  printf 'FAILED %s: %s\n' "$1" "$2" >&2
}

# The last lines of a log, on one line, for a failure's reason.
last_words() {
  [ -s "$1" ] || return 0
  printf '; %s' "$(tail -n 3 "$1" | tr -s '\r\n' '  ')"
}

describe_status() {  # exit status
  if [ "$1" -eq 124 ]; then
    printf 'did not finish within %s s (a message box may be waiting)' "$wine_time_limit"
  else
    printf 'exit code %s' "$1"
  fi
}

# ---- running and timing ----------------------------------------------------------------

in_wine() { timeout "$wine_time_limit" wine "$@"; }

# One timed run of a step: a fresh output folder, the command with its output in the step's
# log, then the check of what it made. The wall time (microseconds) joins the step's samples
# only when the command exits with 0 and the check passes. A step that failed is not run
# again.
timed_run() {  # step check command...
  local step=$1 check=$2
  shift 2
  failed "$step" && return 0
  rm -rf "$output"
  local status=0 start end reason
  start=$EPOCHREALTIME
  "$@" >"$logs/$step.log" 2>&1 || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    record_failure "$step" "$(describe_status "$status")$(last_words "$logs/$step.log")"
    return 0
  fi
  if ! reason=$("$check" 2>&1); then
    record_failure "$step" "wrong output: $reason"
    return 0
  fi
  echo $((${end/[.,]/} - ${start/[.,]/})) >>"$samples/$step"
}

median() {  # samples file
  sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%d\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ---- checks of what a run made ---------------------------------------------------------

# Quiet when both trees hold the same files with the same contents, nothing missing and
# nothing left over (a temporary file, say); else the first differences.
same_tree() {  # expected actual
  local differences
  differences=$(diff -rq "$1" "$2" 2>&1) && return 0
  printf '%s' "$differences" | head -n 3 | tr '\n' ' '
  return 1
}

check_nothing() { :; }
check_large() { same_tree "$corpus/large" "$output"; }
check_small() { same_tree "$corpus/small" "$output"; }
check_pipeline() { same_tree "$corpus/large" "$output/large"; }
check_small_peak() { same_tree "$runs/peak-1mb" "$output"; }
check_large_peak() { same_tree "$runs/peak-880mb" "$output"; }
check_pack() { [ -s "$runs/large.exe" ] || { echo "no parcel written"; return 1; }; }
check_compressed() { [ -s "$runs/large.tar.zz" ] || { echo "nothing compressed"; return 1; }; }

# ---- the steps -------------------------------------------------------------------------

# Step commands run where a failure does not end the script: each chains its commands with &&.
pack_large() {
  rm -f "$runs/large.exe" &&
    "$zentrel" pack --stub "$extractor" --password "$password" --mode cbc --level 9 -o "$runs/large.exe" "$corpus/large"
}

compress_tar() { zlib-flate -compress=9 <"$runs/large.tar" >"$runs/large.tar.zz"; }

extract() {  # parcel
  in_wine "$1" /q /p "$password" /t "$output_windows"
}

empty_program() { in_wine "$win32_bench/bench_empty_program.exe"; }

inflate_alone() { in_wine "$win32_bench/bench_inflate_alone.exe" "$streams_windows"; }

make_files() { in_wine "$win32_bench/bench_make_files.exe" "$records_windows" "$output_windows"; }

openssl_pipeline() {
  mkdir "$output" &&
    openssl enc -d -des-cbc "${openssl_providers[@]}" -K "$des_key" -iv "$des_iv" -in "$runs/large.tar.zz.des" |
      zlib-flate -uncompress | tar xf - -C "$output"
}

# ---- preparation -----------------------------------------------------------------------

require_tools() {
  local missing=()
  for file in "$zentrel" "$corpus_tool" "$extractor" "$win32_bench/bench_empty_program.exe" \
    "$win32_bench/bench_inflate_alone.exe" "$win32_bench/bench_make_files.exe"; do
    [ -f "$file" ] || missing+=("${file#"$root"/}")
  done
  for tool in wine wineserver openssl zlib-flate tar diff timeout /usr/bin/time; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    echo "end_to_end.sh: missing: ${missing[*]} (./run build, ./run deps)" >&2
    exit 1
  fi
  if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "end_to_end.sh: no display or Wine prefix: run it through ./run bench" >&2
    exit 1
  fi
  # Keeps the server warm between the Wine programs (exit code 2: one is running already).
  wineserver -p || [ $? -eq 2 ]
}

# The corpus is made again only when the program that makes it changed.
prepare_corpus() {
  if [ -f "$corpus/.complete" ] && [ "$corpus/.complete" -nt "$corpus_tool" ]; then
    log "corpus: ${corpus#"$root"/} (kept)"
    return 0
  fi
  log "corpus: making ${corpus#"$root"/}"
  "$corpus_tool" "$corpus"
  touch "$corpus/.complete"
}

# The compressed sizes that zentrel list reads from the parcel must be those of the streams
# that the inflate-alone program inflates: then they are the same blocks.
check_streams() {
  "$zentrel" list --password "$password" "$runs/large.exe" >"$logs/list.log" 2>&1 || {
    record_failure inflate_alone "zentrel list failed on the parcel$(last_words "$logs/list.log")"
    return 0
  }
  sed -n 's/^file .* size=\([0-9]*\) compressed=\([0-9]*\) .* path=User|\(.*\)$/\3 \1 \2/p' "$logs/list.log" |
    sort >"$runs/parcel.sizes"
  sort "$corpus/large.sizes" >"$runs/streams.sizes"
  cmp -s "$runs/parcel.sizes" "$runs/streams.sizes" ||
    record_failure inflate_alone "its streams are not the parcel's blocks (see ${runs#"$root"/}/parcel.sizes)"
}

make_pipeline_input() {
  if failed zlib_flate; then
    record_failure openssl_pipeline "no compressed tar (zlib-flate failed)"
    return 0
  fi
  openssl enc -des-cbc "${openssl_providers[@]}" -K "$des_key" -iv "$des_iv" -in "$runs/large.tar.zz" \
    -out "$runs/large.tar.zz.des" 2>"$logs/openssl-encrypt.log" ||
    record_failure openssl_pipeline "openssl could not encrypt the tar$(last_words "$logs/openssl-encrypt.log")"
}

# The folders behind the peak-memory parcels: 1 MB of random bytes; and 880 MB, the large
# corpus's 10 MiB of random bytes and a sparse file of zeros for the rest.
make_peak_sources() {
  mkdir -p "$runs/peak-1mb" "$runs/peak-880mb"
  head -c "$small_peak_bytes" "$corpus/large/random.bin" >"$runs/peak-1mb/random.bin"
  cp "$corpus/large/random.bin" "$runs/peak-880mb/random.bin"
  local random_size
  random_size=$(stat -c %s "$corpus/large/random.bin")
  truncate -s $((large_peak_bytes - random_size)) "$runs/peak-880mb/zeros.bin"
}

pack_parcel() {  # step source parcel
  "$zentrel" pack --stub "$extractor" --password "$password" --mode cbc -o "$3" "$2" >"$logs/pack-$1.log" 2>&1 ||
    record_failure "$1" "zentrel pack failed$(last_words "$logs/pack-$1.log")"
}

# ---- the groups of measurements -------------------------------------------------------

measure_pack() {
  log "zentrel pack and zlib-flate -compress=9 on the large corpus, $pack_rounds rounds"
  tar cf "$runs/large.tar" -C "$corpus" large
  local round
  for ((round = 1; round <= pack_rounds; round++)); do
    timed_run pack check_pack pack_large
    timed_run zlib_flate check_compressed compress_tar
  done
}

measure_extraction() {
  log "under Wine and the openssl pipeline, $rounds rounds"
  local round
  for ((round = 1; round <= rounds; round++)); do
    timed_run empty check_nothing empty_program
    timed_run extract_large check_large extract "$runs/large.exe"
    timed_run inflate_alone check_nothing inflate_alone
    timed_run openssl_pipeline check_pipeline openssl_pipeline
    timed_run empty check_nothing empty_program
    timed_run extract_small check_small extract "$runs/small.exe"
    timed_run make_files check_small make_files
    printf '   round %s of %s done\n' "$round" "$rounds" >&2
  done
  rm -rf "$output"
}

# The peak resident memory of the extractor's process, in KiB.
measure_peak() {  # step parcel check
  local step=$1 parcel=$2 check=$3 status=0 reason
  failed "$step" && return 0
  rm -rf "$output"
  /usr/bin/time -o "$runs/$step.kib" -f %M timeout "$wine_time_limit" wine "$parcel" /q /p "$password" \
    /t "$output_windows" >"$logs/$step.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    record_failure "$step" "$(describe_status "$status")$(last_words "$logs/$step.log")"
  elif ! reason=$("$check" 2>&1); then
    record_failure "$step" "wrong output: $reason"
  else
    tail -n 1 "$runs/$step.kib" >"$samples/$step"
  fi
  rm -rf "$output"
}

measure_peaks() {
  log "peak memory of the extractor for 1 MB and for 880 MB of output"
  measure_peak peak_1mb "$runs/peak-1mb.exe" check_small_peak
  measure_peak peak_880mb "$runs/peak-880mb.exe" check_large_peak
}

# ---- results ---------------------------------------------------------------------------

write_figures() {
  {
    echo "rounds=$rounds"
    echo "pack_rounds=$pack_rounds"
    echo "large_bytes=$(du -sb --apparent-size "$corpus/large" | cut -f1)"
    echo "extractor_bytes=$(stat -c %s "$extractor")"
    local step
    for step in empty extract_large inflate_alone openssl_pipeline extract_small make_files pack zlib_flate; do
      failed "$step" || [ ! -s "$samples/$step" ] || echo "${step}_us=$(median "$samples/$step")"
    done
    for step in peak_1mb peak_880mb; do
      failed "$step" || [ ! -s "$samples/$step" ] || echo "${step}_kib=$(cat "$samples/$step")"
    done
  } >"$figures"
}

print_step() {  # step command-text
  local shown="not measured" count=0
  [ -f "$samples/$1" ] && count=$(wc -l <"$samples/$1")
  if failed "$1"; then
    shown="FAILED"
  elif [ -s "$samples/$1" ]; then
    shown="$(awk '{ printf "%.3f", $1 / 1e6 }' <<<"$(median "$samples/$1")") s"
  fi
  printf '  %-17s %10s  (%s runs)  %s\n' "$1" "$shown" "$count" "$2"
}

print_commands() {
  local parcel_switches="/q /p $password /t build\\bench\\runs\\out"
  echo
  echo "End to end: medians of the wall time (programs under Wine include Wine's start-up)"
  print_step pack "zentrel pack --password $password --mode cbc --level 9 -o runs/large.exe corpus/large"
  print_step zlib_flate "zlib-flate -compress=9 <runs/large.tar >runs/large.tar.zz"
  print_step empty "wine build/win32/bench/bench_empty_program.exe"
  print_step extract_large "wine runs/large.exe $parcel_switches"
  print_step inflate_alone "wine build/win32/bench/bench_inflate_alone.exe corpus/large.streams"
  print_step openssl_pipeline "openssl enc -d -des-cbc -K .. -iv .. -in runs/large.tar.zz.des | zlib-flate -uncompress | tar x"
  print_step extract_small "wine runs/small.exe $parcel_switches"
  print_step make_files "wine build/win32/bench/bench_make_files.exe corpus/small.records build\\bench\\runs\\out"
  echo "  peak memory: /usr/bin/time -f %M wine runs/peak-1mb.exe (and runs/peak-880mb.exe) $parcel_switches"
  echo "  (corpus/ and runs/ are under build/bench/)"
}

main() {
  require_tools
  mkdir -p "$results" "$work"
  rm -f "$figures" "$failures"
  rm -rf "$runs"
  mkdir -p "$samples" "$logs"
  # Windows paths are made once, outside the timed runs.
  output_windows=$(windows_path "$output")
  streams_windows=$(windows_path "$corpus/large.streams")
  records_windows=$(windows_path "$corpus/small.records")
  prepare_corpus
  measure_pack
  failed pack || check_streams
  make_pipeline_input
  log "packing the small files and the peak-memory folders"
  pack_parcel extract_small "$corpus/small" "$runs/small.exe"
  make_peak_sources
  pack_parcel peak_1mb "$runs/peak-1mb" "$runs/peak-1mb.exe"
  pack_parcel peak_880mb "$runs/peak-880mb" "$runs/peak-880mb.exe"
  failed pack && record_failure extract_large "no parcel (zentrel pack failed)"
  measure_extraction
  measure_peaks
  write_figures
  print_commands
  # The parcels and logs stay for runs by hand; the tar and its copies go.
  rm -f "$runs/large.tar" "$runs/large.tar.zz" "$runs/large.tar.zz.des"
  [ ! -s "$failures" ]
}

main
