// Puts the page together, for the build: each /*@NAME@*/ mark in page.html becomes
//   page.css            the styles,
//   core                the compiled core (rastlin-core.js),
//   example             the bundled example bitmap in hex,
//   worker, page        the modules reached from worker.js and from page.js, bundled,
//   notices             our licence and the notices of what the core carries, in a comment.
// Usage: node assemble.mjs SRC CORE EXAMPLE OUT LICENSE NOTICES
//
// A bundle is each module in a scope of its own, in the order they import each other, so
// that it runs as one classic script (a worker from a Blob, or inline from file://). The
// page's modules keep to the forms this reads: `import { a, b as c } from './m.js';` on
// one line, and `export function|async function|class|const|let NAME` at a line's start;
// anything else that imports or exports stops the build.
import fs from 'node:fs';
import path from 'node:path';

const [src, core, example, out, licence, notices] = process.argv.slice(2);

const IMPORT = /^import \{([^}]*)\} from '\.\/([\w-]+)\.js';$/;
const EXPORT = /^export (?:async function\*? |function\*? |class |const |let )([\w$]+)/;

function bundle(entry) {
  const done = new Map(); // name -> scoped text, in dependency order
  const visiting = new Set();
  function visit(name) {
    if (done.has(name)) return;
    if (visiting.has(name)) throw new Error(`${name}.js imports itself through others`);
    visiting.add(name);
    const lines = fs.readFileSync(path.join(src, `${name}.js`), 'utf8').split('\n');
    const exported = [];
    const body = lines.map((line, i) => {
      const im = IMPORT.exec(line);
      if (im) {
        visit(im[2]);
        const names = im[1].split(',').map((s) => s.trim()).filter(Boolean)
          .map((s) => s.replace(/^([\w$]+) as ([\w$]+)$/, '$1: $2'));
        return `const { ${names.join(', ')} } = $${im[2].replace(/-/g, '_')};`;
      }
      const ex = EXPORT.exec(line);
      if (ex) {
        exported.push(ex[1]);
        return line.slice('export '.length);
      }
      if (/^\s*(import|export)\b/.test(line)) {
        throw new Error(`${name}.js:${i + 1}: a form of import or export the bundler does not read`);
      }
      return line;
    });
    visiting.delete(name);
    done.set(name, `const $${name.replace(/-/g, '_')} = (() => {\n'use strict';\n${body.join('\n')}\n` +
      `return { ${exported.join(', ')} };\n})();\n`);
  }
  visit(entry);
  return [...done.values()].join('\n');
}

const parts = {
  'page.css': () => fs.readFileSync(path.join(src, 'page.css'), 'utf8'),
  core: () => fs.readFileSync(core, 'utf8'),
  example: () => fs.readFileSync(example).toString('hex'),
  worker: () => bundle('worker'),
  page: () => `(() => {\n${bundle('page')}\n})();`,
  notices: () => {
    const text = `${fs.readFileSync(licence, 'utf8')}\n${fs.readFileSync(notices, 'utf8')}`;
    // An HTML comment ends at the first "--" within it.
    if (text.includes('--')) throw new Error('the notices hold "--" and cannot stand in a comment');
    return text;
  },
};

let page = fs.readFileSync(path.join(src, 'page.html'), 'utf8');
for (const [name, make] of Object.entries(parts)) {
  const mark = `/*@${name}@*/`;
  if (!page.includes(mark)) throw new Error(`page.html has no ${mark}`);
  const text = make();
  // Inline text must never close its script element early.
  if (/<\/script|<!--/i.test(text)) throw new Error(`${name} contains </script or <!-- and cannot be inlined`);
  page = page.split(mark).join(text);
}
fs.writeFileSync(out, page);
