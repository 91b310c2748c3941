// The case tables through the web page's module.  Every case of
// tests/cases/*.cases that is a conversion (status 0, its input on
// standard input or as a named file, its output on standard output),
// converted with the options its command line gives, whole, a byte at a
// time and in random pieces, must give the case's expected bytes, which
// are the program's; every conversion of the HTML page's cases
// (tests/html/html.cases, whose cases check only parts of the page) must
// give the bytes the program gives.  The two together must hold every
// output dialect and every option, so that no part of the module's
// options goes unchecked.
//
//   node cases.js PAGE CASESDIR KROMAT HTMLCASES
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const {library, readargs, show, differ} = require('./common');

const [page, casesdir, kromatbin, htmlcases] = process.argv.slice(2);
const bin = path.resolve(kromatbin);

// tests/cases/README.md's escapes, and \(text\)*N.
function unescape(s) {
  let i = 0;
  const group = (inside) => {
    const parts = [];
    let run = '';
    const flush = () => {
      if (run) parts.push(Buffer.from(run, 'utf8'));
      run = '';
    };
    const byte = (b) => {
      flush();
      parts.push(Buffer.of(b));
    };
    while (i < s.length) {
      const c = s[i++];
      if (c !== '\\' || i >= s.length) {
        run += c;
        continue;
      }
      const e = s[i++];
      const simple = {e: 0x1b, r: 13, n: 10, t: 9, f: 12, 0: 0, s: 32, '\\': 0x5c}[e];
      if (simple !== undefined) byte(simple);
      else if (e === 'x') {
        const h = s.slice(i, i + 2);
        if (!/^[0-9a-fA-F]{2}$/.test(h)) throw new Error('bad \\x escape');
        byte(parseInt(h, 16));
        i += 2;
      } else if (e === '(') {
        flush();
        const g = group(true);
        const m = /^\*(\d+)/.exec(s.slice(i));
        if (!m) throw new Error('\\( without \\)*N');
        i += m[0].length;
        parts.push(Buffer.concat(Array(+m[1]).fill(g)));
      } else if (e === ')' && inside) {
        flush();
        return Buffer.concat(parts);
      } else throw new Error(`unknown escape \\${e}`);
    }
    if (inside) throw new Error('unterminated \\(');
    flush();
    return Buffer.concat(parts);
  };
  return new Uint8Array(group(false));
}

function load(file) {
  const cases = [];
  let n = 0;
  for (let line of fs.readFileSync(file, 'utf8').split('\n')) {
    n++;
    line = line.replace(/\r$/, '');
    if (line.startsWith('=== ')) {
      cases.push({file: path.basename(file), line: n, title: line.slice(4), field: {}});
      continue;
    }
    if (!line || line[0] === '#' || !cases.length) continue;
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon);
    let value = line.slice(colon + 1);
    if (value[0] === ' ') value = value.slice(1);
    const c = cases[cases.length - 1];
    c.field[key] = (c.field[key] || '') + value;
  }
  return cases;
}

// The fields a case may have and still be a plain conversion.
const plain = new Set(['args', 'in', 'out', 'status', 'err', 'overlay', 'roads', 'reads']);

// The module's options for a case, or null when it is not a conversion.
function caseoptions(Kromat, c) {
  const f = c.field;
  if ((f.status || '0') !== '0' || f.out === undefined || f.out === '*') return null;
  if (Object.keys(f).some((k) => !plain.has(k))) return null;
  let named = f.roads === 'both';
  const args = [];
  for (const a of (f.args || '').split(/\s+/).filter((a) => a)) {
    if (a === '%IN%') named = true;
    else if (a === '""' || (a.includes('%') && a !== '-T%OV%')) return null;
    else args.push(new TextDecoder().decode(unescape(a)));
  }
  const o = readargs(Kromat, args);
  if (!o) return null;
  if (o.overlay) {
    if (o.overlay !== '%OV%' || f.overlay === undefined) return null;
    o.overlay = unescape(f.overlay);
  } else delete o.overlay;
  return {o, named, input: unescape(f.in || ''), want: unescape(f.out)};
}

// A small random number generator of its own, so that a failure repeats.
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

// The case's input through a converter, in pieces of the sizes step gives.
function pieces(kromat, o, input, named, step) {
  const c = kromat.converter(o);
  try {
    if (named && input.length >= 128)
      c.end(input.subarray(input.length - 128), input.length);
    for (let at = 0; at < input.length;) {
      const n = Math.max(1, step());
      c.feed(input.subarray(at, at + n));
      at += n;
    }
    return c.finish();
  } finally {
    c.free();
  }
}

// The HTML page's cases: fields of one line each, a file name of the input
// in name: (as bytes, which need not be UTF-8).
function loadhtml(file) {
  const cases = [];
  let n = 0;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    n++;
    if (line.startsWith('=== ')) {
      cases.push({file: path.basename(file), line: n, title: line.slice(4), field: {}});
      continue;
    }
    const m = /^([a-z]+):\s?(.*)$/.exec(line);
    if (m && cases.length) cases[cases.length - 1].field[m[1]] = m[2];
  }
  return cases;
}

