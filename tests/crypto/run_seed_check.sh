#!/bin/sh
# Starts the program with /dev/urandom replaced by a short file (in a private mount
# namespace) and expects it to stop before main. Where unprivileged namespaces are refused
# the check cannot run, and that is a failure: the machine must allow them.
exe="$1"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
printf 'abc' > "$dir/short"
: > "$dir/empty"
unshare --user --map-root-user --mount sh -c "mount --bind '$dir/short' /dev/urandom" 2>/dev/null ||
  { echo "FAIL: no private mount namespaces here: the check cannot replace /dev/urandom"; exit 1; }
for f in short empty; do
  unshare --user --map-root-user --mount sh -c "mount --bind '$dir/$f' /dev/urandom && exec '$exe'" \
    > "$dir/out" 2> "$dir/err"
  rc=$?
  if [ "$rc" -ne 1 ] || grep -q main "$dir/out" || ! grep -q ': read /dev/urandom: end of file$' "$dir/err"; then
    echo "$f: rc=$rc"; cat "$dir/out" "$dir/err"; exit 1
  fi
done
"$exe" | grep -qx main || { echo "normal start failed"; exit 1; }
echo ok
