// Independent USB HID framing for the transport tests: frames commands of the given
// sizes for channel 0x0101 and packet size 64, and reduces reply reports.
// Output, one line each: "blocks <n> <hex of every report>", "reduced <n> <hex>".
'use strict';
const path = require('path');
const modules = process.env.TAVREL_NODE_MODULES;
const framing = require(path.join(modules, '@ledgerhq/devices/lib/hid-framing')).default;

const sizes = process.argv.slice(2).map(Number);
const f = framing(0x0101, 64);
for (const n of sizes) {
  const apdu = Buffer.alloc(n);
  for (let i = 0; i < n; i++) apdu[i] = (i * 7 + 1) & 0xff;
  const blocks = f.makeBlocks(apdu).map((b) => Buffer.from(b));
  console.log('blocks ' + n + ' ' + Buffer.concat(blocks).toString('hex'));
  let acc = null;
  for (const b of blocks) acc = f.reduceResponse(acc, b);
  console.log('reduced ' + n + ' ' + f.getReducedResult(acc).toString('hex'));
}
