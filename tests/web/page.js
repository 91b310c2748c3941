// The web page in headless Chromium, opened from file:// as a user opens
// it.  Corpus files set on its file input, or dropped on it, must show
// cell for cell as the program's -H pages of them show
// (tests/browser/layout.js reads both), with the options of the page as
// the program's, and the SAUCE title and author shown; two downloads must
// hold the program's bytes under kromat-tree's names; a hostile file
// (markup in its text, its record and its name) must make no element of
// its own, damaged ones must show what the program shows without an
// error, and a file of megabytes must be converted in pieces, the page
// answering between them.
//
//   node page.js PAGE KROMAT CORPUS    (CHROMIUM: the browser)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const {skip, corpusfiles} = require('./common');

const [page, bin, corpus] = process.argv.slice(2);
const chromium = process.env.CHROMIUM;
const browserdir = path.join(__dirname, '../browser');
if (!fs.existsSync(path.join(page, 'kromat.wasm')))
  skip(`the web page was not built in ${page} (it needs emcc: Debian's emscripten)`);
if (!chromium || !fs.existsSync(chromium)) skip('chromium is not installed');
if (!fs.existsSync(path.join(browserdir, 'node_modules/puppeteer-core')))
  skip(`puppeteer-core is not installed (npm ci in ${browserdir})`);
corpusfiles(corpus);
const puppeteer = require(path.join(browserdir, 'node_modules/puppeteer-core'));
const {readpage, grid} = require(path.join(browserdir, 'layout.js'));

let faults = 0;
function fault(what) {
  console.log(what);
  faults++;
}

// Pieces with a SAUCE record (title, author, group, iCE, a height of more
// than 24 rows), without one, with a clear between screens, and in a board
// dialect.
const pieces = [
  ['ansilove/examples/burps/bs-ansilove.ans', []],
  ['blocktronics-artpacks/1010/om-david.ans', []],
  ['retrotxtgo/sample/ansi/retrotxt.ans', []],
  ['proboard/BBS/TXTFILES/LOGOFF.ANS', []],
  ['icy_tools/crates/icy_engine/tests/output/ansi/files/blademaster_issue136.ans', []],
];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kromat-page-'));
const downloads = path.join(tmp, 'downloads');
fs.mkdirSync(downloads);

function native(file, args) {
  const r = spawnSync(bin, [file, ...args], {maxBuffer: 1 << 30,
    stdio: ['ignore', 'pipe', 'ignore']});
  if (r.status !== 0) fault(`kromat ${args.join(' ')} ends with status ${r.status} on ${file}`);
  return r.stdout;
}

// The screen the page shows now, and the one the program's page shows.
async function screens(app, tab, file, args) {
  const frame = app.frames().find((f) => f !== app.mainFrame());
  const shown = await frame.evaluate(readpage);
  const want = path.join(tmp, 'want.html');
  fs.writeFileSync(want, native(file, ['-H', ...args]));
  await tab.goto('file://' + want, {waitUntil: 'load'});
  const drawn = await tab.evaluate(readpage);
  const head = await tab.evaluate(() => {
    const meta = (n) => {
      const m = document.querySelector(`meta[name=${n}]`);
      return m ? m.content : '';
    };
    return {title: document.title, author: meta('author'), group: meta('group')};
  });
  return {shown, drawn, head};
}

// The page's current file and options against the program's page.
async function compare(app, tab, file, args, what) {
  const {shown, drawn, head} = await screens(app, tab, file, args);
  for (const b of shown.bad.slice(0, 3)) fault(`${what}: ${b}`);
  const a = grid(shown.screens), b = grid(drawn.screens);
  if (a !== b) {
    const al = a.split('\n'), bl = b.split('\n');
    const i = al.findIndex((l, k) => l !== bl[k]);
    fault(`${what}: the screen differs from kromat -H ${args.join(' ')} at row ${i}:\n` +
      `  page    ${al[i]}\n  program ${bl[i]}`);
  } else if (shown.cw !== drawn.cw || shown.ch !== drawn.ch)
    fault(`${what}: cells of ${shown.cw} x ${shown.ch}, the program's page ${drawn.cw} x ${drawn.ch}`);
  else
    console.log(`same: ${what} (${a.split('\n').length - 1} rows)`);
  const about = await app.$eval('#about', (e) => e.textContent);
  const name = path.basename(file);
  for (const [label, text] of [['title', head.title], ['by', head.author], ['of', head.group]])
    if (text && !(label === 'title' && text === name) && !about.includes(`${label} ${text}`))
      fault(`${what}: the page does not show "${label} ${text}": ${about}`);
  return head;
}