function note(seen, o, named) {
  seen.add(`dialect ${o.dialect}${o.flags.includes('mono') ? ' mono' : ''}`);
  for (const x of o.input) seen.add(`input ${x}`);
  for (const x of o.flags) seen.add(`flag ${x}`);
  if (o.rows) seen.add('rows');
  if (o.cols) seen.add('cols');
  if (o.attrib !== 7) seen.add('attrib');
  if (o.overlay) seen.add('overlay');
  if (named) seen.add('named');
}

(async () => {
  const {Kromat, kromat} = await library(page);
  let run = 0, failed = 0;
  const seen = new Set();
  const fault = (c, what) => {
    console.log(`${c.file}:${c.line}: ${c.title}: ${what}`);
    failed++;
  };
  for (const f of fs.readdirSync(casesdir).filter((n) => n.endsWith('.cases')).sort()) {
    for (const c of load(path.join(casesdir, f))) {
      const t = caseoptions(Kromat, c);
      if (!t) continue;
      run++;
      const {o, named, input, want} = t;
      // as the program has it: a named file is in.ans (the runner's name),
      // standard input has no name
      const roads = named ? [true] : [false];
      if (c.field.roads === 'both') roads.push(false);
      const random = rng(c.line * 7919 + input.length);
      for (const isnamed of roads) {
        const opts = {...o, name: isnamed ? 'in.ans' : undefined, endFirst: isnamed};
        const ways = [
          ['whole', () => kromat.convert(input, opts)],
          ['a byte at a time', () => pieces(kromat, opts, input, isnamed, () => 1)],
          ['in random pieces', () => pieces(kromat, opts, input, isnamed,
            () => Math.floor(random() * 40))],
        ];
        if (c.field.reads) {
          // the pipe's reads of the case, then the rest
          const sizes = c.field.reads.split(/\s+/).map(Number);
          ways.push(['in the reads of the case', () => pieces(kromat, opts, input, isnamed,
            () => (sizes.length ? sizes.shift() : input.length))]);
        }
        for (const [how, convert] of ways) {
          let got;
          try {
            got = convert();
          } catch (e) {
            fault(c, `${how}: ${e.message}`);
            break;
          }
          const at = differ(want, got);
          if (at >= 0) {
            fault(c, `${how}${isnamed ? ', named' : ''}: differs at byte ${at}\n` +
              `  want ${show(want.subarray(at))}\n  got  ${show(got.subarray(at))}`);
            break;
          }
        }
      }
      note(seen, o, named);
    }
  }

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kromat-web-'));
  try {
    for (const c of loadhtml(htmlcases)) {
      const f = c.field;
      if ((f.status || '0') !== '0') continue;
      const args = (f.args || '').split(/\s+/).filter((a) => a);
      const o = readargs(Kromat, args);
      if (!o) {
        fault(c, `the program converts with ${f.args}, the test cannot read them`);
        continue;
      }
      const input = unescape(f.in || '');
      const ovpath = path.join(tmp, 'ov');
      fs.writeFileSync(ovpath, unescape(f.overlay || ''));
      if (o.overlay) o.overlay = fs.readFileSync(ovpath);
      else delete o.overlay;
      const native = args.map((a) => a.replace('%OV%', ovpath));
      let name, dir = tmp;
      if (f.name !== undefined) {
        name = unescape(f.name);
        dir = fs.mkdtempSync(path.join(tmp, 'case'));
        fs.writeFileSync(Buffer.concat([Buffer.from(dir + '/'), name]), input);
      }
      run++;
      // a name's bytes need not be UTF-8, which a command line from Node
      // must be: the shell makes them from their escapes
      const r = spawnSync('bash', ['-c', name === undefined ? 'exec "$0" "$@"' :
        'n=$(printf %b "$1"; echo x); shift; exec "$0" "${n%x}" "$@"', bin,
        ...(name === undefined ? [] : [[...name].map((b) =>
          `\\x${b.toString(16).padStart(2, '0')}`).join('')]), ...native],
      {input, cwd: dir, maxBuffer: 1 << 28});
      if (r.status !== 0) {
        fault(c, `the program ends with status ${r.status}`);
        continue;
      }
      const got = kromat.convert(input, {...o, name, endFirst: name !== undefined});
      const at = differ(r.stdout, got);
      if (at >= 0)
        fault(c, `differs from the program at byte ${at}\n` +
          `  program ${show(r.stdout.subarray(at))}\n  module  ${show(got.subarray(at))}`);
      note(seen, o, name !== undefined);
    }
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }

  // Every dialect and option must have been met: case tables that no
  // longer reach one leave the module's handling of it unchecked.
  const want = [...Kromat.dialects.map((d) => `dialect ${d}`), 'dialect ansi mono',
    'dialect html mono', ...Object.keys(Kromat.input).map((x) => `input ${x}`),
    ...Object.keys(Kromat.flags).map((x) => `flag ${x}`), 'rows', 'cols', 'attrib',
    'overlay', 'named'];
  for (const w of want)
    if (!seen.has(w)) {
      console.log(`no case of the selection has ${w}`);
      failed++;
    }
  console.log(`${run} cases converted by the module, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.log(`cases.js: ${e.stack || e}`);
  process.exit(1);
});
