#!/usr/bin/env bash
# Regenerates commitments.txt with npm @noble/curves@2.4.0 (ed25519 points) and
# @noble/hashes@2.4.0 (keccak_256); the inputs are a Keccak chain from a fixed seed.
# Usage: TAVREL_NODE_MODULES=<dir> ./make_commitment_vectors.sh > commitments.txt
# Line formats:
#   H <H hex>                                  8·decode(Keccak(G))
#   genC <mask hex> <amount> <C hex>           mask·G + amount·H
#   mask <amount key hex> <mask hex>           Keccak("commitment_mask" ‖ key) mod l
#   compact|full <key hex> <mask hex> <amount hex> <encoded mask hex> <encoded amount hex>
set -euo pipefail
NODE_PATH="$TAVREL_NODE_MODULES" node --input-type=module -e "
const { ed25519 } = await import('$TAVREL_NODE_MODULES/@noble/curves/ed25519.js');
const { keccak_256 } = await import('$TAVREL_NODE_MODULES/@noble/hashes/sha3.js');
const P = ed25519.Point;
const l = 2n ** 252n + 27742317777372353535851937790883648493n;
const hex = (b) => Buffer.from(b).toString('hex');
const le = (b) => BigInt('0x' + hex(Uint8Array.from(b).reverse() ) || '0');
const toLe = (v) => { const o = new Uint8Array(32); for (let i = 0; i < 32; i++) { o[i] = Number(v & 255n); v >>= 8n; } return o; };
const cat = (...xs) => Buffer.concat(xs.map((x) => Buffer.from(x)));
const hs = (b) => toLe(le(keccak_256(b)) % l);
const mul = (pt, k) => (k % l === 0n ? P.ZERO : pt.multiply(k % l));
const H = P.fromBytes(keccak_256(P.BASE.toBytes())).multiply(8n);
console.log('H ' + H.toHex());
let seed = keccak_256(Buffer.from('commitment vectors'));
const next = () => (seed = keccak_256(seed));
const amounts = [0n, 1n, 2n, 11n, 255n, 256n, 1000000000000n, 2n ** 63n, 2n ** 64n - 2n, 2n ** 64n - 1n];
for (let i = 0; i < 6; i++) amounts.push(le(next().slice(0, 8)));
for (const a of amounts) {
  const masks = [1n, le(hs(next())), le(hs(next()))];
  if (a === 0n || a === 1n) masks.push(0n);
  for (const m of masks) {
    const C = mul(P.BASE, m).add(mul(H, a));
    console.log('genC ' + hex(toLe(m)) + ' ' + a.toString() + ' ' + C.toHex());
  }
}
for (let i = 0; i < 8; i++) {
  const k = i === 0 ? new Uint8Array(32) : next();
  console.log('mask ' + hex(k) + ' ' + hex(hs(cat(Buffer.from('commitment_mask'), k))));
}
for (let i = 0; i < 8; i++) {
  const k = hs(next());
  const mask = hs(next());
  const amount = i < 4 ? toLe(le(next().slice(0, 8))) : Uint8Array.from(next()); // later rows: bytes 8 to 31 set
  const stream = keccak_256(cat(Buffer.from('amount'), k));
  const encAmount = Uint8Array.from(amount);
  for (let j = 0; j < 8; j++) encAmount[j] ^= stream[j];
  console.log('compact ' + [k, mask, amount, new Uint8Array(32), encAmount].map(hex).join(' '));
  const s1 = hs(k), s2 = hs(s1);
  const am = toLe(le(amount) % l);
  const fm = toLe((le(mask) + le(s1)) % l), fa = toLe((le(am) + le(s2)) % l);
  console.log('full ' + [k, mask, am, fm, fa].map(hex).join(' '));
}
"