// Set a file on the input (or options) and wait until its page is shown.
async function shows(app, act) {
  // a page in the background may be left waiting
  await app.bringToFront();
  const before = await app.evaluate(() => document.body.dataset.shown || '');
  await act();
  await app.waitForFunction((b) => (document.body.dataset.shown || '') !== b &&
    !document.querySelector('#progress'), {timeout: 120000}, before);
}

async function setoptions(app, {input = [], ice = false, edge = '', rows = '', cols = ''}) {
  await app.evaluate((input, ice, edge, rows, cols) => {
    for (const e of document.querySelectorAll('#input input')) e.checked = input.includes(e.value);
    document.getElementById('ice').checked = ice;
    document.getElementById('edge').value = edge;
    document.getElementById('rows').value = rows;
    document.getElementById('cols').value = cols;
    // one change for all of them: one conversion
    document.getElementById('rows').dispatchEvent(new Event('change'));
  }, input, ice, edge, rows, cols);
}

// A SAUCE record: the fields at their places, the rest blanks and zeros.
function sauce({title = '', author = '', group = '', flags = 0, size = 0}) {
  const r = Buffer.alloc(128, 0);
  r.write('SAUCE00', 0, 'latin1');
  r.write(title.padEnd(35), 7, 'latin1');
  r.write(author.padEnd(20), 42, 'latin1');
  r.write(group.padEnd(20), 62, 'latin1');
  r.write('20260102', 82, 'latin1');
  r.writeUInt32LE(size, 90);
  r[94] = 1;  // character
  r[95] = 1;  // ANSi
  r.writeUInt16LE(80, 96);
  r[105] = flags;
  return r;
}

