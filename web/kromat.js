/*
 * kromat.js: the KROMAT conversion library, built to WebAssembly, for web
 * pages and Node.  A classic script, not an ES module, so that a page
 * opened from file:// can load it; in Node it is a CommonJS module.
 *
 *   const kromat = await Kromat.load(wasm);   // kromat.wasm's bytes
 *   const out = kromat.convert(bytes, {dialect: 'ansi', flags: ['ice']});
 *
 *   const c = kromat.converter({dialect: 'html', name: 'x.ans'}, onchunk);
 *   c.end(last128, size);     // optional, first: the input's SAUCE record
 *   c.feed(piece); ...        // any pieces
 *   c.finish(); c.free();
 *
 * The options are kromat(3)'s struct kromat_options with the names
 * lowercased: dialect is one of Kromat.dialects, input a list of
 * Kromat.input's names, flags a list of Kromat.flags' names; rows, cols,
 * attrib, charset and name as there; overlay the bytes of a text overlay (-T).  Every
 * conversion gives the bytes the kromat program gives for the same input
 * and options.
 */
(function (root, make) {
  if (typeof module === 'object' && module.exports)
    module.exports = make();
  else
    root.Kromat = make();
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // include/kromat.h's numbers (a test holds them against the header)
  const dialects = ['text', 'ansi', 'avatar', 'ra', 'renegade', 'wildcat',
    'pcboard', 'html'];
  const input = {avatar: 1, ra: 2, renegade: 4, wildcat: 8, pcboard: 16,
    utf8: 32};
  const flags = {printer: 1, sticky: 2, deferwrap: 4, newline: 8, tabs: 16,
    wrapout: 32, ascii: 64, noformfeed: 128, ice: 256, utf8out: 512,
    mono: 1024, keepcolumn: 2048, deferout: 4096, nosauce: 8192,
    truecolour: 16384};
  const EREAD = 1, EWRITE = 2;

  /*
   * The downloads a page offers: each output dialect, the kromat options
   * that give it and the suffix kromat-tree gives its files (a test holds
   * them against kromat-tree's table).
   */
  const outputs = [
    ['text', 'Text', 'text', [], [], '.txt'],
    ['ansi', 'ANSI', 'ansi', [], ['-A'], '.ans'],
    ['ansiutf8', 'ANSI, UTF-8', 'ansi', ['utf8out'], ['-A', '-U'], '.ans'],
    ['avatar', 'AVATAR', 'avatar', [], ['-V'], '.avt'],
    ['ra', 'RemoteAccess', 'ra', [], ['-R'], '.ra'],
    ['renegade', 'Renegade', 'renegade', [], ['-E'], '.rg'],
    ['wildcat', 'WildCat!', 'wildcat', [], ['-I'], '.bbs'],
    ['pcboard', 'PCBoard', 'pcboard', [], ['-B'], '.pcb'],
    ['html', 'HTML', 'html', [], ['-H'], '.html'],
  ].map(([key, label, dialect, flags, args, suffix]) =>
    ({key, label, dialect, flags, args, suffix}));

  const PIECE = 65536;  // what one call of kromat_feed is given at most
  const SAUCELEN = 128;

  function bits(names, table, what) {
    let b = 0;
    for (const n of names || []) {
      if (!Object.prototype.hasOwnProperty.call(table, n))
        throw new Error(`kromat: no such ${what} ${n}`);
      b |= table[n];
    }
    return b;
  }

  function bytesof(x) {
    if (x instanceof Uint8Array) return x;
    if (ArrayBuffer.isView(x))
      return new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
    if (x instanceof ArrayBuffer) return new Uint8Array(x);
    if (typeof x === 'string') return new TextEncoder().encode(x);
    throw new Error('kromat: the input must be bytes');
  }

  function join(chunks, length) {
    const all = new Uint8Array(length);
    let at = 0;
    for (const c of chunks) {
      all.set(c, at);
      at += c.length;
    }
    return all;
  }

  function base64(s) {
    if (typeof Buffer === 'function')
      return new Uint8Array(Buffer.from(s, 'base64'));
    const b = atob(s), out = new Uint8Array(b.length);
    for (let i = 0; i < b.length; i++) out[i] = b.charCodeAt(i);
    return out;
  }

  /*
   * The library, from kromat.wasm's bytes or compiled module.  Without
   * them: the bytes kromat-wasm.js leaves, which a page opened from
   * file:// can load where it could fetch nothing, else in Node the
   * kromat.wasm beside this file.
   */
  async function load(wasm) {
    if (wasm === undefined) {
      if (typeof KROMAT_WASM === 'string')
        wasm = base64(KROMAT_WASM);  // eslint-disable-line no-undef
      else if (typeof require === 'function' && typeof __dirname === 'string')
        wasm = require('fs').readFileSync(
          require('path').join(__dirname, 'kromat.wasm'));
      else
        throw new Error('kromat: no kromat.wasm given, and no kromat-wasm.js');
    }
    const conversions = new Map();
    let lib = null;
    const imports = {
      kromat: {
        out(id, p, n) {
          const c = conversions.get(id);
          return c ? c.take(lib.memory.buffer, p, n) : -1;
        },
      },
      env: {emscripten_notify_memory_growth() {}},
    };
    const made = wasm instanceof WebAssembly.Module ?
      {instance: await WebAssembly.instantiate(wasm, imports)} :
      await WebAssembly.instantiate(bytesof(wasm), imports);
    lib = made.instance.exports;
    lib._initialize();
    return new Library(lib, conversions);
  }

  class Library {
    constructor(lib, conversions) {
      this.lib = lib;
      this.conversions = conversions;
      this.nextid = 1;
    }

    // bytes into the module's memory, at a block of its own; 0: no room
    copyin(bytes, zero) {
      const p = this.lib.malloc(bytes.length + (zero ? 1 : 0) || 1);
      if (!p) return 0;
      const m = new Uint8Array(this.lib.memory.buffer);
      m.set(bytes, p);
      if (zero) m[p + bytes.length] = 0;
      return p;
    }

    /*
     * A conversion with the options, fed its input in pieces.  Each block
     * of output goes to onchunk as a Uint8Array of its own when given;
     * else finish returns the whole output.
     */
    converter(options, onchunk) {
      return new Converter(this, options || {}, onchunk);
    }

    /*
     * A whole input at once.  Its end is read first, as kromat does for
     * a named file, unless options.endFirst is false (as from a pipe).
     */
    convert(bytes, options) {
      const b = bytesof(bytes);
      const c = this.converter(options);
      try {
        if ((!options || options.endFirst !== false) && b.length >= SAUCELEN)
          c.end(b.subarray(b.length - SAUCELEN), b.length);
        c.feed(b);
        return c.finish();
      } finally {
        c.free();
      }
    }
  }

  class Converter {
    constructor(library, o, onchunk) {
      const lib = library.lib;
      const d = dialects.indexOf(o.dialect === undefined ? 'text' : o.dialect);
      if (d < 0) throw new Error(`kromat: no such dialect ${o.dialect}`);
      const inbits = bits(o.input, input, 'input');
      const flagbits = bits(o.flags, flags, 'flag');
      this.library = library;
      this.onchunk = onchunk || null;
      this.chunks = [];
      this.length = 0;
      this.error = null;
      this.k = 0;
      this.blocks = [];   // what the module holds for this conversion
      this.id = library.nextid++;
      const hold = (p) => {
        if (!p) {
          this.free();
          throw new Error('kromat: out of memory');
        }
        this.blocks.push(p);
        return p;
      };
      let name = 0, ov = 0, set = 0;
      if (o.name !== undefined && o.name !== null)
        name = hold(library.copyin(bytesof(o.name), true));
      if (o.charset !== undefined && o.charset !== null)
        set = hold(library.copyin(bytesof(o.charset), true));
      if (o.overlay) {
        const text = bytesof(o.overlay);
        const p = hold(library.copyin(text, false));
        ov = hold(lib.kromatweb_overlay(p, text.length));
      }
      // its own, so that an onchunk may feed another conversion
      this.piece = hold(lib.malloc(PIECE));
      const why = hold(lib.malloc(4));
      this.k = lib.kromatweb_new(this.id, d, inbits, flagbits, o.rows || 0,
        o.cols || 0, o.attrib === undefined ? 7 : o.attrib, name, set, ov, why);
      if (!this.k) {
        const m = new Uint8Array(lib.memory.buffer);
        let p = new Uint32Array(lib.memory.buffer, why, 1)[0], s = '';
        while (m[p]) s += String.fromCharCode(m[p++]);
        this.free();
        throw new Error(`kromat: ${s}`);
      }
      library.conversions.set(this.id, this);
    }

    // the sink: a block of output at p, n bytes long
    take(buffer, p, n) {
      const chunk = new Uint8Array(buffer, p, n).slice();
      try {
        if (this.onchunk) this.onchunk(chunk);
        else this.chunks.push(chunk);
        this.length += n;
        return 0;
      } catch (e) {
        this.error = this.error || e;
        return -1;
      }
    }

    /*
     * The input's last 128 bytes (or null) and its length in bytes, before
     * any piece: a SAUCE record there holds from the start.
     */
    end(last, size) {
      const lib = this.library.lib;
      this.live();
      let p = 0;
      if (last) {
        const b = bytesof(last);
        if (b.length !== SAUCELEN)
          throw new Error('kromat: a record is 128 bytes');
        p = this.piece;
        new Uint8Array(lib.memory.buffer).set(b, p);
      }
      lib.kromat_sauce(this.k, p, BigInt(size || 0));
    }

    feed(bytes) {
      const lib = this.library.lib, piece = this.piece;
      this.live();
      const b = bytesof(bytes);
      for (let at = 0; at < b.length; at += PIECE) {
        const part = b.subarray(at, at + PIECE);
        new Uint8Array(lib.memory.buffer).set(part, piece);
        lib.kromat_feed(this.k, piece, part.length);
      }
    }

    /* The end of the input: the output, unless it went to onchunk. */
    finish() {
      this.live();
      const r = this.library.lib.kromat_finish(this.k);
      if (this.error) throw this.error;
      if (r & EWRITE) throw new Error('kromat: the output was not taken');
      if (this.onchunk) return null;
      const all = join(this.chunks, this.length);
      this.chunks = [];
      return all;
    }

    live() {
      if (!this.k) throw new Error('kromat: the conversion was freed');
    }

    free() {
      const lib = this.library.lib;
      if (this.k) lib.kromat_free(this.k);
      this.k = 0;
      for (const p of this.blocks) lib.free(p);
      this.blocks = [];
      this.library.conversions.delete(this.id);
    }
  }

  return {load, dialects, input, flags, outputs, EREAD, EWRITE};
});
