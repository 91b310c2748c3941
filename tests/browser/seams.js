// Solid blocks of colour in KROMAT's pages, as headless Chromium paints
// them: no seam between cells or rows.
//
//   node seams.js CHROMIUM SCALE PAGE REGION [REGION ...] [-- PAGE REGION ...]
//
// Each REGION is COL0,ROW0,COL1,ROW1,#rrggbb: the cells from COL0 to COL1
// and ROW0 to ROW1 (inclusive, counted from 0) of the page's first screen,
// which show that one colour, as blocks (U+2588) or as blanks on that
// background.  The page is shot at SCALE device pixels a CSS pixel, and
// every device pixel of the region but its outer one must be the colour,
// give or take 2 of 255 in each channel (the rounding of coverage where
// two glyphs overlap, which no eye sees).  A seam, the background showing
// through between two cells, is far more.  Prints each page's count of
// seam pixels; the status is 1 if any has one.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, scale, ...rest] = process.argv.slice(2);
const pages = [];
for (const a of rest) {
  if (a === '--') continue;
  if (/^\d+,\d+,\d+,\d+,#[0-9a-f]{6}$/.test(a)) {
    const [c0, r0, c1, r1, hex] = a.split(',');
    pages[pages.length - 1].regions.push({c0: +c0, r0: +r0, c1: +c1, r1: +r1,
      rgb: [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16))});
  } else {
    pages.push({file: a, regions: []});
  }
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kromat-seams-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${dir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args,
    headless: true});
  let faults = 0;
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 700, deviceScaleFactor: +scale});
    for (const p of pages) {
      await page.goto('file://' + path.resolve(p.file), {waitUntil: 'load'});
      await page.evaluate(() => document.fonts.ready);
      // the cell, from a row of 80 blocks in the page's style
      const cell = await page.evaluate(() => {
        const probe = document.createElement('pre');
        probe.textContent = '\u2588'.repeat(80);
        document.body.appendChild(probe);
        const r = document.createRange();
        r.selectNodeContents(probe.firstChild);
        const q = r.getBoundingClientRect();
        probe.remove();
        const base = document.querySelector('pre').getBoundingClientRect();
        return {w: q.width / 80, h: q.height, x: base.left, y: base.top};
      });
      let seams = 0;
      for (const g of p.regions) {
        const clip = {x: cell.x + g.c0 * cell.w, y: cell.y + g.r0 * cell.h,
          width: (g.c1 - g.c0 + 1) * cell.w, height: (g.r1 - g.r0 + 1) * cell.h};
        const shot = await page.screenshot({clip, encoding: 'base64'});
        const px = await page.evaluate(async (png) => {
          const img = new Image();
          img.src = 'data:image/png;base64,' + png;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.width;
          c.height = img.height;
          const x = c.getContext('2d');
          x.drawImage(img, 0, 0);
          return {w: img.width, h: img.height,
            d: Array.from(x.getImageData(0, 0, img.width, img.height).data)};
        }, shot);
        for (let y = 1; y < px.h - 1; y++)
          for (let x = 1; x < px.w - 1; x++) {
            const i = 4 * (y * px.w + x);
            if ([0, 1, 2].some((k) => Math.abs(px.d[i + k] - g.rgb[k]) > 2))
              seams++;
          }
      }
      console.log(`${path.basename(p.file)}: cell ${cell.w} x ${cell.h}, ` +
        `${seams} seam pixels at scale ${scale}`);
      if (seams) faults++;
    }
  } finally {
    await browser.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
  process.exit(faults ? 1 : 0);
})().catch((e) => {
  console.log(`seams.js: ${e.stack || e}`);
  process.exit(1);
});
