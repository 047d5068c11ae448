#!/usr/bin/env bash
# run_check.sh <clang++> <src folder> <cases folder> <unit>=<flags file>...
# Each annotated unit must compile clean under the analysis; each case in the folder must
# compile clean when it is an ok_ case and fail with a thread-safety error otherwise.
set -u
clang="$1" src="$2" cases="$3"
shift 3
flags=(-std=c++17 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror)
failed=0
for pair in "$@"; do
  unit="${pair%%=*}" rsp="${pair#*=}"
  if out=$("$clang" "${flags[@]}" "@$rsp" "$unit" 2>&1); then
    echo "clean: $unit"
  else
    echo "FAILED: $unit"
    echo "$out"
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
