// Receipts kept in the desktop window's store (a stand-in here) and what the collector says of them:
// overlapping puts that still file in the order picked, the intake's journal and the start that
// settles it, stored files that are not their receipt's size, deletes the disk refuses, and the one
// move out of IndexedDB.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import {
  startHarness, openCollector, pick, pdf, expectToast, expectWarning, dismissWarning, storedState, rowNames, KEY,
} from '../support/collector.mjs';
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

// The names in each note the stand-in holds.
const notesHeld = page => page.evaluate(() => [...window.storeNotes.values()].map(n => n.records.map(r => r.name)));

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
  // Behaviour changed on purpose: the note is the shell's now, on disk before the first put, and it
  // stays after the batch (the records reach the disk later); a later start settles it.
  assert.equal(log.unnoted, 0, 'every put was noted before it started');
  assert.deepEqual(await notesHeld(page), [files.map(f => f.name)], 'the batch\'s note stays');
  assert.equal(await journal(page), null, 'nothing noted in localStorage');
  await context.close();
});

// Behaviour changed on purpose: a noted file that is there but not whole gets its record back (the
// viewer and the export call it damaged) instead of being named as not added; the notes are the
// shell's; a file whose read the disk refuses stays noted; the warning no longer says "beim letzten
// Schließen" and stays until dismissed, naming every file.
test('a start settles earlier notes: kept files filed, missing ones named once, unreadable ones left noted', async () => {
  let added = 1773565200000;
  const note = (id, name, size) => ({ id, name, src: 'other', month: '2026-03', status: 'open', type: 'application/pdf', size, added: added++ });
  const da = note('lzaaaaaa01', 'da.pdf', 2), ganz = note('lzaaaaaa02', 'ganz.pdf', 4), kurz = note('lzaaaaaa03', 'kurz.pdf', 9);
  const weg = note('lzaaaaaa04', 'weg.pdf', 3), zu = note('lzaaaaaa05', 'zu.pdf', 2), doppelt = note('lzaaaaaa06', 'doppelt.pdf', 3);
  const cases = [
    {
      name: 'kept, short, missing, unreadable, already filed and noted twice',
      docs: [da],
      notes: [{ note: 'aaaaaaaaaaaaaaaa', records: [da, ganz, kurz, weg, doppelt, { id: '../x', name: 'böse', size: 1 }] },
        { note: 'bbbbbbbbbbbbbbbb', records: [zu, doppelt, ganz] }],
      seed: { lzaaaaaa01: 'da', lzaaaaaa02: 'ganz', lzaaaaaa03: 'kurz', lzaaaaaa05: 'zu' },
      unreadable: { lzaaaaaa05: 'not permitted' },
      rows: ['kurz.pdf', 'ganz.pdf', 'da.pdf'],
      warning: ['2 Dateien wurden nicht abgelegt: weg.pdf, doppelt.pdf', ['weg.pdf', 'doppelt.pdf']],
      // The records given back stay noted until a start finds them on disk; the unreadable one stays.
      left: [['ganz.pdf', 'kurz.pdf'], ['zu.pdf', 'ganz.pdf']],
      later: [['zu.pdf']],
    },
    {
      name: 'one missing',
      docs: [],
      notes: [{ note: 'cccccccccccccccc', records: [weg] }],
      seed: {},
      rows: [],
      warning: ['weg.pdf wurde nicht abgelegt', ['weg.pdf']],
      left: [],
      later: [],
    },
    { name: 'notes without a receipt', docs: [], notes: [{ note: 'dddddddddddddddd', records: [{ id: 'lzaaaaaa07' }, { id: 'lzaaaaaa07', name: 'x.pdf', size: 0 }, { id: '../x', name: 'y', size: 1 }] }],
      seed: { lzaaaaaa07: 'x' }, rows: [], left: [], later: [] },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, {
      state: { docs: c.docs }, init: [[windowStore, { seed: c.seed, notes: c.notes, unreadable: c.unreadable, persist: true }]],
    });
    if (c.warning) await expectWarning(page, ...c.warning);
    else await page.clock.runFor(500);
    await page.waitForFunction(n => window.storeNotes.size === n, c.left.length);
    assert.deepEqual(await notesHeld(page), c.left, c.name);
    if (c.rows.length) assert.deepEqual(await rowNames(page), c.rows, c.name);
    assert.deepEqual((await storedState(page)).docs.map(d => d.name), c.rows.slice().reverse(), c.name);
    for (const id of Object.keys(c.seed)) assert.ok(await held(page, id), `${c.name}: ${id} still stored`);

    // The next start finds the records on disk and settles their notes, naming nothing again.
    await page.reload();
    await page.waitForSelector('#main > .page');
    await page.waitForFunction(n => window.storeNotes.size === n, c.later.length);
    assert.deepEqual(await notesHeld(page), c.later, `${c.name}, next start`);
    assert.equal(await page.locator('#toast.stay.on').count(), 0, `${c.name}: nothing named at the next start`);
    assert.deepEqual((await storedState(page)).docs.map(d => d.name), c.rows.slice().reverse(), `${c.name}, next start`);
    await context.close();
  }
});

