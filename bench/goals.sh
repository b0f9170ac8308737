#!/usr/bin/env bash
# Prints the figures of one benchmark run beside their goals: from bench/compare.sh
# (core-native.txt, core-win32.txt) and bench/end_to_end.sh (e2e.txt, e2e-failures.txt) in
# RESULTS_DIR. It prints and judges nothing: a goal not reached is a figure, not a failure.
# A figure whose measurement failed is shown as "no figure" with the reason.
#
#   bench/goals.sh RESULTS_DIR
#
# Every ratio is arranged so that above 1 means Zentrel does better: the reference's time
# over Zentrel's for the same work, or Zentrel's MB/s over the reference's.
set -euo pipefail

results=${1:?usage: bench/goals.sh RESULTS_DIR}

# A figure of the end-to-end run; empty when it has none.
figure() {
  [ -f "$results/e2e.txt" ] || return 0
  sed -n "s/^$1=//p" "$results/e2e.txt" | head -n 1
}

# Why an end-to-end step gave no figure; empty when it did not fail.
failure_of() {
  [ -f "$results/e2e-failures.txt" ] || return 0
  sed -n "s/^$1: //p" "$results/e2e-failures.txt" | head -n 1
}

# A key's value on a line of the core benchmark; empty when there is none.
core_field() {  # file name key
  [ -f "$results/$1" ] || return 0
  awk -v name="$2" -v key="$3" '
    $1 == name { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) { print kv[2]; exit } } }
  ' "$results/$1"
}

# a / b with two decimals; nothing when either is missing or b is not above zero.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b + 0 > 0) printf "%.2f", a / b }'; }

# a - b; nothing when either is missing.
difference() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "") print a - b }'; }

row() { printf '  %-12s %-18s %s\n' "$1" "$2" "$3"; }

# A row with its figure, or "no figure" and the failed steps it needed with their reasons.
figure_row() {  # value goal label needed-steps...
  local value=$1 goal=$2 label=$3
  shift 3
  if [ -n "$value" ]; then
    row "$value" "$goal" "$label"
    return 0
  fi
  row "no figure" "$goal" "$label"
  local step reason
  for step in "$@"; do
    reason=$(failure_of "$step")
    [ -z "$reason" ] || printf '  %-31s (%s failed: %s)\n' "" "$step" "$reason"
  done
}

# A row from the core benchmark, or "no figure" with where to look.
core_row() {  # value goal label
  if [ -n "$1" ]; then
    row "$1" "$2" "$3"
  else
    row "no figure" "$2" "$3"
    printf '  %-31s (the core benchmark gave no such line: see its output above)\n' ""
  fi
}

extraction_rows() {
  local empty large_work small_work
  empty=$(figure empty_us)
  large_work=$(difference "$(figure extract_large_us)" "$empty")
  small_work=$(difference "$(figure extract_small_us)" "$empty")
  figure_row "$(ratio "$(difference "$(figure inflate_alone_us)" "$empty")" "$large_work")" ">= 0.75" \
    "zlib inflate alone over the same data ÷ extraction work" empty extract_large inflate_alone
  figure_row "$(ratio "$(figure openssl_pipeline_us)" "$large_work")" ">= 1.5" \
    "openssl enc -d -des-cbc | zlib-flate -uncompress | tar x ÷ extraction work" empty extract_large openssl_pipeline
}

des_rows() {
  local mode upper
  for mode in ecb cbc cfb; do
    upper=$(tr a-z A-Z <<<"$mode")
    core_row "$(ratio "$(core_field core-win32.txt "stream_$mode" ours_mbps)" \
      "$(core_field core-native.txt "stream_$mode" ref_mbps)")" ">= 5" \
      "DES decryption $upper, i686 under Wine ÷ OpenSSL DES-CBC"
  done
  core_row "$(ratio "$(core_field core-win32.txt stream_ofb ours_mbps)" \
    "$(core_field core-native.txt stream_ofb ref_mbps)")" ">= 1.0" \
    "DES decryption OFB, i686 under Wine ÷ OpenSSL DES-OFB"
}

small_files_row() {
  local empty
  empty=$(figure empty_us)
  figure_row "$(ratio "$(difference "$(figure make_files_us)" "$empty")" \
    "$(difference "$(figure extract_small_us)" "$empty")")" ">= 0.83" \
    "2,000 small files: a minimal Win32 program making them ÷ the extractor (work)" empty extract_small make_files
}

size_row() {
  local bytes
  bytes=$(figure extractor_bytes)
  figure_row "$(awk -v b="$bytes" 'BEGIN { if (b != "") printf "%.0f KiB", b / 1024 }')" "<= 160 KiB" "extractor size"
}

pack_row() {
  figure_row "$(ratio "$(figure zlib_flate_us)" "$(figure pack_us)")" ">= 1.5 (2 cores)" \
    "zentrel pack throughput ÷ zlib-flate -compress=9 on the same data" pack zlib_flate
}

peak_row() {
  local small large label="peak memory, 880 MB ÷ 1 MB of output"
  small=$(figure peak_1mb_kib)
  large=$(figure peak_880mb_kib)
  [ -z "$small" ] || [ -z "$large" ] ||
    label+=$(awk -v s="$small" -v l="$large" 'BEGIN { printf " (%.1f and %.1f MiB)", s / 1024, l / 1024 }')
  figure_row "$(ratio "$large" "$small")" "stays flat (1.00)" "$label" peak_1mb peak_880mb
}

md5_rows() {
  core_row "$(ratio "$(core_field core-native.txt md5 ours_mbps)" "$(core_field core-native.txt md5 ref_mbps)")" \
    "stays >= 1.0" "MD5 ÷ OpenSSL, native"
  core_row "$(ratio "$(core_field core-win32.txt md5 ours_mbps)" "$(core_field core-native.txt md5 ref_mbps)")" \
    "stays >= 1.0" "MD5, i686 under Wine ÷ OpenSSL native"
}

main() {
  echo
  echo "Goals: every figure measured in this run; above 1 means Zentrel does better. Work: a Win32"
  echo "program's time minus the empty program's."
  if [ -f "$results/e2e.txt" ]; then
    echo "End to end: medians of $(figure rounds) rounds under Wine and of the openssl pipeline, of" \
      "$(figure pack_rounds) rounds"
    echo "of pack and zlib-flate; large corpus:" \
      "$(awk -v b="$(figure large_bytes)" 'BEGIN { printf "%.0f MiB", b / 1048576 }') in 3 files."
  else
    echo "The end-to-end benchmark wrote no figures (see its output above)."
  fi
  row "measured" "goal" "figure"
  extraction_rows
  des_rows
  small_files_row
  size_row
  pack_row
  peak_row
  md5_rows
}

main
