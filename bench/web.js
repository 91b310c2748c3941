// The web page's WebAssembly in headless Chromium beside the program, on
// one input: for each dialect the program reading it on standard input and
// writing to /dev/null, and the module converting it in the page, its
// output handed over a block at a time and dropped, as a page that keeps
// nothing would; the page's own road (pieces of 256 KiB, a pause after
// each) for HTML.  The two take turns, one run each a round, after a round
// that only warms; each figure is the median of its runs.  bench/web runs
// it on one processor.
//
//   node web.js CHROMIUM PAGE KROMAT INPUT RUNS
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const puppeteer = require(path.join(__dirname, '../tests/browser/node_modules/puppeteer-core'));

const [chromium, page, bin, input, runs] = process.argv.slice(2);
const dialects = [['', 'text', []], ['-A', 'ansi', []], ['-V', 'avatar', []],
  ['-B', 'pcboard', []], ['-H', 'html', []]];

const median = (t) => [...t].sort((a, b) => a - b)[t.length >> 1];

(async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kromat-bench-web-'));
  for (const f of ['kromat.js', 'kromat-wasm.js'])
    fs.copyFileSync(path.join(page, f), path.join(tmp, f));
  fs.writeFileSync(path.join(tmp, 'bench.html'), `<!DOCTYPE html><meta charset=utf-8>
<input type=file id=f><script src=kromat-wasm.js></script><script src=kromat.js></script>
<script>
let kromat, input;
Kromat.load().then((k) => { kromat = k; document.body.dataset.ready = 1; });
async function take() {
  input = new Uint8Array(await document.getElementById('f').files[0].arrayBuffer());
  return input.length;
}
const pause = () => new Promise((done) => {
  const c = new MessageChannel();
  c.port1.onmessage = () => done();
  c.port2.postMessage(0);
});
// one conversion: its milliseconds and the bytes it made
async function once(dialect, flags, pieces) {
  let made = 0;
  const t0 = performance.now();
  const c = kromat.converter({dialect, flags}, (b) => { made += b.length; });
  if (!pieces) c.feed(input);
  else for (let at = 0; at < input.length; at += pieces) {
    c.feed(input.subarray(at, at + pieces));
    await pause();
  }
  c.finish();
  c.free();
  return [performance.now() - t0, made];
}
</script>`);
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', `--user-data-dir=${path.join(tmp, 'profile')}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args, headless: true});
  try {
    const tab = await browser.newPage();
    await tab.goto('file://' + path.join(tmp, 'bench.html'), {waitUntil: 'load'});
    await tab.waitForSelector('body[data-ready]');
    await (await tab.$('#f')).uploadFile(input);
    const size = await tab.evaluate(() => take());
    const rows = [];
    for (const [opt, dialect, flags] of dialects) {
      rows.push({name: `kromat ${opt}`.trim(), native: true, opt, t: []});
      rows.push({name: `wasm ${opt}`.trim(), dialect, flags, t: []});
    }
    rows.push({name: 'wasm -H, the page\'s pieces', dialect: 'html', flags: [], pieces: 1 << 18, t: []});
    const sizes = {};
    for (let round = 0; round <= +runs; round++)
      for (const r of rows) {
        let ms, made;
        if (r.native) {
          const fd = fs.openSync(input, 'r'), t0 = process.hrtime.bigint();
          const p = spawnSync(bin, r.opt ? [r.opt] : [], {stdio: [fd, 'ignore', 'ignore']});
          ms = Number(process.hrtime.bigint() - t0) / 1e6;
          fs.closeSync(fd);
          if (p.status !== 0) throw new Error(`${r.name} ends with status ${p.status}`);
          made = null;
        } else {
          [ms, made] = await tab.evaluate((d, f, p) => once(d, f, p), r.dialect, r.flags, r.pieces || 0);
          sizes[r.name] = made;
        }
        if (round) r.t.push(ms);
      }
    console.log(`input: ${input}, ${size} bytes; ${runs} runs each, the median`);
    console.log('| command | ms | MB/s | × kromat |');
    console.log('|---|---:|---:|---:|');
    const base = {};
    for (const r of rows) {
      const ms = median(r.t), mbs = size / 1e6 / (ms / 1000);
      const key = r.native ? r.opt : (r.name.match(/-[A-Z]/) || [''])[0];
      if (r.native) base[key] = mbs;
      console.log(`| \`${r.name}\` | ${ms.toFixed(1)} | ${mbs.toFixed(1)} | ` +
        `${r.native ? '' : (mbs / base[key]).toFixed(2)} |`);
    }
  } finally {
    await browser.close();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
})().catch((e) => {
  console.log(`web.js: ${e.stack || e}`);
  process.exit(1);
});
