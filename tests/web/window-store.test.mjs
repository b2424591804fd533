// Receipts kept in the desktop window's store (a stand-in here) and what the collector says of them:
// overlapping puts that still file in the order picked, the intake's journal and the start that
// settles it, stored files that are not their receipt's size, deletes the disk refuses, and the one
// move out of IndexedDB.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { startHarness, openCollector, pick, pdf, expectToast, storedState, rowNames, KEY } from '../support/collector.mjs';
import { windowStore } from '../support/window-store.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const JOURNAL = KEY + '-intake';
const MiB = 1 << 20;

// What the stand-in holds under id, as text (null when nothing).
const held = (page, id) => page.evaluate(id => {
  const f = window.storeFiles.get(id);
  return f ? new TextDecoder().decode(f) : null;
}, id);

const journal = page => page.evaluate(k => localStorage.getItem(k), JOURNAL);

// Writes a journal before the first load of the tab only, as a run that ended mid-intake left it.
const seedJournal = text => [([key, value]) => {
  if (window !== top || sessionStorage.getItem('journal')) return;
  sessionStorage.setItem('journal', '1');
  localStorage.setItem(key, value);
}, [JOURNAL, text]];

async function exportZip(page) {
  const download = page.waitForEvent('download');
  await page.click('#zipBtn');
  return JSZip.loadAsync(await readFile(await (await download).path()));
}

test('overlapping puts file in the order picked; the bodies on their way stay bounded', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, { delay: 40 }]] });
  const files = Array.from({ length: 40 }, (_, i) => pdf(`beleg-${String(i).padStart(2, '0')}.pdf`, `Beleg ${i} `.repeat(i + 1)));
  // Three parts, each read from the file as it is sent.
  const large = Buffer.alloc(18 * MiB, 7);
  large.write('%PDF groß', 0);
  files.splice(20, 0, { name: 'gross.pdf', mimeType: 'application/pdf', buffer: large });
  await pick(page, files);
  assert.ok(JSON.parse(await journal(page)).length === 41, 'the batch is noted before it stores');
  await expectToast(page, '41 Belege abgelegt');
  const { docs } = await storedState(page);
  assert.deepEqual(docs.map(d => d.name), files.map(f => f.name));
  for (const [i, d] of docs.entries()) {
    if (d.name === 'gross.pdf') assert.equal(await page.evaluate(id => window.storeFiles.get(id).byteLength, d.id), large.length);
    else assert.equal(await held(page, d.id), files[i].buffer.toString());
  }
  assert.ok(docs.every((d, i) => i === 0 || d.added > docs[i - 1].added));
  const log = await page.evaluate(() => window.storeLog);
  assert.ok(log.mostOnTheWay > 1 && log.mostOnTheWay <= 16, `puts at once: ${log.mostOnTheWay}`);
  assert.ok(log.mostBytes <= 16 * MiB, `bodies on their way: ${log.mostBytes}`);
  assert.equal(log.largestPart, 8 * MiB);
  assert.equal(await journal(page), null, 'an ended batch leaves no note');
  await context.close();
});

