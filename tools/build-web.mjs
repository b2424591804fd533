// Builds dist/ from web/: the start page, the collector document with its style sheet (led by the
// display face's fonts), JSZip and the one application script inlined, the web manifest and the
// static assets.
//
// The application script is made of the ES modules under web/src: starting at main.js, every module
// is placed after the modules it imports, its import lines are dropped and its `export` keywords
// removed, and the whole is wrapped in one strict-mode function that runs at once. The modules thus
// share one scope, as the page expects, while Node tests can still import the pure ones directly.
import { readFileSync, writeFileSync, mkdirSync, readdirSync, statSync, copyFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const WEB = join(ROOT, 'web');
const OUT = resolve(process.argv[2] || join(ROOT, 'dist'));

const IMPORT_RE = /^\s*import\s+(?:[\s\S]*?\s+from\s+)?['"]([^'"]+)['"]\s*;?[ \t]*$/gm;

export function bundleModules(entry) {
  const ordered = [];
  const seen = new Set();
  const visit = (file, trail) => {
    if (seen.has(file)) return;
    if (trail.includes(file)) throw new Error(`import cycle: ${[...trail, file].map(f => relative(WEB, f)).join(' -> ')}`);
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(IMPORT_RE)) {
      if (!m[1].startsWith('.')) throw new Error(`${relative(ROOT, file)}: only relative imports can be bundled (${m[1]})`);
      visit(resolve(dirname(file), m[1]), [...trail, file]);
    }
    seen.add(file);
    ordered.push({ file, text });
  };
  visit(entry, []);
  const parts = ordered.map(({ file, text }) => {
    if (/^\s*export\s+(default|\{|\*)/m.test(text)) {
      throw new Error(`${relative(ROOT, file)}: use 'export function|const|let|class' only`);
    }
    const body = text.replace(IMPORT_RE, '').replace(/^(\s*)export\s+(?=(async\s+)?(function|const|let|class)\b)/gm, '$1');
    return `// ${relative(WEB, file)}\n${body.trim()}\n`;
  });
  return `(function () {\n'use strict';\n${parts.join('\n')}})();\n`;
}

// Keeps inline text from closing its element early.
const inlineSafe = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

function fill(template, values) {
  return template.replace(/<!--\s*@(\w+)\s*-->/g, (_, key) => {
    if (!(key in values)) throw new Error(`template names unknown slot @${key}`);
    return values[key];
  });
}

function copyTree(from, to) {
  for (const name of readdirSync(from)) {
    const src = join(from, name), dst = join(to, name);
    if (statSync(src).isDirectory()) { mkdirSync(dst, { recursive: true }); copyTree(src, dst); }
    else copyFileSync(src, dst);
  }
}

function dataUri(file, type) {
  return `data:${type};base64,${readFileSync(file).toString('base64')}`;
}

// The display face "Benzin" is the Latin subset (Basic Latin and Latin-1) of the wide face Unbounded,
// SIL Open Font License 1.1 (web/fonts/LICENSE-Unbounded.txt), inline as WOFF 1.0 at two weights.
const DISPLAY_FACE = {
  400: '@fontsource/unbounded/files/unbounded-latin-400-normal.woff',
  800: '@fontsource/unbounded/files/unbounded-latin-800-normal.woff',
};

function displayFaceRules(require) {
  const rules = Object.entries(DISPLAY_FACE).map(([weight, file]) => {
    const path = require.resolve(file);
    if (readFileSync(path).toString('latin1', 0, 4) !== 'wOFF') throw new Error(`${file} is not a WOFF 1.0 font`);
    return `@font-face { font-family: "Benzin"; font-style: normal; font-weight: ${weight}; font-display: swap;\n` +
      `  src: url(${dataUri(path, 'font/woff')}) format("woff"); }`;
  });
  return `/* Benzin: Unbounded, Copyright 2022 The Unbounded Project Authors, SIL Open Font License 1.1. */\n${rules.join('\n')}\n`;
}

function build() {
  const require = createRequire(import.meta.url);
  const jszip = readFileSync(require.resolve('jszip/dist/jszip.min.js'), 'utf8');
  const app = bundleModules(join(WEB, 'src', 'main.js'));
  const images = {};
  for (const name of readdirSync(join(WEB, 'inline'))) {
    if (name.endsWith('.png')) images[`img_${name.replace(/\W/g, '_').replace(/_png$/, '')}`] = dataUri(join(WEB, 'inline', name), 'image/png');
  }
  const collector = fill(readFileSync(join(WEB, 'index.html'), 'utf8'), {
    style: `<style>\n${displayFaceRules(require)}${inlineSafe(readFileSync(join(WEB, 'style.css'), 'utf8'), 'style')}</style>`,
    scripts: `<script>${inlineSafe(jszip, 'script')}</script>\n<script>\n${inlineSafe(app, 'script')}</script>`,
    ...images,
  });

  rmSync(OUT, { recursive: true, force: true });
  mkdirSync(join(OUT, 'quilvo-accounting'), { recursive: true });
  writeFileSync(join(OUT, 'index.html'), readFileSync(join(WEB, 'start.html')));
  writeFileSync(join(OUT, 'quilvo-accounting', 'index.html'), collector);
  writeFileSync(join(OUT, 'quilvo-accounting', 'manifest.webmanifest'), readFileSync(join(WEB, 'manifest.webmanifest')));
  mkdirSync(join(OUT, 'assets'), { recursive: true });
  copyTree(join(WEB, 'assets'), join(OUT, 'assets'));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) build();