test('a batch whose note the disk refused is still stored, without a word more', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, { noteFails: true }]] });
  await pick(page, [pdf('eins.pdf', 'A'), pdf('zwei.pdf', 'B')]);
  await expectToast(page, '2 Belege abgelegt');
  assert.deepEqual(await rowNames(page), ['zwei.pdf', 'eins.pdf']);
  await context.close();
});

// An intake note a run of an older version left in localStorage is settled in the window as well.
test('a note an older version left beside the state is settled in the window', async () => {
  const old = { id: 'lzaaaaaa08', name: 'alt.pdf', src: 'other', month: '2026-03', status: 'open', type: '', size: 3, added: 1773565200000 };
  const gone = { ...old, id: 'lzaaaaaa09', name: 'fort.pdf' };
  const { context, page } = await openCollector(h, { init: [[windowStore, { seed: { lzaaaaaa08: 'alt' } }], seedJournal(JSON.stringify([old, gone]))] });
  await expectWarning(page, 'fort.pdf wurde nicht abgelegt', ['fort.pdf']);
  assert.deepEqual(await rowNames(page), ['alt.pdf']);
  await context.close();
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
    await expectWarning(page, 'Export gespeichert – 2 beschädigte Belege fehlen im Export: kurz_2026-03.pdf, lang_2026-03.pdf',
      ['kurz_2026-03.pdf', 'lang_2026-03.pdf']);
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

const LOST = { id: 'lzaaaaaa10', name: 'verloren.pdf', src: 'other', month: '2026-03', status: 'open', type: '', size: 3, added: 1773565200000 };

const databases = page => page.evaluate(async () => (await indexedDB.databases()).map(d => d.name));

test('receipts move out of IndexedDB once, and its database goes; a full disk stops the move and says so', async () => {
  for (const full of [false, true]) {
    // The first load is a plain browser's; the reload after it runs in the window.
    const afterReload = [opts => {
      if (window !== top) return;
      if (!sessionStorage.getItem('inWindow')) { sessionStorage.setItem('inWindow', '1'); return; }
      window.__windowStore(opts);
    }, full ? { putStatus: 507, text: 'disk full', notes: [{ note: 'eeeeeeeeeeeeeeee', records: [LOST] }] } : {}];
    const { context, page } = await openCollector(h, { init: [`window.__windowStore = ${windowStore}`, afterReload] });
    await pick(page, [pdf('a_2026-03.pdf', 'eins'), pdf('b_2026-03.pdf', 'zwei'), pdf('c_2026-03.pdf', 'drei')]);
    await expectToast(page, '3 Belege abgelegt');
    const { docs } = await storedState(page);
    await page.reload();
    await page.waitForSelector('#main > .page');
    if (full) {
      // Both warnings of this start are shown, one after the other, in whichever order they came:
      // the move's and the one naming a file not added, which waits for the person to close it.
      const moveStopped = 'Umzug der Belege angehalten – Speicher voll. Die übrigen Belege bleiben lesbar.';
      await page.waitForSelector('#toast.on');
      const stayFirst = (await page.locator('#toast.stay.on').count()) > 0;
      if (!stayFirst) await expectToast(page, moveStopped);
      await expectWarning(page, 'verloren.pdf wurde nicht abgelegt', ['verloren.pdf']);
      await dismissWarning(page);
      if (stayFirst) await expectToast(page, moveStopped);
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

// The id of the receipt named name in the stored state.
const idOf = async (page, name) => (await storedState(page)).docs.find(d => d.name === name).id;

test('the viewer tells each state of a read apart, for small and large receipts', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, {}]] });
  const large = 'L'.repeat(300 << 10);  // read in parts, not in a shared request
  await pick(page, [pdf('klein.pdf', 'klein'), pdf('gross.pdf', large)]);
  await expectToast(page, '2 Belege abgelegt');
  const cases = [
    { name: 'damaged', set: id => window.storeFiles.set(id, new TextEncoder().encode('ab')), says: damaged => `Die Datei ist beschädigt – ${damaged} vorhanden.` },
    { name: 'missing', set: id => window.storeFiles.delete(id), says: () => 'Die Datei wurde nicht gefunden.' },
    { name: 'not permitted', set: id => { window.storeUnreadable[id] = 'not permitted'; }, says: () => 'Die Datei konnte nicht gelesen werden – keine Berechtigung.' },
    { name: 'disk error', set: id => { window.storeUnreadable[id] = 'disk error'; }, says: () => 'Die Datei konnte nicht gelesen werden – Lesefehler des Datenträgers.' },
    { name: 'a folder', set: id => { window.storeUnreadable[id] = 'not a regular file'; }, says: () => 'Die Datei konnte nicht gelesen werden – keine gewöhnliche Datei.' },
    { name: 'strerror', set: id => { window.storeUnreadable[id] = 'Stale file handle'; }, says: () => 'Die Datei konnte nicht gelesen werden – unbekannter Fehler.' },
    { name: 'refused channel', set: () => { window.quilvo.invoke = () => Promise.reject('only the collector\'s page may reach the receipt store'); },
      says: () => 'Die Datei konnte nicht gelesen werden – unbekannter Fehler.' },
  ];
  for (const [file, damaged] of [['klein.pdf', '2 Bytes von 5 Bytes'], ['gross.pdf', '1 KB von 300 KB']]) {
    const id = await idOf(page, file);
    for (const c of cases) {
      await page.evaluate(([id, set]) => {
        window.keep = { file: window.storeFiles.get(id), invoke: window.quilvo.invoke };
        (0, eval)(`(${set})`)(id);
      }, [id, c.set.toString()]);
      await page.locator('.doc', { hasText: file }).locator('[data-view]').click();
      await page.waitForSelector('.viewer .vb.none');
      assert.equal(await page.textContent('.viewer .vb'), c.says(damaged), `${file}: ${c.name}`);
      await page.keyboard.press('Escape');
      await page.evaluate(id => {
        window.storeFiles.set(id, window.keep.file);
        window.quilvo.invoke = window.keep.invoke;
        delete window.storeUnreadable[id];
      }, id);
    }
    await page.locator('.doc', { hasText: file }).locator('[data-view]').click();
    await page.waitForSelector('.viewer iframe');
    await page.keyboard.press('Escape');
  }
  assert.deepEqual((await storedState(page)).docs.map(d => d.status), ['open', 'open']);
  await context.close();
});

test('the export names every receipt it leaves out by what its read found; the rest are handed over', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, {}]] });
  const names = ['ganz', 'weg', 'kurz', 'gesperrt', 'kaputt', 'auch'].map(n => `${n}_2026-03.pdf`);
  await pick(page, names.map(n => pdf(n, `Inhalt ${n}`)));
  await expectToast(page, '6 Belege abgelegt');
  const ids = Object.fromEntries(await Promise.all(names.map(async n => [n, await idOf(page, n)])));
  await page.evaluate(ids => {
    window.storeFiles.delete(ids['weg_2026-03.pdf']);
    window.storeFiles.set(ids['kurz_2026-03.pdf'], new Uint8Array(3));
    window.storeUnreadable[ids['gesperrt_2026-03.pdf']] = 'not permitted';
    window.storeUnreadable[ids['kaputt_2026-03.pdf']] = 'disk error';
  }, ids);
  const zip = await exportZip(page);
  assert.deepEqual(Object.keys(zip.files), ['Sonstiges/', 'Sonstiges/ganz_2026-03.pdf', 'Sonstiges/auch_2026-03.pdf']);
  await expectWarning(page, 'Export gespeichert – kurz_2026-03.pdf ist beschädigt und fehlt im Export · weg_2026-03.pdf hat keine Datei und ' +
    'fehlt im Export · 2 Belege konnten nicht gelesen werden und fehlen im Export: gesperrt_2026-03.pdf, kaputt_2026-03.pdf',
  ['kurz_2026-03.pdf', 'weg_2026-03.pdf', 'gesperrt_2026-03.pdf', 'kaputt_2026-03.pdf']);
  assert.deepEqual((await storedState(page)).docs.map(d => d.status), ['done', 'open', 'open', 'open', 'open', 'done']);
  await context.close();
});

