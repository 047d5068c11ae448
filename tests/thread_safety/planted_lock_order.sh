#!/usr/bin/env bash
# planted_lock_order.sh <clang++> <flags file> <blockchain_pruning.cpp>
# Compiles a copy of the pruning unit in which prune_blockchain takes the pool lock inside
# its chain-locked section (the order that once deadlocked) and expects the analysis to
# refuse it for the declared lock order. A copy that could not be planted fails too.
set -u
clang="$1" rsp="$2" unit="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/$(basename "$unit")"
python3 - "$unit" "$copy" <<'PY'
import sys
src, dst = sys.argv[1], sys.argv[2]
lines = open(src).read().split('\n')
start = next(i for i, l in enumerate(lines) if l.startswith('bool Blockchain::prune_blockchain('))
pool = next(i for i in range(start, len(lines)) if 'pool_lock(m_tx_pool.pool_lock());' in lines[i])
chain = next(i for i in range(start, len(lines)) if '(m_blockchain_lock);' in lines[i])
if not pool < chain:
    sys.exit('prune_blockchain no longer takes the pool lock before the chain lock')
lines[pool], lines[chain] = lines[chain], lines[pool]
open(dst, 'w').write('\n'.join(lines))
PY
[ $? -eq 0 ] || { echo "FAILED: could not plant the acquisition"; exit 1; }
out=$("$clang" -std=c++17 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror "@$rsp" "$copy" 2>&1)
rc=$?
if [ $rc -ne 0 ] && grep -q "m_pool_lock' must be acquired before 'm_blockchain_lock'" <<<"$out"; then
  grep "must be acquired before" <<<"$out"
  echo "refused as it should: the pool lock taken under the chain lock"
  exit 0
fi
echo "FAILED (analysis did not refuse the planted order, rc $rc):"
echo "$out"
exit 1
