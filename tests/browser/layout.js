// Reads KROMAT's HTML pages back from a real browser's layout.
//
//   node layout.js CHROMIUM GLYPHS[,GLYPHS...] [-wCOLS] PAGE GRID [[-wCOLS] PAGE GRID ...]
//
// Headless Chromium loads each page; for every character of its screens
// the test takes the box the browser laid it out in, and from the box its
// row and column: each box must start at column x cell width and row x
// cell height of its screen and be one cell wide and high (no gap between
// rows of block characters, no glyph of another width that would wrap or
// shift a line).  With the character go its computed colour and
// background, as IBM colour numbers.  GRID gets the rows as vtscreen
// prints them: the 80 characters (or -w's number, for the page of a screen
// that wide), the foreground digits ('.' for a blank), the background
// digits (8-f for a blinking character), tab-separated; a line "=== clear"
// between screens.
//
// First, on a page of its own in the pages' style, every glyph of each
// GLYPHS file (the glyphs of a character set, UTF-8) must be drawn in
// one font, DejaVu Sans Mono, each one cell wide, and the full block must
// fill its cell's height.  Each page's cell size is printed with it, in
// pixels.  Anything wrong is printed; the status is then 1.
//
// Required as a module it gives readpage and grid, for tests/web/page.js.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, glyphfiles, ...rest] = process.argv.slice(2);
const pairs = [], widths = [];
for (let k = 0, w = 80; k < rest.length; k++) {
  const m = /^-w(\d+)$/.exec(rest[k]);
  if (m) {
    w = +m[1];
    continue;
  }
  pairs.push(rest[k], rest[++k]);
  widths.push(w);
  w = 80;
}
const palette = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000',
  '#aa00aa', '#aa5500', '#aaaaaa', '#555555', '#5555ff', '#55ff55',
  '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
let faults = 0;

function fault(what) {
  console.log(what);
  faults++;
}

// Runs in the page: every character's cell and colours, screen by screen,
// on a screen of cols columns.
function readpage(cols = 80) {
  const rgb = (s) => {
    const m = /^rgba?\((\d+), (\d+), (\d+)(, ([\d.]+))?\)$/.exec(s);
    if (!m || (m[5] !== undefined && +m[5] === 0)) return null;
    return '#' + [m[1], m[2], m[3]].map((v) => (+v).toString(16)
      .padStart(2, '0')).join('');
  };
  const probe = document.createElement('pre');
  probe.textContent = '\u2588'.repeat(80);
  document.body.appendChild(probe);
  const pr = document.createRange();
  pr.selectNodeContents(probe.firstChild);
  const box = pr.getBoundingClientRect();
  const cw = box.width / 80, ch = box.height;
  probe.remove();
  const screens = [], bad = [];
  for (const pre of document.querySelectorAll('pre')) {
    const base = pre.getBoundingClientRect();
    // what shows behind a cell of no background of its own: the body's
    const prebg = rgb(getComputedStyle(pre).backgroundColor) ||
      rgb(getComputedStyle(document.body).backgroundColor);
    const cells = [];
    let rows = 0;
    const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let t; (t = walk.nextNode());) {
      const el = t.parentElement, st = getComputedStyle(el);
      const fg = rgb(st.color), bg = rgb(st.backgroundColor) || prebg;
      // the class z on the foreground element around the cell
      const blink = el !== pre && el.closest('.z') !== null;
      const s = t.data;
      for (let i = 0; i < s.length; i++) {
        if (s[i] === '\n') {
          rows++;
          continue;
        }
        const r = document.createRange();
        r.setStart(t, i);
        r.setEnd(t, i + 1);
        const q = r.getBoundingClientRect();
        const col = Math.round((q.left - base.left) / cw);
        const row = Math.round((q.top - base.top) / ch);
        const where = `screen ${screens.length} row ${row} col ${col}`;
        if (Math.abs(q.left - base.left - col * cw) > 0.3 ||
            Math.abs(q.top - base.top - row * ch) > 0.3)
          bad.push(`${where}: box at ${q.left - base.left},${q.top - base.top}, off the grid of ${cw} x ${ch}`);
        if (Math.abs(q.width - cw) > 0.1 || Math.abs(q.height - ch) > 0.01)
          bad.push(`${where}: box ${q.width} x ${q.height}, cell ${cw} x ${ch}`);
        if (col < 0 || col >= cols || row !== rows)
          bad.push(`${where}: out of its row ${rows} or past column ${cols - 1}`);
        (cells[row] = cells[row] || [])[col] = {c: s[i], fg, bg, blink};
      }
    }
    screens.push({rows, cells});
  }
  return {screens, bad, cw, ch};
}

function grid(screens, cols = 80) {
  const digit = (hex) => {
    const k = palette.indexOf(hex);
    return k < 0 ? '?' : k.toString(16);
  };
  const lines = [];
  for (const s of screens) {
    if (s !== screens[0]) lines.push('=== clear');
    for (let r = 0; r < s.rows; r++) {
      let c = '', f = '', b = '';
      for (let x = 0; x < cols; x++) {
        const cell = (s.cells[r] || [])[x] ||
          {c: ' ', fg: null, bg: palette[0], blink: false};
        const blank = cell.c === ' ' || cell.c === '\u00a0' || cell.c === '\u2007';
        c += cell.c;
        f += blank ? '.' : digit(cell.fg);
        let bg = palette.indexOf(cell.bg);
        if (cell.blink && !blank) bg += 8;
        b += bg < 0 ? '?' : bg.toString(16);
      }
      lines.push(`${c}\t${f}\t${b}`);
    }
  }
  return lines.join('\n') + (lines.length ? '\n' : '');
}

