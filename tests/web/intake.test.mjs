// Adding receipts by picker and by drop: batches, empty and unreadable files, the move to the last
// receipt's month, files the store did not keep, and names that must read literally.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startHarness, openCollector, pick, drop, pdf, expectToast, expectWarning, dismissWarning, storedState, rowNames, storedBytes, KEY,
} from '../support/collector.mjs';
import { newPage } from '../support/browser.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Reading a file whose name holds "unlesbar" fails, as when it vanished before it was read.
const UNREADABLE = () => {
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    return String(this.name).includes('unlesbar') ? Promise.reject(new DOMException('gone', 'NotReadableError')) : read.call(this);
  };
};
// Every put's transaction aborts while window.failPuts > 0 (one per put), as on an exceeded quota.
const ABORTING_PUTS = () => {
  window.failPuts = 0;
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    const rq = put.apply(this, args);
    if (window.failPuts > 0) { window.failPuts--; this.transaction.abort(); }
    return rq;
  };
};
const NO_INDEXEDDB = () => { IDBFactory.prototype.open = () => { throw new DOMException('denied', 'SecurityError'); }; };

test('a batch without dates: count, same month, newest first, bytes and record stored', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('eins.pdf', 'A'), pdf('zwei.pdf', 'B'), { name: 'drei.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('C') }]);
  await expectToast(page, '3 Belege abgelegt');
  assert.deepEqual(await rowNames(page), ['drei.jpg', 'zwei.pdf', 'eins.pdf']);
  assert.equal(await page.textContent('.mon'), 'märz 2026');
  const { docs } = await storedState(page);
  assert.deepEqual(docs.map(d => [d.name, d.src, d.month, d.status, d.type, d.size]), [
    ['eins.pdf', 'other', '2026-03', 'open', 'application/pdf', 1],
    ['zwei.pdf', 'other', '2026-03', 'open', 'application/pdf', 1],
    ['drei.jpg', 'other', '2026-03', 'open', 'image/jpeg', 1],
  ]);
  assert.deepEqual(Object.keys(docs[0]), ['id', 'name', 'src', 'month', 'status', 'type', 'size', 'added']);
  assert.ok(docs[0].added < docs[1].added && docs[1].added < docs[2].added);
  assert.equal(await storedBytes(page, docs[1].id), 'B');
  assert.equal(await page.locator('#main .doc').first().locator('small').textContent(), '1 KB');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the view moves to the last receipt\'s month; the others keep theirs', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('amazon_2026-10-12.pdf'), pdf('scan.pdf'), pdf('sumup_2025-12.pdf')]);
  await expectToast(page, '3 Belege abgelegt');
  assert.equal(await page.textContent('.mon'), 'dezember 2025');
  assert.deepEqual(await rowNames(page), ['sumup_2025-12.pdf']);
  const { docs } = await storedState(page);
  assert.deepEqual(docs.map(d => [d.src, d.month]), [['amazon', '2026-10'], ['other', '2026-03'], ['sumup', '2025-12']]);
  await context.close();
});