(async () => {
  const profile = path.join(tmp, 'profile');
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args, headless: true});
  try {
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow',
      downloadPath: downloads, eventsEnabled: true});
    const done = new Set();
    cdp.on('Browser.downloadProgress', (e) => { if (e.state === 'completed') done.add(e.guid); });

    const app = await browser.newPage(), tab = await browser.newPage();
    const errors = [];
    app.on('pageerror', (e) => errors.push(e.message));
    app.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    app.on('request', (r) => {
      if (!r.url().startsWith('file://') && !r.url().startsWith('blob:') &&
          !r.url().startsWith('data:'))
        errors.push(`a request for ${r.url()}`);
    });
    // colours are read with blink at rest, in both pages and the frame
    for (const p of [app, tab])
      await p.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
    await app.goto('file://' + path.resolve(page, 'index.html'), {waitUntil: 'load'});
    await app.waitForSelector('body[data-ready=yes]', {timeout: 20000});
    const input = await app.$('#file');

    // corpus pieces, as the program's pages show them
    for (const [p] of pieces) {
      const file = path.join(corpus, p);
      await shows(app, () => input.uploadFile(file));
      await compare(app, tab, file, [], p);
    }

    // a file dropped on the screen is shown in its turn
    const dropped = path.join(corpus, pieces[0][0]);
    const box = await (await app.$('#screen')).boundingBox();
    const drag = await app.target().createCDPSession();
    await shows(app, async () => {
      for (const type of ['dragEnter', 'dragOver', 'drop'])
        await drag.send('Input.dispatchDragEvent', {type, x: box.x + box.width / 2,
          y: box.y + box.height / 2, data: {items: [], files: [dropped], dragOperationsMask: 1}});
    });
    await compare(app, tab, dropped, [], `${pieces[0][0]}, dropped`);

    // the options: decoders, iCE, the right edge, rows, columns
    const board = path.join(tmp, 'board.bbs');
    fs.writeFileSync(board, '|14yellow @X1Fwhite on blue@X07 \x16\x01\x0ccyan\x16\x01\x07\r\n' +
      '\x1b[5;41mblink or bright\x1b[0m' + 'x'.repeat(79) + 'y\r\n' + 'row\r\n'.repeat(40) +
      // a place on the screen, which the rows decide
      '\x1b[3;5Hthird row\x1b[24;70Hlast');
    await shows(app, () => input.uploadFile(board));
    await compare(app, tab, board, [], 'board codes, no decoder');
    const sets = [
      [{input: ['renegade', 'pcboard', 'avatar']}, ['-e', '-b', '-v']],
      [{input: ['pcboard'], ice: true, edge: 'deferwrap', rows: '30'}, ['-b', '-g', '-d', '-l30']],
      [{rows: '30', cols: '60'}, ['-l30', '-m60']],
      [{edge: 'sticky', rows: '5'}, ['-s', '-l5']],
    ];
    for (const [o, a] of sets) {
      await shows(app, () => setoptions(app, o));
      await compare(app, tab, board, a, `board codes, ${a.join(' ')}`);
    }

    // two downloads, with the options set now, under kromat-tree's names
    for (const [key, a] of [['ansi', ['-A']], ['pcboard', ['-B']]]) {
      const before = done.size;
      await app.click(`#save button[data-dialect=${key}]`);
      const suffix = key === 'ansi' ? '.ans' : '.pcb';
      const saved = path.join(downloads, `board.bbs${suffix}`);
      for (let i = 0; i < 200 && (done.size === before || !fs.existsSync(saved)); i++)
        await new Promise((r) => setTimeout(r, 50));
      if (!fs.existsSync(saved)) {
        fault(`no download board.bbs${suffix}: ${fs.readdirSync(downloads).join(', ')}`);
        continue;
      }
      const want = native(board, [...a, '-s', '-l5']);
      if (Buffer.compare(fs.readFileSync(saved), want) !== 0)
        fault(`the download board.bbs${suffix} is not kromat ${a.join(' ')}'s bytes`);
      else
        console.log(`same: the download board.bbs${suffix} (${want.length} bytes)`);
    }
    await shows(app, () => setoptions(app, {}));

    // hostile markup in the text, the record and the name
    const hostile = path.join(tmp, '<svg onload=parent.pwned=1>.ans');
    const body = Buffer.from('<script>parent.pwned=2</script><img src=x onerror="parent.pwned=3">' +
      '\x1b[31m<iframe src="javascript:parent.pwned=4"></iframe>&amp;&lt;<b>bold</b>\r\n', 'latin1');
    fs.writeFileSync(hostile, Buffer.concat([body, Buffer.from([0x1a]),
      sauce({title: '<img src=x onerror=parent.pwned=5>', author: '<script>x</script>',
        group: '"><b>', size: body.length})]));
    const elements = await app.evaluate(() => document.querySelectorAll('*').length -
      document.querySelectorAll('#about *').length);
    await shows(app, () => input.uploadFile(hostile));
    const head = await compare(app, tab, hostile, [], 'hostile markup');
    const frame = app.frames().find((f) => f !== app.mainFrame());
    // the page's own script for drops, and nothing else
    const dropscript = await app.evaluate(() => dropscript);
    const made = await frame.evaluate((ours) => [...document.querySelectorAll('*')]
      .filter((e) => e.outerHTML + '\n' !== ours &&
        (!/^(html|head|body|meta|title|style|pre|hr|[a-z]-|x[b-h]-)$/.test(e.localName) ||
        [...e.attributes].some((a) => !['charset', 'name', 'content', 'class'].includes(a.name))))
      .map((e) => e.outerHTML.slice(0, 60)), dropscript);
    for (const m of made) fault(`the hostile file made an element in the screen: ${m}`);
    const mine = await app.evaluate(() => ({
      pwned: window.pwned,
      elements: document.querySelectorAll('*').length - document.querySelectorAll('#about *').length,
      about: [...document.querySelectorAll('#about *')].map((e) => e.localName)
        .filter((n) => n !== 'span' && n !== 'b' && n !== 'progress'),
      text: document.getElementById('about').textContent,
    }));
    if (mine.pwned !== undefined) fault(`the hostile file ran: pwned = ${mine.pwned}`);
    if (mine.elements !== elements || mine.about.length)
      fault(`the hostile file made elements in the page: ${mine.about.join(', ')} ` +
        `(${mine.elements} elements, ${elements} before)`);
    for (const t of [head.title, head.author, path.basename(hostile)])
      if (!mine.text.includes(t)) fault(`the page does not show "${t}" as text: ${mine.text}`);
    if (head.title !== '<img src=x onerror=parent.pwned=5>')
      fault(`the program's page is titled ${head.title}`);

    // damaged files show what the program shows
    const damaged = [
      ['empty', Buffer.alloc(0)],
      ['a sequence cut short', Buffer.from('\x1b[1;33mcut\x1b[1;3')],
      ['a record cut short', Buffer.concat([Buffer.from('text\x1a'), sauce({title: 'cut'}).subarray(0, 60)])],
      ['a record of 255 comment lines and no comment', Buffer.concat([Buffer.from('text\x1a'),
        (() => { const r = sauce({title: 'comments'}); r[104] = 255; return r; })()])],
      ['a record of 200 rows and no art', (() => { const r = sauce({title: 'tall'}); r.writeUInt16LE(200, 98); return r; })()],
      ['bytes at random', (() => {
        let x = 12345;
        return Buffer.from(Array.from({length: 65536}, () => {
          x = (x * 1103515245 + 12345) & 0x7fffffff;
          return x >> 16 & 255;
        }));
      })()],
    ];
    for (const [what, bytes] of damaged) {
      const f = path.join(tmp, `${what.replace(/ /g, '-')}.ans`);
      fs.writeFileSync(f, bytes);
      await shows(app, () => input.uploadFile(f));
      await compare(app, tab, f, [], `damaged: ${what}`);
    }

    // megabytes: converted in pieces, the page answering in between
    const big = path.join(tmp, 'big.ans');
    const parts = [];
    let size = 0;
    for (const {file, dialect} of corpusfiles(corpus)) {
      if (dialect !== 'ansi' || size > 6e6) continue;
      const b = fs.readFileSync(path.join(corpus, file));
      parts.push(b);
      size += b.length;
    }
    fs.writeFileSync(big, Buffer.concat(parts));
    await app.evaluate(() => {
      window.ticks = 0;
      window.seen = [];
      const tick = () => { window.ticks++; window.tock = setTimeout(tick, 0); };
      tick();
      new MutationObserver(() => {
        const bar = document.getElementById('progress');
        if (bar && bar.value) window.seen.push([bar.value, window.ticks]);
      }).observe(document.getElementById('about'), {subtree: true, attributes: true, childList: true});
    });
    await input.uploadFile(big);
    await app.waitForFunction(() => document.getElementById('about').textContent.includes('drawing'),
      {timeout: 120000});
    const seen = await app.evaluate(() => { clearTimeout(window.tock); return window.seen; });
    const shares = new Set(seen.map((s) => s[0]));
    const answered = seen.length > 1 ? seen[seen.length - 1][1] - seen[0][1] : 0;
    if (shares.size < Math.floor(size / (1 << 18)) - 1 || !answered)
      fault(`${(size / 1e6).toFixed(1)} MB: ${shares.size} steps of progress shown, ` +
        `${answered} turns of a timer between them`);
    else
      console.log(`${(size / 1e6).toFixed(1)} MB converted in ${shares.size + 1} pieces, ` +
        `a timer running ${answered} times between them`);

    for (const e of errors) fault(`the page: ${e}`);
  } finally {
    await browser.close();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
  process.exit(faults ? 1 : 0);
})().catch((e) => {
  console.log(`page.js: ${e.stack || e}`);
  fs.rmSync(tmp, {recursive: true, force: true});
  process.exit(1);
});
