// The web page's module itself: its numbers are the header's, its
// downloads' names kromat-tree's, the WebAssembly needs nothing of the
// page but its output, options the library refuses are refused with its
// reason, conversions at once keep their outputs apart (one may feed
// another), a failing output function ends in an error, not a stuck
// context, a freed one takes no input, and a thousand
// conversions leave the memory as they found it.
//
//   node module.js PAGE SRCDIR
'use strict';
const fs = require('fs');
const path = require('path');
const {library, differ} = require('./common');

const [page, src] = process.argv.slice(2);
let faults = 0;
function fault(what) {
  console.log(what);
  faults++;
}

// include/kromat.h's enumerators: name to value.
function headernumbers() {
  const h = fs.readFileSync(path.join(src, 'include/kromat.h'), 'utf8');
  const out = {};
  for (const body of h.matchAll(/enum[^{]*\{([^}]*)\}/g)) {
    let next = 0;
    for (const item of body[1].replace(/\/\*[\s\S]*?\*\//g, '').split(',')) {
      const m = /^\s*(KROMAT_\w+)\s*(?:=\s*(\d+))?\s*$/.exec(item);
      if (!m) continue;
      const v = m[2] !== undefined ? +m[2] : next;
      out[m[1]] = v;
      next = v + 1;
    }
  }
  return out;
}

(async () => {
  const {Kromat, kromat} = await library(page);

  // the numbers
  const h = headernumbers(), mine = {};
  Kromat.dialects.forEach((d, i) => { mine[`KROMAT_${d.toUpperCase()}`] = i; });
  for (const [n, v] of Object.entries(Kromat.input)) mine[`KROMAT_IN_${n.toUpperCase()}`] = v;
  for (const [n, v] of Object.entries(Kromat.flags)) mine[`KROMAT_${n.toUpperCase()}`] = v;
  mine.KROMAT_EREAD = Kromat.EREAD;
  mine.KROMAT_EWRITE = Kromat.EWRITE;
  for (const n of new Set([...Object.keys(h), ...Object.keys(mine)]))
    if (h[n] !== mine[n]) fault(`${n}: the header has ${h[n]}, kromat.js ${mine[n]}`);

  // the downloads' suffixes, by the last dialect switch of their options
  const tree = fs.readFileSync(path.join(src, 'src/tree/kromat-tree.cpp'), 'utf8');
  const suffix = {};
  for (const m of tree.matchAll(/\{"(-[A-Z])", "(\.[a-z]+)"\}/g)) suffix[m[1]] = m[2];
  const plain = /plainsuffix\[\] = "(\.[a-z]+)"/.exec(tree)[1];
  for (const o of Kromat.outputs) {
    const last = o.args.filter((a) => suffix[a]).pop();
    const want = last ? suffix[last] : plain;
    if (o.suffix !== want) fault(`${o.label}: suffix ${o.suffix}, kromat-tree gives ${want}`);
  }
  const dialects = new Set(Kromat.outputs.map((o) => o.dialect));
  for (const d of Kromat.dialects)
    if (!dialects.has(d)) fault(`no download in the dialect ${d}`);

  // the module's imports: its output and the notice of memory grown
  const mod = new WebAssembly.Module(fs.readFileSync(path.join(page, 'kromat.wasm')));
  const imports = WebAssembly.Module.imports(mod).map((i) => `${i.module}.${i.name}`).sort();
  if (imports.join() !== 'env.emscripten_notify_memory_growth,kromat.out')
    fault(`the WebAssembly imports ${imports.join(', ')}`);

  // refusals, with the library's reasons
  const refused = [
    [{rows: 10000}, 'the rows must be 1 to 9999, or 0'],
    [{cols: 1025}, 'the columns must be 1 to 1024, or 0'],
    [{attrib: 256}, 'the attribute must be 0 to 255'],
    [{flags: ['newline', 'keepcolumn']}, 'a line feed cannot both return and keep the column'],
    [{dialect: 'avatar', flags: ['mono']}, 'only text, ANSI and HTML output can be without colour'],
    [{dialect: 'ascii'}, 'no such dialect ascii'],
    [{flags: ['bold']}, 'no such flag bold'],
  ];
  for (const [o, why] of refused) {
    try {
      kromat.convert('x', o);
      fault(`${JSON.stringify(o)} was taken`);
    } catch (e) {
      if (e.message !== `kromat: ${why}`) fault(`${JSON.stringify(o)}: ${e.message}`);
    }
  }

  // two conversions fed in turns give what each gives alone
  const a = new TextEncoder().encode('\x1b[1;33mYellow\r\n'.repeat(3000));
  const b = new TextEncoder().encode('|14Renegade |07text\r\n'.repeat(3000));
  const oa = {dialect: 'avatar'}, ob = {dialect: 'html', input: ['renegade'], name: 'b.rg'};
  const wanta = kromat.convert(a, oa), wantb = kromat.convert(b, ob);
  const ca = kromat.converter(oa), cb = kromat.converter(ob);
  for (let at = 0; at < Math.max(a.length, b.length); at += 1000) {
    ca.feed(a.subarray(at, at + 1000));
    cb.feed(b.subarray(at, at + 1000));
  }
  const gota = ca.finish(), gotb = cb.finish();
  ca.free();
  cb.free();
  if (differ(wanta, gota) >= 0 || differ(wantb, gotb) >= 0)
    fault('two conversions at once mix their outputs');

  // one conversion's output fed, as it comes, to a second (kromat -A |
  // kromat -V): the second gives what it gives for the whole first output
  const second = kromat.converter({dialect: 'avatar'});
  const first = kromat.converter({dialect: 'ansi'}, (chunk) => second.feed(chunk));
  first.feed(b);
  first.finish();
  first.free();
  const piped = second.finish();
  second.free();
  if (differ(kromat.convert(kromat.convert(b, {dialect: 'ansi'}), {dialect: 'avatar'}), piped) >= 0)
    fault('a conversion fed from the output of another gives other bytes');
  try {
    second.feed(b);
    fault('a freed conversion takes input');
  } catch (e) {
    if (e.message !== 'kromat: the conversion was freed') fault(`feeding a freed conversion: ${e.message}`);
  }

  // an output function that throws: the error comes out of finish
  const c = kromat.converter({dialect: 'ansi'}, () => { throw new Error('full'); });
  c.feed(a);
  try {
    c.finish();
    fault('an output function that throws goes unseen');
  } catch (e) {
    if (e.message !== 'full') fault(`a throwing output function: ${e.message}`);
  }
  c.free();

  // conversions in a row leave no memory behind
  const mem = kromat.lib.memory;
  kromat.convert(a, {dialect: 'html', name: 'x', overlay: 'over\nlay\n'});
  const before = mem.buffer.byteLength, heap = kromat.lib.malloc(1 << 20);
  kromat.lib.free(heap);
  for (let i = 0; i < 1000; i++)
    kromat.convert(a.subarray(0, 2000), {dialect: 'html', name: 'x', overlay: 'over\nlay\n'});
  const again = kromat.lib.malloc(1 << 20);
  kromat.lib.free(again);
  if (mem.buffer.byteLength !== before || again !== heap)
    fault(`after 1000 conversions the memory is ${mem.buffer.byteLength} bytes, ` +
      `${before} before; a block of 1 MiB at ${again}, ${heap} before`);

  console.log(faults ? `${faults} faults` : 'the module is as its header and kromat-tree say');
  process.exit(faults ? 1 : 0);
})().catch((e) => {
  console.log(`module.js: ${e.stack || e}`);
  process.exit(1);
});
