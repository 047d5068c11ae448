#!/bin/sh
# Starts the program with /dev/urandom replaced by a short file and expects it to stop
# before main. The replacement is a preloaded shim (urandom_redirect_shim.c), so the check
# needs no namespaces or privileges; its note file proves each run really went through it.
# Any step that cannot be set up is a failure.
exe="$1"
shim="$2"
[ -x "$exe" ] || { echo "FAIL: no program '$exe'"; exit 1; }
[ -f "$shim" ] || { echo "FAIL: no shim '$shim'"; exit 1; }
dir=$(mktemp -d) || { echo "FAIL: no temporary directory"; exit 1; }
trap 'rm -rf "$dir"' EXIT
printf 'abc' > "$dir/short" && : > "$dir/empty" &&
  head -c 4096 /dev/urandom > "$dir/full" || { echo "FAIL: cannot write the stand-in files"; exit 1; }
[ "$(wc -c < "$dir/full")" -eq 4096 ] || { echo "FAIL: short stand-in for the full-length run"; exit 1; }

# ASan wants to come first in the library list; the shim, loaded before it, is not instrumented.
shim_asan_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# run_with STANDIN: the program with the shim handing it STANDIN for /dev/urandom.
run_with() {
  rm -f "$dir/note"
  ASAN_OPTIONS="$shim_asan_options" LD_PRELOAD="$shim${LD_PRELOAD:+ $LD_PRELOAD}" \
    TAVREL_URANDOM_STANDIN="$dir/$1" TAVREL_URANDOM_NOTE="$dir/note" \
    "$exe" > "$dir/out" 2> "$dir/err"
  rc=$?
  grep -qx redirected "$dir/note" 2>/dev/null ||
    { echo "$1: the program did not open /dev/urandom through the shim"; cat "$dir/out" "$dir/err"; exit 1; }
}

for f in short empty; do
  run_with "$f"
  if [ "$rc" -ne 1 ] || grep -q main "$dir/out" || ! grep -q ': read /dev/urandom: end of file$' "$dir/err"; then
    echo "$f: rc=$rc"; cat "$dir/out" "$dir/err"; exit 1
  fi
done

# The same path with enough bytes starts normally: the failures above come from the short files.
run_with full
if [ "$rc" -ne 0 ] || ! grep -qx main "$dir/out"; then
  echo "full: rc=$rc"; cat "$dir/out" "$dir/err"; exit 1
fi

"$exe" > "$dir/out" 2> "$dir/err"
rc=$?
if [ "$rc" -ne 0 ] || ! grep -qx main "$dir/out"; then
  echo "normal start: rc=$rc"; cat "$dir/out" "$dir/err"; exit 1
fi
echo ok
