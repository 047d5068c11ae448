#!/usr/bin/env bash
# Regenerates chacha.txt: keystreams of the 64-bit-nonce ChaCha (counter from 0).
#   chacha8: npm @noble/ciphers@2.4.0 chacha8 (96-bit nonce = 4 zero bytes, then the IV,
#            identical to the 64-bit-nonce layout below 2^32 blocks)
#   chacha20: openssl enc -chacha20 with the 16-byte IV = 8-byte zero counter, then the IV
# Usage: TAVREL_NODE_MODULES=<dir> ./make_chacha_vectors.sh > chacha.txt
# Line format: <cipher> <key hex> <iv hex> <keystream hex>
set -euo pipefail
cases="0000000000000000000000000000000000000000000000000000000000000000:0000000000000000:300
000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f:0001020304050607:200
c46ec1b18ce8a878725a37e780dfb735a46ec1b18ce8a878725a37e780dfb735:1ada31d5cf688221:129"
while IFS=: read -r key iv len; do
  NODE_PATH="$TAVREL_NODE_MODULES" node --input-type=module -e "
    const { chacha8 } = await import('$TAVREL_NODE_MODULES/@noble/ciphers/chacha.js');
    const key = Buffer.from('$key', 'hex'), iv = Buffer.from('$iv', 'hex');
    const nonce = Buffer.concat([Buffer.alloc(4), iv]);
    const ks = chacha8(key, nonce, new Uint8Array($len));
    console.log('chacha8 $key $iv ' + Buffer.from(ks).toString('hex'));"
  ks=$(head -c "$len" /dev/zero | openssl enc -chacha20 -K "$key" -iv "0000000000000000$iv" | od -An -v -tx1 | tr -d ' \n')
  echo "chacha20 $key $iv $ks"
done <<< "$cases"
