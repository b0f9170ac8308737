#!/usr/bin/env bash
# Fails when a file of the portable core includes something it must not: the core builds on
# nothing but itself, zlib and the C++ standard library, so that it compiles natively and for
# Win32 alike and the extractor and the tools build on it, never the other way round.
#   "..." includes must name a header under core/ (written from the top of the tree);
#   <...> includes must be zlib.h or a header of the standard library.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

standard=" algorithm array atomic bitset cassert cerrno cinttypes climits cmath condition_variable
 cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception functional
 initializer_list iterator limits map memory mutex new numeric optional set stdexcept string
 string_view thread tuple type_traits unordered_map utility vector "
standard=$(echo $standard | tr '\n' ' ')
standard=" $standard "

files=$(find core -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
if [ -z "$files" ]; then
  echo "check-core-includes: no files under $root/core" >&2
  exit 1
fi

status=0
checked=0
for file in $files; do
  checked=$((checked + 1))
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header != core/* ]]; then
        echo "$file:$number: includes \"$header\", which is not under core/"
        status=1
      elif [ ! -f "$header" ] &&
           [[ $header != core/base/message_ids.h && $header != core/base/message_texts.inc ]]; then
        echo "$file:$number: includes \"$header\", which does not exist"
        status=1
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header != zlib.h && $standard != *" $header "* ]]; then
        echo "$file:$number: includes <$header>, which is neither zlib nor the standard library"
        status=1
      fi
    elif [[ $text =~ \#[[:space:]]*include ]]; then
      echo "$file:$number: an include this check cannot read: $text"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done
[ $status -eq 0 ] && echo "check-core-includes: $checked files, every include within core/, zlib or the standard library"
exit $status
