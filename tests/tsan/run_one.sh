#!/bin/sh
# Runs one suite with the ThreadSanitizer reports of it and of every process it starts (the
# test node) written into one folder; prints them and fails when there is any.
#   run_one.sh <report-folder> <command> [arguments...]
set -u
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$dir/report" "$@"
rc=$?
found=0
for f in "$dir"/report.*; do
  [ -e "$f" ] || continue
  found=1
  echo "==== $f"
  cat "$f"
done
if [ "$found" = 1 ] && [ "$rc" = 0 ]; then
  rc=66
fi
exit "$rc"