test('a receipt removed while the export reads is neither counted nor named', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, {}]] });
  await pick(page, [pdf('a_2026-03.pdf'), pdf('b_2026-03.pdf')]);
  await expectToast(page, '2 Belege abgelegt');
  await page.evaluate(() => { window.storeReadGate = new Promise(open => { window.openReads = open; }); });
  const download = page.waitForEvent('download');
  await page.click('#zipBtn');
  await page.locator('.doc', { hasText: 'b_2026-03.pdf' }).locator('[data-del]').click();
  await page.click('.dlg [data-ok]');
  await expectToast(page, 'Beleg entfernt');
  await page.evaluate(() => window.openReads());
  const zip = await JSZip.loadAsync(await readFile(await (await download).path()));
  assert.deepEqual(Object.keys(zip.files), ['Sonstiges/', 'Sonstiges/a_2026-03.pdf']);
  await expectToast(page, 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt');
  assert.equal(await page.locator('#toast.stay.on').count(), 0);
  assert.deepEqual((await storedState(page)).docs.map(d => [d.name, d.status]), [['a_2026-03.pdf', 'done']]);
  await context.close();
});

// Reading a picked file fails once window.breakReads is set, as when it vanished from the disk.
const BREAKABLE_READS = () => {
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    return window.breakReads ? Promise.reject(new DOMException('gone', 'NotReadableError')) : read.call(this);
  };
};

