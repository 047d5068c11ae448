#!/usr/bin/env bash
# run_check.sh <clang++> <include folder of the annotations> <cases folder> <unit>=<flags file>...
# Each annotated unit must compile clean under the analysis; each case in the folder must
# compile clean when it is an ok_ case and fail with a thread-safety error otherwise.
set -u
clang="$1" src="$2" cases="$3"
shift 3
flags=(-std=c++17 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror)
failed=0
# The units compile side by side (at most TSA_JOBS at once, 4 unless set); each one's
# verdict is written beside the others and read back in order.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export clang TSA_FLAGS="${flags[*]}"
check_unit() {
  local n="$1" pair="$2"
  local unit="${pair%%=*}" rsp="${pair#*=}"
  if "$clang" $TSA_FLAGS "@$rsp" "$unit" >"$work/$n.out" 2>&1; then
    echo "clean: $unit" >"$work/$n.verdict"
  else
    echo "FAILED: $unit" >"$work/$n.verdict"
  fi
}
export -f check_unit
export work
# The loop feeding xargs runs in a subshell of the pipe: the count is taken here, so that
# every unit's verdict is read back below.
n=$#
i=0
for pair in "$@"; do
  i=$((i + 1))
  printf '%s\0%s\0' "$i" "$pair"
done | xargs -0 -n 2 -P "${TSA_JOBS:-4}" bash -c 'check_unit "$0" "$1"'
if [ "$n" -lt 1 ]; then
  echo "FAILED: no annotated units given"
  failed=1
fi
for i in $(seq 1 $n); do
  if [ ! -e "$work/$i.verdict" ]; then
    echo "FAILED: unit $i gave no verdict"
    failed=1
    continue
  fi
  cat "$work/$i.verdict"
  if grep -q '^FAILED' "$work/$i.verdict"; then
    cat "$work/$i.out"
    failed=1
  fi
done
count=0
for c in "$cases"/*.cpp; do
  [ -e "$c" ] || continue
  count=$((count + 1))
  out=$("$clang" "${flags[@]}" -I"$src" "$c" 2>&1)
  rc=$?
  case "$(basename "$c")" in
    ok_*)
      if [ $rc -eq 0 ]; then echo "clean as it should: $c"; else echo "FAILED (should compile): $c"; echo "$out"; failed=1; fi ;;
    *)
      if [ $rc -ne 0 ] && grep -q -- '-Werror,-Wthread-safety' <<<"$out"; then
        echo "refused as it should: $c"
      else
        echo "FAILED (analysis did not refuse it): $c"
        echo "$out"
        failed=1
      fi ;;
  esac
done
if [ $count -lt 2 ]; then
  echo "FAILED: no cases in $cases"
  failed=1
fi
exit $failed
