// Every file of the corpus through the web page's module and through the
// program, with the same options and the input decoder its dialect needs
// (--each; or the options alone): the two must give the same bytes.  The
// module is given the whole file, its end read first, as the program
// reads a named file.
//
//   node corpus.js PAGE KROMAT CORPUS [--each] -- OPTIONS...
'use strict';
const fs = require('fs');
const path = require('path');
const {spawnSync} = require('child_process');
const {library, readargs, corpusfiles, show, differ} = require('./common');

const argv = process.argv.slice(2);
const [page, bin, corpus] = argv;
const each = argv[3] === '--each';
const opts = argv.slice(argv.indexOf('--') + 1);

// the decoder each dialect of INDEX.tsv needs, as tests/corpus does it
const decoder = {avatar: ['-v'], pcboard: ['-b'], wildcat: ['-i'],
  renegade: ['-e'], mixed: ['-e']};

(async () => {
  const {Kromat, kromat} = await library(page);
  const files = corpusfiles(corpus);
  let same = 0, failed = 0;
  for (const {file, dialect} of files) {
    const args = [...(each && decoder[dialect] || []), ...opts];
    const o = readargs(Kromat, args);
    if (!o || o.overlay) {
      console.log(`corpus.js: cannot read the options ${args.join(' ')}`);
      process.exit(2);
    }
    const name = path.join(corpus, file);
    const r = spawnSync(bin, [name, ...args], {maxBuffer: 1 << 30,
      stdio: ['ignore', 'pipe', 'pipe']});
    let got, why = '';
    try {
      got = kromat.convert(fs.readFileSync(name), {...o, name});
    } catch (e) {
      why = `the module failed: ${e.message}`;
    }
    if (!why && r.status !== 0) why = `the program ends with status ${r.status}`;
    const at = why ? -1 : differ(r.stdout, got);
    if (at >= 0)
      why = `differs at byte ${at} of ${r.stdout.length}\n  program ${show(r.stdout.subarray(at), 80)}\n` +
        `  module  ${show(got.subarray(at), 80)}`;
    if (why) {
      failed++;
      if (failed <= 10) console.log(`FAIL ${file} ${args.join(' ')}: ${why}`);
    } else same++;
  }
  console.log(`${opts.join(' ') || 'plain text'}${each ? ' (each with its decoder)' : ''}: ` +
    `${same} files the same, ${failed} differ`);
  process.exit(failed || !same ? 1 : 0);
})().catch((e) => {
  console.log(`corpus.js: ${e.stack || e}`);
  process.exit(1);
});