test('the start after a cut-short intake files what was kept and names the rest, removing nothing', async () => {
  let added = 1773565200000;
  const note = (id, name, size) => ({ id, name, src: 'other', month: '2026-03', status: 'open', type: 'application/pdf', size, added: added++ });
  const cases = [
    {
      name: 'kept, short, missing and already filed',
      docs: [note('lzaaaaaa01', 'da.pdf', 2)],
      journal: JSON.stringify([note('lzaaaaaa01', 'da.pdf', 2), note('lzaaaaaa02', 'ganz.pdf', 4),
        note('lzaaaaaa03', 'kurz.pdf', 9), note('lzaaaaaa04', 'weg.pdf', 3), { id: '../x', name: 'böse', size: 1 }]),
      seed: { lzaaaaaa01: 'da', lzaaaaaa02: 'ganz', lzaaaaaa03: 'kurz' },
      rows: ['ganz.pdf', 'da.pdf'],
      warning: '2 Dateien wurden beim letzten Schließen nicht abgelegt: kurz.pdf, weg.pdf',
    },
    {
      name: 'one missing',
      docs: [],
      journal: JSON.stringify([note('lzaaaaaa05', 'weg.pdf', 3)]),
      seed: {},
      rows: [],
      warning: 'weg.pdf wurde beim letzten Schließen nicht abgelegt',
    },
    { name: 'an unreadable journal', docs: [], journal: '{"nicht', seed: { lzaaaaaa06: 'x' }, rows: [], warning: '' },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, {
      state: { docs: c.docs }, init: [[windowStore, { seed: c.seed }], seedJournal(c.journal)],
    });
    await page.waitForFunction(() => !document.querySelector('#toast.on') || document.querySelector('#toast span').textContent);
    if (c.warning) await expectToast(page, c.warning);
    else await page.clock.runFor(500);
    if (c.rows.length) assert.deepEqual(await rowNames(page), c.rows, c.name);
    assert.deepEqual((await storedState(page)).docs.map(d => d.name), c.rows.slice().reverse(), c.name);
    for (const id of Object.keys(c.seed)) assert.ok(await held(page, id), `${c.name}: ${id} still stored`);
    if (c.warning) assert.equal(await journal(page), null, c.name);
    await context.close();
  }
});

// Replaces the bytes stored under the receipt named name, behind the app's back.
const damage = (page, name, bytes, where) => page.evaluate(async ([key, name, bytes, where]) => {
  const d = JSON.parse(localStorage.getItem(key)).docs.find(r => r.name === name);
  const body = new TextEncoder().encode(bytes);
  if (where === 'window') { window.storeFiles.set(d.id, body); return; }
  await new Promise(done => {
    const rq = indexedDB.open('quilvo-accounting-files', 1);
    rq.onsuccess = () => {
      const tx = rq.result.transaction('f', 'readwrite');
      tx.objectStore('f').put(body.buffer, d.id);
      tx.oncomplete = () => { rq.result.close(); done(); };
    };
  });
}, [KEY, name, bytes, where]);

test('a stored file that is not its receipt\'s size is called damaged and stays out of the export', async () => {
  for (const where of ['window', 'indexeddb']) {
    const init = where === 'window' ? [[windowStore, {}]] : [];
    const { context, page } = await openCollector(h, { init });
    await pick(page, [pdf('kurz_2026-03.pdf', 'A'.repeat(100)), pdf('lang_2026-03.pdf', 'B'.repeat(100)), pdf('ganz_2026-03.pdf', 'C')]);
    await expectToast(page, '3 Belege abgelegt');
    await damage(page, 'kurz_2026-03.pdf', 'A'.repeat(40), where);
    await damage(page, 'lang_2026-03.pdf', 'B'.repeat(130), where);

    await page.locator('.doc', { hasText: 'kurz_2026-03.pdf' }).locator('[data-view]').click();
    await page.waitForSelector('.viewer .vb.none');
    assert.equal(await page.textContent('.viewer .vb'), 'Die Datei ist beschädigt – 40 Bytes von 100 Bytes vorhanden.', where);
    await page.keyboard.press('Escape');
    await page.locator('.doc', { hasText: 'lang_2026-03.pdf' }).locator('[data-view]').click();
    await page.waitForSelector('.viewer .vb.none');
    assert.equal(await page.textContent('.viewer .vb'), 'Die Datei ist beschädigt – 130 Bytes statt 100 Bytes vorhanden.', where);
    await page.keyboard.press('Escape');

    const zip = await exportZip(page);
    assert.deepEqual(Object.keys(zip.files), ['Sonstiges/', 'Sonstiges/ganz_2026-03.pdf'], where);
    await expectToast(page, 'Export gespeichert – 2 beschädigte Belege fehlen im Export: kurz_2026-03.pdf, lang_2026-03.pdf');
    assert.deepEqual((await storedState(page)).docs.map(d => d.status), ['open', 'open', 'done'], where);
    await context.close();
  }
});

