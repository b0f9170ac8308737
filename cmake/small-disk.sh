#!/usr/bin/env bash
# Small file systems for the tests of a failing target drive: DIR/full is a 2 MB tmpfs (it
# fills up), DIR/readonly a tmpfs mounted read-only that holds one file, "kept.txt". Mounting
# needs root; without it the script says so, mounts nothing and the tests that need the
# drives skip with that reason.
#   small-disk.sh mount DIR | unmount DIR
set -u
action=$1
dir=$2
case "$action" in
  mount)
    "$0" unmount "$dir" >/dev/null 2>&1
    mkdir -p "$dir/full" "$dir/readonly"
    if [ "$(id -u)" -ne 0 ]; then
      echo "small-disk: not root, no small drives are mounted" >"$dir/skipped"
      cat "$dir/skipped"
      exit 0
    fi
    if ! mount -t tmpfs -o size=2m tmpfs "$dir/full" 2>"$dir/skipped" ||
       ! mount -t tmpfs -o size=1m tmpfs "$dir/readonly" 2>>"$dir/skipped"; then
      echo "small-disk: cannot mount tmpfs here" >>"$dir/skipped"
      cat "$dir/skipped"
      "$0" unmount "$dir" >/dev/null 2>&1
      exit 0
    fi
    printf 'the kept content' >"$dir/readonly/kept.txt"
    mount -o remount,ro "$dir/readonly"
    rm -f "$dir/skipped"
    touch "$dir/full/.mounted"
    echo "small-disk: $dir/full (2 MB) and $dir/readonly (read-only) mounted"
    ;;
  unmount)
    mountpoint -q "$dir/full" && umount "$dir/full"
    mountpoint -q "$dir/readonly" && umount "$dir/readonly"
    exit 0
    ;;
  *)
    echo "usage: small-disk.sh mount|unmount DIR" >&2
    exit 2
    ;;
esac