test('empty files are ignored without a word; unreadable ones are skipped', async () => {
  const { context, page } = await openCollector(h, { init: [UNREADABLE] });
  await pick(page, [{ name: 'leer.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(0) }]);
  await page.clock.runFor(50);
  assert.equal(await page.textContent('#toast span'), '');
  assert.equal(await page.locator('#main .doc .ex').count(), 4, 'still only the examples');

  await pick(page, [pdf('gut.pdf'), pdf('unlesbar.pdf'), { name: 'leer2.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(0) }]);
  await expectToast(page, '1 Beleg abgelegt');
  assert.deepEqual(await rowNames(page), ['gut.pdf']);

  await page.click('[data-p=quellen]');
  await pick(page, [pdf('unlesbar2.pdf')]);
  await expectToast(page, 'Datei konnte nicht gelesen werden');
  assert.equal(await page.getAttribute('[data-p=belege]', 'class'), 'on');
  assert.deepEqual(await rowNames(page), ['gut.pdf']);
  await context.close();
});

test('picking the same file twice adds two receipts; the picker offers the receipt kinds', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('same.pdf')]);
  await expectToast(page, '1 Beleg abgelegt');
  await page.clock.runFor(3000);
  await pick(page, [pdf('same.pdf')]);
  await page.waitForFunction(() => document.querySelectorAll('#main .doc').length === 2);
  const { docs } = await storedState(page);
  assert.notEqual(docs[0].id, docs[1].id);
  const input = page.locator('#fileIn');
  assert.equal(await input.getAttribute('accept'), '.pdf,image/*,.xml,application/pdf');
  assert.equal(await input.evaluate(i => i.multiple && i.hidden && i.value === ''), true);
  await context.close();
});

test('adding from "Verbindungen" switches to "Belege"', async () => {
  const { context, page } = await openCollector(h, { state: { settings: { view: 'quellen' } } });
  assert.ok(await page.locator('.conns').count());
  await drop(page, [pdf('datev_2026-03.pdf')]);
  await expectToast(page, '1 Beleg abgelegt');
  assert.deepEqual(await rowNames(page), ['datev_2026-03.pdf']);
  await page.clock.runFor(200);
  assert.equal((await storedState(page)).settings.view, 'belege');
  await context.close();
});

test('dragging marks the drop zone across inner elements; leaving or dropping clears it', async () => {
  const { context, page } = await openCollector(h);
  const over = () => page.evaluate(() => document.querySelector('#drop').classList.contains('over'));
  const fire = (type, withFiles = true) => page.evaluate(([type, withFiles]) => {
    const dt = new DataTransfer();
    if (withFiles) dt.items.add(new File(['x'], 'r.pdf'));
    else dt.setData('text/plain', 'link');
    const ev = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
    document.querySelector('#drop b').dispatchEvent(ev);
    return ev.defaultPrevented;
  }, [type, withFiles]);
  assert.equal(await fire('dragenter', false), false, 'a drag without files is left alone');
  assert.equal(await over(), false);
  await fire('dragenter');
  await fire('dragenter');
  await fire('dragleave');
  assert.equal(await over(), true, 'still over after moving onto an inner element');
  assert.equal(await fire('dragover', false), true);
  await fire('dragleave');
  assert.equal(await over(), false);
  await fire('dragenter');
  assert.equal(await fire('drop', false), true, 'a drop without files is cancelled');
  assert.equal(await over(), false);
  await page.clock.runFor(100);
  assert.equal(await page.textContent('#toast span'), '');
  await context.close();
});

test('a file the store did not keep is not reported as filed', async () => {
  const { context, page } = await openCollector(h, { init: [ABORTING_PUTS, UNREADABLE] });
  await page.evaluate(() => { window.failPuts = 1; });
  await pick(page, [pdf('verloren.pdf'), pdf('gespeichert.pdf')]);
  await expectWarning(page, '1 Beleg abgelegt · verloren.pdf konnte nicht gespeichert werden – Fehler beim Speichern', ['verloren.pdf']);
  await dismissWarning(page);
  assert.deepEqual(await rowNames(page), ['gespeichert.pdf']);
  assert.deepEqual((await storedState(page)).docs.map(d => d.name), ['gespeichert.pdf']);

  await page.evaluate(() => { window.failPuts = 5; });
  await drop(page, [pdf('a.pdf'), pdf('unlesbar.pdf'), pdf('b.pdf')]);
  await expectWarning(page, '2 Dateien konnten nicht gespeichert werden – Fehler beim Speichern: a.pdf, b.pdf', ['a.pdf', 'b.pdf']);
  assert.deepEqual(await rowNames(page), ['gespeichert.pdf']);
  await context.close();
});

// The file store answers its opening only after 400 ms, as a slow disk might.
const SLOW_OPEN = () => {
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (...args) {
    const rq = open.apply(this, args);
    Object.defineProperty(rq, 'onsuccess', {
      set(handler) { rq.addEventListener('success', e => setTimeout(() => handler.call(rq, e), 400)); },
    });
    return rq;
  };
};

test('a file picked before the file store is open waits for it and is filed', async () => {
  const { context, page } = await newPage(h.browser);
  await context.addInitScript(SLOW_OPEN);
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [KEY, '{"settings":{"welcomed":true}}']);
  await page.goto(`${h.server.url}/quilvo-accounting/index.html`, { waitUntil: 'domcontentloaded' });
  await pick(page, [pdf('frueh.pdf', 'F')]);
  await expectToast(page, '1 Beleg abgelegt');
  const { docs } = await storedState(page);
  assert.deepEqual(docs.map(d => d.name), ['frueh.pdf']);
  assert.equal(await storedBytes(page, docs[0].id), 'F');
  await context.close();
});

test('without IndexedDB the collector starts, files nothing and says so', async () => {
  const { context, page } = await openCollector(h, { init: [NO_INDEXEDDB] });
  assert.equal(await page.locator('#main .doc .ex').count(), 4, 'examples while nothing is stored');
  await pick(page, [pdf('rechnung.pdf')]);
  await expectWarning(page, 'rechnung.pdf konnte nicht gespeichert werden – Fehler beim Speichern', ['rechnung.pdf']);
  assert.equal(await page.locator('#main .doc .ex').count(), 4);
  assert.deepEqual((await storedState(page)).docs, []);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('names with HTML characters read literally in the row, the viewer and the confirmation', async () => {
  const name = `<img src=x onerror="window.hit=1">&amp;'q'.pdf`;
  const { context, page } = await openCollector(h);
  await drop(page, [pdf(name)]);
  await expectToast(page, '1 Beleg abgelegt');
  assert.deepEqual(await rowNames(page), [name]);
  await page.fill('#q', `"><b>`);
  assert.equal(await page.inputValue('#q'), `"><b>`);
  await page.fill('#q', '&amp;');
  assert.deepEqual(await rowNames(page), [name]);
  await page.click('[data-view]');
  await page.waitForSelector('.viewer');
  assert.equal(await page.textContent('.viewer .hd span'), name);
  await page.keyboard.press('Escape');
  await page.click('[data-del]');
  assert.equal(await page.textContent('.dlg .bd .muted'),
    name + ' wird aus Quilvo Accounting entfernt. Die Originaldatei auf deinem Rechner bleibt.');
  assert.equal(await page.locator('#main img, .dlg img').count(), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
  await context.close();
});

test('a file store that never opens does not keep the collector from showing', async () => {
  const never = () => { indexedDB.open = () => ({}); };  // a request that neither succeeds nor fails
  const { context, page } = await openCollector(h, { clock: false, init: [never] });
  assert.match(await page.textContent('#main'), /Rechnungen hier reinziehen/);
  await context.close();
});
