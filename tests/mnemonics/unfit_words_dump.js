// Prints the naughty-words lists named on the command line for the seed word-list test:
// "version<TAB>x.y.z" first, then one "code<TAB>entry" line per entry. A code the package
// has no list for ends the run with an error.
'use strict';
const path = require('path');
const dir = process.env.TAVREL_NODE_MODULES;
if (!dir) {
  process.stderr.write('TAVREL_NODE_MODULES is not set\n');
  process.exit(2);
}
const pkg = path.join(dir, 'naughty-words');
const lists = require(pkg);
let out = 'version\t' + require(path.join(pkg, 'package.json')).version + '\n';
for (const code of process.argv.slice(2)) {
  if (!Array.isArray(lists[code]) || lists[code].length === 0) {
    process.stderr.write('naughty-words has no list for ' + code + '\n');
    process.exit(2);
  }
  for (const entry of lists[code])
    out += code + '\t' + entry + '\n';
}
process.stdout.write(out);
