// What the tests of the web page share: the built page's module, skipping
// cleanly where it was not built, and kromat's command-line options read
// into the module's options as the program reads them (src/cli/options.cpp).
'use strict';
const fs = require('fs');
const path = require('path');

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// The module of the page built in dir (the build folder's page/).
async function library(dir) {
  if (!fs.existsSync(path.join(dir, 'kromat.wasm')))
    skip(`the web page was not built in ${dir} (it needs emcc: Debian's emscripten)`);
  const Kromat = require(path.resolve(dir, 'kromat.js'));
  const kromat = await Kromat.load(fs.readFileSync(path.join(dir, 'kromat.wasm')));
  return {Kromat, kromat};
}

// A number as the program scans one (strtoll: blanks, a sign, for base 16
// a 0x; the rest ignored), or null where it finds none or it overflows.
function scanint(s, base) {
  const m = (base === 16 ? /^[ \t\n\v\f\r]*([+-]?)(0[xX](?=[0-9a-fA-F]))?([0-9a-fA-F]+)/ :
    /^[ \t\n\v\f\r]*([+-]?)()([0-9]+)/).exec(s);
  if (!m) return null;
  const n = parseInt(m[3], base) * (m[1] === '-' ? -1 : 1);
  return n >= -0x80000000 && n <= 0x7fffffff ? n : null;
}

/*
 * The conversion options of a kromat command line (the file names left
 * out), as the module takes them, or null when the program would not
 * convert with them.
 */
function readargs(Kromat, args) {
  let dialect = 'text', input = 0, flags = 0, rows = 0, cols = 0, attrib = 7;
  let overlay = false, charset;
  const F = Kromat.flags, I = Kromat.input;
  const either = (on, off) => { flags = (flags & ~off) | on; };
  const to = (d, mono) => {
    dialect = d;
    flags = (flags & ~F.mono) | (mono ? F.mono : 0);
  };
  for (const a of args) {
    if (a.startsWith('-c')) {
      const v = scanint(a.slice(2), 16);
      if (v === null || v < 0 || v > 255) return null;
      attrib = v;
      continue;
    }
    if (a.startsWith('-l')) {
      const v = scanint(a.slice(2), 10);
      if (v === null || v < 1 || v > 9999) return null;
      rows = v;
      continue;
    }
    if (a.startsWith('-m')) {
      const v = scanint(a.slice(2), 10);
      if (v === null || v < 1 || v > 1024) return null;
      cols = v;
      continue;
    }
    if (a.startsWith('-T') && a.length > 2) {
      overlay = a.slice(2);
      continue;
    }
    if (a.startsWith('-a') && a.length > 2) {
      charset = a.slice(2);
      continue;
    }
    if (a.length !== 2 || a[0] !== '-') return null;
    switch (a[1]) {
    case 'p': flags |= F.printer; break;
    case 's': flags |= F.sticky; break;
    case 'd': flags |= F.deferwrap; break;
    case 'n': either(F.newline, F.keepcolumn); break;
    case 'k': either(F.keepcolumn, F.newline); break;
    case 't': flags |= F.tabs; break;
    case 'w': either(F.wrapout, F.deferout); break;
    case 'D': either(F.deferout, F.wrapout); break;
    case 'z': flags |= F.nosauce; break;
    case 'O': flags |= F.truecolour; break;
    case 'x': flags |= F.ascii; break;
    case 'g': flags |= F.ice; break;
    case 'f': flags |= F.noformfeed; break;
    case 'v': input |= I.avatar; break;
    case 'r': input |= I.ra; break;
    case 'e': input |= I.renegade; break;
    case 'i': input |= I.wildcat; break;
    case 'b': input |= I.pcboard; break;
    case 'u': input |= I.utf8; break;
    case 'U': flags |= F.utf8out; break;
    case 'A': to('ansi', false); break;
    case 'M': to('ansi', true); break;
    case 'V': to('avatar', false); break;
    case 'R': to('ra', false); break;
    case 'E': to('renegade', false); break;
    case 'I': to('wildcat', false); break;
    case 'B': to('pcboard', false); break;
    case 'H': to('html', dialect === 'ansi' && (flags & F.mono)); break;
    default: return null;
    }
  }
  const names = (bits, table) =>
    Object.keys(table).filter((n) => bits & table[n]);
  return {dialect, input: names(input, I), flags: names(flags, F), rows,
    cols, attrib, overlay, charset};
}

// The corpus's files (INDEX.tsv), each with its dialect column.
function corpusfiles(corpus) {
  const index = path.join(corpus, 'INDEX.tsv');
  if (!fs.existsSync(index)) skip(`no corpus at ${corpus}`);
  return fs.readFileSync(index, 'utf8').split('\n').slice(1)
    .filter((l) => l).map((l) => {
      const [file, , dialect] = l.split('\t');
      return {file, dialect};
    });
}

// Bytes as a case file writes them, for a message.
function show(b, max = 200) {
  let s = '';
  for (const c of b.subarray(0, max))
    s += c === 0x1b ? '\\e' : c === 13 ? '\\r' : c === 10 ? '\\n' :
      c >= 0x20 && c < 0x7f && c !== 0x5c ? String.fromCharCode(c) :
      `\\x${c.toString(16).padStart(2, '0')}`;
  return s + (b.length > max ? '...' : '');
}

// Where two byte strings first differ, or -1.
function differ(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

module.exports = {skip, library, scanint, readargs, corpusfiles, show, differ};
