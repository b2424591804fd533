// The display face "Benzin": two inline WOFF 1.0 fonts in the built collector that hold Basic Latin
// and Latin-1, and that headings and labels really are drawn in, umlauts and ß included.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHarness, openCollector } from '../support/collector.mjs';
import { woffTables, glyphOf } from '../support/woff.mjs';

const COLLECTOR = resolve(fileURLToPath(import.meta.url), '../../../dist/quilvo-accounting/index.html');
const FALLBACK = '"Helvetica Neue", Arial, sans-serif';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

test('the collector carries Benzin at 400 and 800 as inline WOFF 1.0 with Basic Latin and Latin-1', () => {
  const html = readFileSync(COLLECTOR, 'utf8');
  const faces = [...html.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(m => m[1]);
  const weights = faces.map(f => {
    assert.match(f, /font-family:\s*"Benzin"/);
    assert.match(f, /font-display:\s*swap/);
    return Number(/font-weight:\s*(\d+)/.exec(f)[1]);
  });
  assert.deepEqual(weights, [400, 800]);
  for (const f of faces) {
    const [, base64] = /url\(data:font\/woff;base64,([A-Za-z0-9+/=]+)\) format\("woff"\)/.exec(f);
    const glyph = glyphOf(woffTables(Buffer.from(base64, 'base64')));
    // The face has every printable character of both blocks but the micro sign, which the
    // fallback draws; it never stands in a heading or label.
    const missing = [];
    for (let c = 0x20; c <= 0xff; c++) if ((c < 0x7f || c >= 0xa0) && !glyph(c)) missing.push(c);
    assert.deepEqual(missing, [0xb5]);
  }
});

test('headings and labels are set in Benzin, and its umlauts and ß are its own', async () => {
  const { context, page } = await openCollector(h);
  await page.evaluate(() => { document.querySelector('#splash').hidden = false; });
  const families = await page.$$eval('.mbar .mon, .ch .k, .splash .k, .splash h1, .splash .c',
    els => els.map(el => getComputedStyle(el).fontFamily));
  for (const f of families) assert.equal(f, `Benzin, ${FALLBACK}`);
  await page.evaluate(() => { document.querySelector('#splash').hidden = true; });
  await page.click('[data-p=quellen]');
  assert.equal(await page.$eval('.ph h1', el => getComputedStyle(el).fontFamily), `Benzin, ${FALLBACK}`);

  const got = await page.evaluate(async fallback => {
    await Promise.all([document.fonts.load('800 19px Benzin', 'ÄÖÜäöüß'), document.fonts.load('400 9px Benzin', 'ÄÖÜ')]);
    const faces = [...document.fonts].filter(f => f.family === 'Benzin').map(f => [f.weight, f.status, f.display]);
    // A character the face lacks would be drawn by the fallback at the fallback's width.
    const span = document.createElement('span');
    span.style.cssText = 'position:absolute;white-space:pre;font-size:40px';
    document.body.append(span);
    const width = (text, weight, family) => {
      span.style.fontFamily = family; span.style.fontWeight = weight; span.textContent = text;
      return span.getBoundingClientRect().width;
    };
    const own = [];
    for (const weight of [400, 800]) {
      for (const ch of 'ÄÖÜäöüß') own.push(width(ch, weight, `Benzin, ${fallback}`) !== width(ch, weight, fallback));
    }
    span.remove();
    return { faces, check: document.fonts.check('800 19px Benzin', 'ÄÖÜäöüß') && document.fonts.check('400 9px Benzin', 'ÄÖÜäöüß'), own };
  }, FALLBACK);
  assert.deepEqual(got.faces, [['400', 'loaded', 'swap'], ['800', 'loaded', 'swap']]);
  assert.equal(got.check, true);
  assert.deepEqual(got.own, Array(14).fill(true));
  await context.close();
});