async function fonts(browser, style, glyphs) {
  const page = await browser.newPage();
  await page.setContent(`<!DOCTYPE html><meta charset="utf-8"><style>${style}</style><body><pre id=g></pre>`);
  // Each glyph 80 times on a line of its own: its advance is the line's
  // width over 80, free of the rounding of a single box.  The page may be
  // scaled (the cells of a record's geometry): the block's height, which
  // the canvas measures in the font's own pixels, is scaled as the line.
  await page.$eval('#g', (el, g) => {
    el.textContent = [...g].map((c) => c.repeat(80)).join('\n');
  }, glyphs);
  const m = await page.$eval('#g', (el) => {
    const t = el.firstChild, out = [];
    for (let i = 0; i < t.data.length; i += 81) {
      const r = document.createRange();
      r.setStart(t, i);
      r.setEnd(t, i + 80);
      const q = r.getBoundingClientRect();
      out.push([t.data.codePointAt(i), q.width / 80, q.height]);
    }
    const c = document.createElement('canvas').getContext('2d');
    c.font = getComputedStyle(el).font;
    const b = c.measureText('\u2588');
    const line = document.createRange();
    line.setStart(t, 0);
    line.setEnd(t, 1);
    const scale = line.getBoundingClientRect().height /
      parseFloat(getComputedStyle(el).lineHeight);
    return {out, block: (b.actualBoundingBoxAscent + b.actualBoundingBoxDescent) * scale};
  });
  // Which fonts drew the glyphs is known only once they are laid out and
  // the fonts loaded; asked sooner, the browser may name none.
  await page.evaluate(() => document.fonts.ready);
  const client = await page.target().createCDPSession();
  await client.send('DOM.enable');
  await client.send('CSS.enable');
  const {root} = await client.send('DOM.getDocument');
  const {nodeId} = await client.send('DOM.querySelector',
    {nodeId: root.nodeId, selector: '#g'});
  const {fonts: used} = await client.send('CSS.getPlatformFontsForNode', {nodeId});
  const names = used.map((f) => `${f.familyName} (${f.glyphCount} glyphs)`);
  if (used.length !== 1 || used[0].familyName !== 'DejaVu Sans Mono')
    fault(`the glyphs are drawn in ${names.join(', ')}, not DejaVu Sans Mono alone`);
  if (m.out.length !== [...glyphs].length)
    fault(`${m.out.length} glyphs measured, not ${[...glyphs].length}`);
  const w = m.out[65][1], h = m.out[65][2];
  for (const [u, width, height] of m.out)
    if (Math.abs(width - w) > 0.001 || Math.abs(height - h) > 0.01)
      fault(`U+${u.toString(16).padStart(4, '0')} advances ${width} and is ${height} high, not ${w} and ${h} as A`);
  if (m.block < h)
    fault(`the full block is ${m.block} pixels high, its cell ${h}: rows of blocks would show gaps`);
  await page.close();
  return {w, h, names};
}

module.exports = {readpage, grid};

if (require.main === module) (async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kromat-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${dir}`];
  // Chromium will not start as root with its sandbox on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args,
    headless: true});
  try {
    const first = fs.readFileSync(pairs[0], 'utf8');
    const style = /<style>([\s\S]*?)<\/style>/.exec(first)[1];
    for (const glyphfile of glyphfiles.split(',')) {
      const f = await fonts(browser, style, fs.readFileSync(glyphfile, 'utf8'));
      console.log(`${path.basename(glyphfile)}: in ${f.names.join(', ')}, each advancing ${f.w}, ${f.h} high`);
    }
    const page = await browser.newPage();
    for (let k = 0; k < pairs.length; k += 2) {
      const url = 'file://' + path.resolve(pairs[k]);
      // Colours are read with blink at rest; the animation is checked apart.
      await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
      await page.goto(url, {waitUntil: 'load'});
      const cols = widths[k / 2];
      const got = await page.evaluate(readpage, cols);
      for (const b of got.bad.slice(0, 5)) fault(`${pairs[k]}: ${b}`);
      if (got.bad.length > 5) fault(`${pairs[k]}: ${got.bad.length - 5} more boxes off`);
      fs.writeFileSync(pairs[k + 1], grid(got.screens, cols));
      await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'no-preference'}]);
      await page.goto(url, {waitUntil: 'load'});
      const anim = await page.evaluate(() => {
        const b = document.querySelector('.z');
        return b ? getComputedStyle(b).animationName : null;
      });
      if (anim !== null && anim !== 'z')
        fault(`${pairs[k]}: a blinking run has the animation ${anim}, not z`);
      const cells = got.screens.reduce((n, s) => n + s.cells.reduce((m, r) => m + (r ? r.filter(Boolean).length : 0), 0), 0);
      console.log(`${path.basename(pairs[k])}: ${got.screens.length} screen(s), ${cells} cells laid out, cell ${got.cw} x ${got.ch}`);
    }
  } finally {
    await browser.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
  process.exit(faults ? 1 : 0);
})().catch((e) => {
  console.log(`layout.js: ${e.stack || e}`);
  process.exit(1);
});