test('an export of many small receipts reads them several in one request, each whole', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, { delay: 5 }]] });
  const files = Array.from({ length: 150 }, (_, i) => pdf(`klein-${String(i).padStart(3, '0')}_2026-03.pdf`, `Beleg ${i} `.repeat(i % 40 + 1)));
  // one of them too large for a shared read
  files[70] = pdf('mittel_2026-03.pdf', 'M'.repeat(300 << 10));
  await pick(page, files);
  await expectToast(page, '150 Belege abgelegt');
  const readsBefore = await page.evaluate(() => window.storeLog.reads);
  const zip = await exportZip(page);
  const reads = await page.evaluate(() => window.storeLog.reads) - readsBefore;
  assert.ok(reads <= 10, `reads for 150 receipts: ${reads}`);
  for (const f of files) assert.equal(await zip.file('Sonstiges/' + f.name).async('string'), f.buffer.toString(), f.name);
  await context.close();
});

// Every delete's transaction in IndexedDB aborts, as on a failing disk.
const ABORTING_DELETES = () => {
  const del = IDBObjectStore.prototype.delete;
  IDBObjectStore.prototype.delete = function (...args) {
    const rq = del.apply(this, args);
    this.transaction.abort();
    return rq;
  };
};

test('a delete the disk refuses keeps the receipt and says why', async () => {
  const cases = [
    { name: 'write-protected file', init: [[windowStore, { deleteStatus: 500, text: 'cannot delete: Operation not permitted' }]], why: 'Datei ist schreibgeschützt' },
    { name: 'read-only disk', init: [[windowStore, { deleteStatus: 500, text: 'cannot delete: Read-only file system' }]], why: 'Datei ist schreibgeschützt' },
    { name: 'I/O error', init: [[windowStore, { deleteStatus: 500, text: 'cannot delete: Input/output error' }]], why: 'Fehler beim Löschen' },
    { name: 'IndexedDB aborts', init: [ABORTING_DELETES], why: 'Fehler beim Löschen' },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { init: c.init });
    await pick(page, [pdf('bleibt.pdf')]);
    await expectToast(page, '1 Beleg abgelegt');
    await page.click('[data-del]');
    await page.click('.dlg [data-ok]');
    await expectToast(page, `bleibt.pdf konnte nicht entfernt werden – ${c.why}`);
    assert.deepEqual(await rowNames(page), ['bleibt.pdf'], c.name);
    assert.deepEqual((await storedState(page)).docs.map(d => d.name), ['bleibt.pdf'], c.name);
    await context.close();
  }
});

const databases = page => page.evaluate(async () => (await indexedDB.databases()).map(d => d.name));

test('receipts move out of IndexedDB once, and its database goes; a full disk stops the move and says so', async () => {
  for (const full of [false, true]) {
    // The first load is a plain browser's; the reload after it runs in the window.
    const afterReload = [opts => {
      if (window !== top) return;
      if (!sessionStorage.getItem('inWindow')) { sessionStorage.setItem('inWindow', '1'); return; }
      window.__windowStore(opts);
    }, full ? { putStatus: 507, text: 'disk full' } : {}];
    const { context, page } = await openCollector(h, { init: [`window.__windowStore = ${windowStore}`, afterReload] });
    await pick(page, [pdf('a_2026-03.pdf', 'eins'), pdf('b_2026-03.pdf', 'zwei'), pdf('c_2026-03.pdf', 'drei')]);
    await expectToast(page, '3 Belege abgelegt');
    const { docs } = await storedState(page);
    await page.reload();
    await page.waitForSelector('#main > .page');
    if (full) {
      await expectToast(page, 'Umzug der Belege angehalten – Speicher voll. Die übrigen Belege bleiben lesbar.');
      assert.ok((await databases(page)).includes('quilvo-accounting-files'));
    } else {
      await page.waitForFunction(async () => !(await indexedDB.databases()).some(d => d.name === 'quilvo-accounting-files'));
      for (const [i, text] of ['eins', 'zwei', 'drei'].entries()) assert.equal(await held(page, docs[i].id), text);
    }
    const zip = await exportZip(page);
    for (const [i, text] of ['eins', 'zwei', 'drei'].entries()) {
      assert.equal(await zip.file(`Sonstiges/${docs[i].name}`).async('string'), text, `full: ${full}`);
    }
    await context.close();
  }
});
