#!/usr/bin/env bash
# Regenerates chacha8_long.txt: long ChaCha8 keystreams (64-bit nonce) from a chosen first
# block, for lengths across many blocks and for the counter's high word.
#   npm @noble/ciphers@2.4.0 chacha8 with the 96-bit nonce = 4 bytes of the counter's high
#   word (little-endian), then the IV, and its 32-bit counter as the low word; noble cannot
#   reach low word 0xffffffff, so the table stops short of it.
# Usage: TAVREL_NODE_MODULES=<dir> ./make_chacha8_long_vectors.sh > chacha8_long.txt
# Line format: <key hex> <iv hex> <first block> <keystream hex>
set -euo pipefail
cases="3ab1e9f35b1de29c0e6f4a71c8d3925b60fc1e85a47d2e3b9c015f6a7e8d4b21:9d2c5e7a10b4f386:0:1600
0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0:a5a5a5a55a5a5a5a:4294967296:700
c46ec1b18ce8a878725a37e780dfb735a46ec1b18ce8a878725a37e780dfb735:1ada31d5cf688221:4294967283:768"
while IFS=: read -r key iv first len; do
  NODE_PATH="$TAVREL_NODE_MODULES" node --input-type=module -e "
    const { chacha8 } = await import('$TAVREL_NODE_MODULES/@noble/ciphers/chacha.js');
    const first = BigInt('$first');
    const high = Buffer.alloc(4);
    high.writeUInt32LE(Number(first >> 32n));
    const nonce = Buffer.concat([high, Buffer.from('$iv', 'hex')]);
    const ks = chacha8(Buffer.from('$key', 'hex'), nonce, new Uint8Array($len), undefined, Number(first & 0xffffffffn));
    console.log('$key $iv $first ' + Buffer.from(ks).toString('hex'));"
done <<< "$cases"
