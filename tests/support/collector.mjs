// Shared steps of the collector's browser tests: open the built collector at a fixed time with a
// seeded state, add files the way a user does (picker or drop), and read back what it stored.
import assert from 'node:assert/strict';
import { serveFolder } from './static-server.mjs';
import { launchBrowser, newPage } from './browser.mjs';

export const KEY = 'quilvo-accounting';
// 15 March 2026, 10:00 in Berlin: the viewed month at start is 2026-03.
export const NOW = new Date('2026-03-15T10:00:00+01:00');

export async function startHarness() {
  const server = await serveFolder();
  const browser = await launchBrowser();
  return { server, browser, close: async () => { await browser.close(); await server.close(); } };
}

// Opens the collector. `state` is written to localStorage before the first load of the tab only
// (reloads see what the app itself stored); `raw` writes a stored text as is. Unless `welcomed` is
// false the splash is skipped, since it covers the page. `init` scripts run before the app's own (a
// script, or [script, its argument]).
// With `paused` the page's clock stands still and moves only by page.clock.runFor; `now` starts
// the clock at another time than NOW.
// Benchmarks pass `clock: false` to run on the browser's own clock.
export async function openCollector(h, { state, raw, welcomed = true, init = [], paused = false, clock = true, now = NOW, viewport } = {}) {
  const { context, page } = await newPage(h.browser, viewport ? { viewport } : {});
  if (clock) await page.clock.install({ time: now });
  if (paused) await page.clock.pauseAt(new Date(now.getTime() + 60_000));
  let text = raw;
  if (text === undefined && (state || welcomed)) {
    const s = structuredClone(state || {});
    if (welcomed) s.settings = { welcomed: true, ...(s.settings || {}) };
    text = JSON.stringify(s);
  }
  if (text !== undefined) {
    await context.addInitScript(([key, value]) => {
      if (window !== top) return;
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem(key, value);
    }, [KEY, text]);
  }
  for (const script of init) await context.addInitScript(...[script].flat());
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e.message));
  await page.goto(`${h.server.url}/quilvo-accounting/index.html`);
  await page.waitForSelector('#main > .page');
  return { context, page };
}

export const pdf = (name, body = '%PDF-1.4 ' + name) => ({ name, mimeType: 'application/pdf', buffer: Buffer.from(body) });

export async function pick(page, files) {
  await page.setInputFiles('#fileIn', files);
}

// A drop as the web view delivers it: dragenter, dragover and drop carrying a DataTransfer.
export async function drop(page, files) {
  await page.evaluate(files => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([f.body], f.name, { type: f.type }));
    const target = document.querySelector('#drop') || document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    }
  }, files.map(f => ({ name: f.name, type: f.mimeType ?? '', body: f.buffer ? f.buffer.toString('latin1') : f.body })));
}

// Counts the file choosers the page opens. Playwright turns the engine's chooser interception on
// and off with its listeners and does not wait for the engine, so a listener per wait races the key
// or click that opens the chooser; this one stays for the page's life and is settled before use.
export async function watchChoosers(page) {
  const seen = { count: 0 };
  page.on('filechooser', () => { seen.count++; });
  await page.evaluate(() => 0);
  seen.next = async (action, label) => {
    const before = seen.count;
    await action();
    const deadline = Date.now() + 10000;
    while (seen.count === before && Date.now() < deadline) await new Promise(r => setTimeout(r, 20));
    if (seen.count === before) throw new Error('no file chooser opened: ' + label);
  };
  return seen;
}

export async function expectToast(page, text) {
  await page.waitForFunction(t => document.querySelector('#toast span').textContent === t, text);
}

// A warning that stays until dismissed: its message and every name it lists. The one place that
// knows how such a warning is shown.
export async function expectWarning(page, msg, names) {
  await page.waitForFunction(t => document.querySelector('#toast.stay.on span')?.textContent === t, msg);
  if (names) assert.deepEqual(await page.locator('#toast.stay.on .names li').allTextContents(), names, msg);
}

export async function dismissWarning(page) {
  await page.keyboard.press('Escape');
}

export async function storedState(page) {
  return page.evaluate(key => JSON.parse(localStorage.getItem(key)), KEY);
}

export async function rowNames(page) {
  return page.locator('#main .doc [data-view]').allTextContents();
}

// Bytes in the file store, read behind the app's back.
export async function storedBytes(page, id) {
  return page.evaluate(id => new Promise(done => {
    const rq = indexedDB.open('quilvo-accounting-files', 1);
    rq.onsuccess = () => {
      const get = rq.result.transaction('f').objectStore('f').get(id);
      get.onsuccess = () => { done(get.result ? new TextDecoder().decode(get.result) : null); rq.result.close(); };
    };
  }), id);
}

export async function deleteBytes(page, id) {
  await page.evaluate(id => new Promise(done => {
    const rq = indexedDB.open('quilvo-accounting-files', 1);
    rq.onsuccess = () => {
      const tx = rq.result.transaction('f', 'readwrite');
      tx.objectStore('f').delete(id);
      tx.oncomplete = () => { rq.result.close(); done(); };
    };
  }), id);
}

// The central directory of a ZIP archive, in order: entry name and compression method (0 = stored).
export function zipEntries(buf) {
  let eocd = buf.length - 22;
  while (eocd >= 0 && buf.readUInt32LE(eocd) !== 0x06054b50) eocd--;
  if (eocd < 0) throw new Error('no end of central directory');
  const count = buf.readUInt16LE(eocd + 10);
  let at = buf.readUInt32LE(eocd + 16);
  const entries = [];
  for (let i = 0; i < count; i++) {
    if (buf.readUInt32LE(at) !== 0x02014b50) throw new Error('broken central directory');
    const nameLen = buf.readUInt16LE(at + 28), extra = buf.readUInt16LE(at + 30), comment = buf.readUInt16LE(at + 32);
    entries.push({ name: buf.toString('utf8', at + 46, at + 46 + nameLen), method: buf.readUInt16LE(at + 10) });
    at += 46 + nameLen + extra + comment;
  }
  return entries;
}

// A page init script: storage that throws on writing while window.full is true.
export const FULL = () => {
  window.full = false;
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (...a) {
    if (window.full) throw new DOMException('full', 'QuotaExceededError');
    return set.apply(this, a);
  };
};
