#!/usr/bin/env bash
# Regenerates multiexp.txt with npm @noble/curves@2.4.0 (ed25519 points) and
# @noble/hashes@2.4.0 (keccak_256); inputs are a Keccak chain from a fixed seed.
# Usage: TAVREL_NODE_MODULES=<dir> ./make_multiexp_vectors.sh > multiexp.txt
# Line formats:
#   case <n> <sum hex>               the sum of the n term lines that follow
#   term <scalar hex> <point hex>    scalar below l (some zero), subgroup point
set -euo pipefail
NODE_PATH="$TAVREL_NODE_MODULES" node --input-type=module -e "
const { ed25519 } = await import('$TAVREL_NODE_MODULES/@noble/curves/ed25519.js');
const { keccak_256 } = await import('$TAVREL_NODE_MODULES/@noble/hashes/sha3.js');
const P = ed25519.Point;
const l = 2n ** 252n + 27742317777372353535851937790883648493n;
const hex = (b) => Buffer.from(b).toString('hex');
const le = (b) => BigInt('0x' + (hex(Uint8Array.from(b).reverse()) || '0'));
const toLe = (v) => { const o = new Uint8Array(32); for (let i = 0; i < 32; i++) { o[i] = Number(v & 255n); v >>= 8n; } return o; };
let seed = keccak_256(Buffer.from('multiexp vectors'));
const next = () => (seed = keccak_256(seed));
for (const n of [1, 2, 3, 17, 64, 100]) {
  const terms = [];
  let sum = P.ZERO;
  for (let i = 0; i < n; i++) {
    const s = i % 7 === 3 ? 0n : le(next()) % l;
    const pt = P.BASE.multiply(le(next()) % (l - 1n) + 1n);
    terms.push([s, pt]);
    if (s !== 0n) sum = sum.add(pt.multiply(s));
  }
  console.log('case ' + n + ' ' + sum.toHex());
  for (const [s, pt] of terms) console.log('term ' + hex(toLe(s)) + ' ' + pt.toHex());
}
"