test('a put stopped between its parts is given up at once by its token', async () => {
  const cases = [
    { name: 'the file vanished', stop: page => page.evaluate(() => { window.breakReads = true; }) },
    { name: 'the page leaves', stop: page => page.evaluate(() => window.__quilvoBeforeClose()) },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { init: [BREAKABLE_READS, [windowStore, { delay: 150 }]] });
    await pick(page, [{ name: 'gross.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(20 * MiB, 1) }]);
    await page.waitForFunction(() => window.storePuts.size === 1);
    await c.stop(page);
    await page.waitForFunction(() => window.storeLog.givenUp.length === 1);
    assert.equal(await page.evaluate(() => window.storePuts.size), 0, `${c.name}: no put left on its way`);
    assert.equal(await page.evaluate(() => window.storeFiles.size), 0, c.name);
    assert.deepEqual(await page.evaluate(() => window.storeLog.refused), [], c.name);
    await page.clock.runFor(500);
    assert.deepEqual((await storedState(page)).docs, [], c.name);
    await context.close();
  }
});

test('the stand-in keeps the store\'s rules for puts and deletes', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, {}]] });
  const steps = await page.evaluate(async () => {
    const req = async (method, query, body) => {
      const r = await fetch('/.store/lzbbbbbb01' + query, { method, body, headers: { 'X-Quilvo-Store': 'key' } });
      return `${r.status} ${await r.text()}`;
    };
    const part = n => new Uint8Array(n);
    const out = [];
    const first = await req('PUT', '?offset=0&size=6', part(2));
    const token = first.slice(4);
    out.push(/^202 [0-9a-z]{16}$/.test(first));
    out.push(await req('PUT', '?offset=0&size=6', part(2)));
    out.push(await req('DELETE', ''));
    out.push(await req('PUT', '?offset=2&size=6&put=zzzzzzzzzzzzzzzz', part(2)));
    out.push(await req('PUT', `?offset=2&size=6&put=${token}`, part(2)));
    out.push(await req('PUT', `?offset=2&size=6&put=${token}`, part(2)));
    out.push(await req('PUT', `?offset=4&size=6&put=${token}`, part(2)));
    const again = (await req('PUT', '?offset=0&size=6', part(2))).slice(4);
    out.push(await req('PUT', `?offset=2&size=8&put=${again}`, part(2)));
    const third = (await req('PUT', '?offset=0&size=4', part(2))).slice(4);
    out.push(await req('DELETE', `?put=${third}`));
    out.push(await req('PUT', `?offset=2&size=4&put=${third}`, part(2)));
    out.push(await req('PUT', '?offset=0&size=2', part(2)));
    out.push(await req('GET', ''));
    return out;
  });
  assert.deepEqual(steps, [
    true,
    '409 another put of this receipt is on its way',
    '409 a put of this receipt is on its way',
    '409 no such put of this receipt',
    '202 ',
    '409 part out of order',
    '409 no such put of this receipt',
    '409 the part declares another size than its put',
    '204 ',
    '409 no such put of this receipt',
    '201 2',
    '405 ',
  ]);
  await context.close();
});
