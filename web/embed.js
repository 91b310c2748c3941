// embed.js: kromat.wasm as kromat-wasm.js, a script that leaves its bytes
// (base64) where kromat.js finds them.  A page opened from file:// may load
// scripts but fetch nothing, not even a file beside it.
//
//   node embed.js kromat.wasm kromat-wasm.js
'use strict';
const fs = require('fs');
const [from, to] = process.argv.slice(2);
const b64 = fs.readFileSync(from).toString('base64');
fs.writeFileSync(to, `// kromat.wasm, made by web/embed.js: see kromat.js\n` +
  `var KROMAT_WASM = '${b64}';\n`);
