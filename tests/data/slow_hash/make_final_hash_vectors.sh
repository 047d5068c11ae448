#!/usr/bin/env bash
# Regenerates final_hashes.txt from independent implementations:
#   npm blake-hash@2.0.0 (BLAKE-256), groestl-hash-js@1.0.0 (Groestl-512),
#   @dashevo/x11-hash-js@1.0.2 (JH-512, Skein-512-512), Debian python3-botan (Skein-512-256).
# Usage: TAVREL_NODE_MODULES=<dir with those packages> ./make_final_hash_vectors.sh > final_hashes.txt
# Line format: <algorithm> <message hex or "-" for empty> <digest hex>
set -euo pipefail
NODE_PATH="$TAVREL_NODE_MODULES" node - <<'JS'
const blake = require('blake-hash');
const groestl = require('groestl-hash-js');
const x11 = require('@dashevo/x11-hash-js');
const lens = [0, 1, 3, 32, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 128, 200];
const msgs = lens.map(n => Buffer.from(Array.from({length: n}, (_, i) => (i * 131 + n * 7 + 1) & 0xff)));
msgs.push(Buffer.from('The great experiment continues.'));
const hex = b => b.length ? b.toString('hex') : '-';
for (const m of msgs) {
  console.log('blake256', hex(m), blake('blake256').update(m).digest('hex'));
  console.log('groestl512', hex(m), Buffer.from(groestl.groestl512(Array.from(m), 1, 1)).toString('hex'));
  console.log('jh512', hex(m), Buffer.from(x11.jh(Array.from(m), 1, 1)).toString('hex'));
  console.log('skein512_512', hex(m), Buffer.from(x11.skein(Array.from(m), 1, 1)).toString('hex'));
}
JS
/usr/bin/python3 - <<'PY'
import botan2
lens = [0, 1, 3, 32, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 128, 200]
msgs = [bytes(((i * 131 + n * 7 + 1) & 0xff) for i in range(n)) for n in lens]
msgs.append(b'The great experiment continues.')
for m in msgs:
    h = botan2.HashFunction('Skein-512(256)'); h.update(m)
    print('skein512_256', m.hex() or '-', h.final().hex())
PY
