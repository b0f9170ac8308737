#!/usr/bin/env bash
# Fails when a program is larger than its ceiling in bytes. With the program's link map (ld
# -Map), it also prints what the code and data sections hold per library or object file, the
# largest first, so that a failure shows where the bytes went.
#
#   check-size.sh PROGRAM.exe CEILING [PROGRAM.map]
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PROGRAM.exe CEILING [PROGRAM.map]" >&2
  exit 2
fi
exe=$1
ceiling=$2
map=${3:-}
if [ ! -f "$exe" ]; then
  echo "$exe: no such file" >&2
  exit 1
fi
size=$(stat -c %s "$exe")

if [ -n "$map" ] && [ -f "$map" ]; then
  # Input sections of .text, .rdata, .eh_frame and .data, summed per archive (or per object
  # file outside an archive). An input section's name and its address, size and file may
  # stand on one line or on two.
  echo "bytes of .text, .rdata, .eh_frame and .data by library, from $map:"
  awk '
    function hex(text,    value, i) {
      value = 0
      for (i = 3; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    /^Linker script and memory map/ { in_map = 1; next }
    !in_map { next }
    /^\.[^ ]/ { split($1, name, "$"); section = name[1]; next }
    section !~ /^\.(text|rdata|eh_frame|data)$/ { next }
    /^ \.[^ ]+$/ { pending = 1; next }
    {
      if (pending && $1 ~ /^0x/) { size = $2; file = $3 }
      else if ($1 ~ /^\./ && $2 ~ /^0x/ && $3 ~ /^0x/) { size = $3; file = $4 }
      else { pending = 0; next }
      pending = 0
      sub(/\(.*/, "", file)
      n = split(file, parts, "/")
      bytes[parts[n]] += hex(size)
    }
    END { for (f in bytes) if (bytes[f] > 0) printf "%10d  %s\n", bytes[f], f }
  ' "$map" | sort -rn
  echo
fi

echo "sections:"
i686-w64-mingw32-objdump -h "$exe" | while read -r index name bytes rest; do
  case $index in [0-9]*) printf '%10d  %s\n' "0x$bytes" "$name" ;; esac
done
echo "$exe: $size bytes, ceiling $ceiling"
if [ "$size" -gt "$ceiling" ]; then
  echo "$exe is $((size - ceiling)) bytes over its ceiling" >&2
  exit 1
fi
