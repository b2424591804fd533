// The month export: archive layout (folders, stored entries, order, name counters), file name and
// statuses, the empty-month and missing-library answers, and receipts whose files are missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import {
  startHarness, openCollector, pick, pdf, expectToast, expectWarning, dismissWarning, storedState, zipEntries, deleteBytes,
} from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

async function exportZip(page) {
  const download = page.waitForEvent('download');
  await page.click('#zipBtn');
  const d = await download;
  return { name: d.suggestedFilename(), bytes: await readFile(await d.path()) };
}

const statuses = async page => (await storedState(page)).docs.map(d => d.status);

test('one folder per source present, stored entries in the order added, counters per folder', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [
    pdf('rechnung_2026-03.pdf', 'm1'), pdf('datev_2026-03.pdf', 'd1'), pdf('Rechnung_2026-03.pdf', 'm2'),
    pdf('rechnung_2026-03.pdf', 'm3'), pdf('amazon_2026-03.pdf', 'a1'), pdf('foto_2026-03', 'o1'),
    pdf('foto_2026-03', 'o2'), pdf('rechnung_2026-03 (2).pdf', 'm4'), pdf('amazon_2026-04.pdf', 'april'),
  ]);
  await expectToast(page, '9 Belege abgelegt');
  await page.click('#mPrev');
  await page.click('[data-chip=datev]');
  await page.fill('#q', 'nichts');
  const { name, bytes } = await exportZip(page);
  assert.equal(name, 'Quilvo Accounting 2026-03.zip');
  const entries = zipEntries(bytes);
  assert.deepEqual(entries.map(e => e.name), [
    'E-Mail/', 'E-Mail/rechnung_2026-03.pdf', 'DATEV/', 'DATEV/datev_2026-03.pdf', 'E-Mail/Rechnung_2026-03.pdf',
    'E-Mail/rechnung_2026-03 (2).pdf', 'Amazon/', 'Amazon/amazon_2026-03.pdf', 'Sonstiges/', 'Sonstiges/foto_2026-03',
    'Sonstiges/foto_2026-03 (2)', 'E-Mail/rechnung_2026-03 (2) (2).pdf',
  ]);
  assert.ok(entries.every(e => e.method === 0), 'every entry stored without compression');
  const zip = await JSZip.loadAsync(bytes);
  assert.equal(await zip.file('E-Mail/rechnung_2026-03 (2).pdf').async('string'), 'm3');
  assert.equal(await zip.file('Sonstiges/foto_2026-03 (2)').async('string'), 'o2');
  await expectToast(page, 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt');
  assert.deepEqual(await statuses(page), [...Array(8).fill('done'), 'open'], 'April stays open');
  assert.equal(await page.title(), '(1) Quilvo Accounting');

  const again = await exportZip(page);
  assert.deepEqual(zipEntries(again.bytes).map(e => e.name), entries.map(e => e.name), 'a done month exports again');
  await context.close();
});

test('the folder of "ostrel" is Ostrel and an unknown source goes to Sonstiges', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('ostrel_2026-03.pdf'), pdf('x_2026-03.pdf')]);
  await expectToast(page, '2 Belege abgelegt');
  await page.locator('.doc', { hasText: 'x_2026-03.pdf' }).locator('select').evaluate(s => {
    s.insertAdjacentHTML('beforeend', '<option value="gone">gone</option>');
    s.value = 'gone';
    s.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const { bytes } = await exportZip(page);
  assert.deepEqual(zipEntries(bytes).map(e => e.name), ['Ostrel/', 'Ostrel/ostrel_2026-03.pdf', 'Sonstiges/', 'Sonstiges/x_2026-03.pdf']);
  await context.close();
});

test('receipts without their file stay open and are named, every one, in a warning that stays', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('a_2026-03.pdf'), pdf('b_2026-03.pdf'), pdf('c_2026-03.pdf')]);
  await expectToast(page, '3 Belege abgelegt');
  const ids = (await storedState(page)).docs.map(d => d.id);
  await deleteBytes(page, ids[1]);
  const { bytes } = await exportZip(page);
  assert.deepEqual(zipEntries(bytes).map(e => e.name), ['Sonstiges/', 'Sonstiges/a_2026-03.pdf', 'Sonstiges/c_2026-03.pdf']);
  await expectWarning(page, 'Export gespeichert – b_2026-03.pdf hat keine Datei und fehlt im Export', ['b_2026-03.pdf']);
  assert.deepEqual(await statuses(page), ['done', 'open', 'done']);
  await dismissWarning(page);

  await deleteBytes(page, ids[2]);
  await page.click(`.doc[data-id="${ids[0]}"] [data-st]`);
  await page.click(`.doc[data-id="${ids[2]}"] [data-st]`);
  await exportZip(page);
  await expectWarning(page, 'Export gespeichert – 2 Belege ohne Datei fehlen im Export: b_2026-03.pdf, c_2026-03.pdf',
    ['b_2026-03.pdf', 'c_2026-03.pdf']);
  await dismissWarning(page);

  await deleteBytes(page, ids[0]);
  await page.clock.runFor(300);
  const before = await storedState(page);
  let downloads = 0;
  page.on('download', () => downloads++);
  await page.click('#zipBtn');
  await expectWarning(page, 'Keine Dateien gefunden – nichts exportiert', ['a_2026-03.pdf', 'b_2026-03.pdf', 'c_2026-03.pdf']);
  await page.waitForTimeout(300);
  assert.equal(downloads, 0);
  assert.deepEqual(await storedState(page), before, 'nothing changes');
  await context.close();
});

// Behaviour changed on purpose: a receipt handed over before whose file is gone used to be left out
// without a word; now it is named like any other receipt left out, and keeps its status.
test('receipts handed over before that lack their file are named too, and keep their status', async () => {
  // Three receipts per case: whether each keeps its file and whether it was handed over before.
  const cases = [
    { name: 'a done one without file', file: [1, 0, 1], done: [0, 1, 0],
      says: 'Export gespeichert – b_2026-03.pdf hat keine Datei und fehlt im Export', names: ['b_2026-03.pdf'], after: ['done', 'done', 'done'] },
    { name: 'one open and one done without file', file: [1, 0, 0], done: [0, 1, 0],
      says: 'Export gespeichert – 2 Belege ohne Datei fehlen im Export: b_2026-03.pdf, c_2026-03.pdf',
      names: ['b_2026-03.pdf', 'c_2026-03.pdf'], after: ['done', 'done', 'open'] },
    { name: 'two open without file beside a done one', file: [0, 1, 0], done: [0, 1, 0],
      says: 'Export gespeichert – 2 Belege ohne Datei fehlen im Export: a_2026-03.pdf, c_2026-03.pdf',
      names: ['a_2026-03.pdf', 'c_2026-03.pdf'], after: ['open', 'done', 'open'] },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h);
    await pick(page, [pdf('a_2026-03.pdf'), pdf('b_2026-03.pdf'), pdf('c_2026-03.pdf')]);
    await expectToast(page, '3 Belege abgelegt');
    const ids = (await storedState(page)).docs.map(d => d.id);
    for (const [i, id] of ids.entries()) {
      if (c.done[i]) await page.click(`.doc[data-id="${id}"] [data-st]`);
      if (!c.file[i]) await deleteBytes(page, id);
    }
    await exportZip(page);
    await expectWarning(page, c.says, c.names);
    assert.deepEqual(await statuses(page), c.after, c.name);
    await context.close();
  }
});

test('an empty month and a missing library export nothing', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('r_2026-02.pdf')]);
  await expectToast(page, '1 Beleg abgelegt');
  await page.click('#mNext');
  await page.click('#zipBtn');
  await expectToast(page, 'In März 2026 sind noch keine echten Belege.');
  await page.click('#mPrev');
  await page.evaluate(() => { window.JSZip = undefined; });
  await page.click('#zipBtn');
  await expectToast(page, 'ZIP-Export gerade nicht verfügbar');
  assert.deepEqual(await statuses(page), ['open']);
  await context.close();
});

// The desktop window's bridge stands in for the shell; the test answers for the shell's downloads.
const asDesktop = () => { Object.defineProperty(window, 'quilvo', { value: Object.freeze({ invoke: async () => null }) }); };
const tellDownload = (page, report) => page.evaluate(r => window.__quilvoDownload(JSON.stringify(r)), report);

async function startExport(page) {
  const download = page.waitForEvent('download');
  await page.click('#zipBtn');
  return (await download).url();
}

test('in the desktop window a failed save names its reason and keeps every status', async () => {
  const { context, page } = await openCollector(h, { init: [asDesktop] });
  await pick(page, [pdf('a_2026-03.pdf'), pdf('b_2026-03.pdf')]);
  await expectToast(page, '2 Belege abgelegt');
  const cases = [
    { reason: 'space', message: 'Export konnte nicht gespeichert werden – Speicher voll?' },
    { reason: 'unwritable', message: 'Export konnte nicht gespeichert werden – Downloads-Ordner nicht beschreibbar' },
    { reason: 'other', message: 'Export konnte nicht gespeichert werden' },
  ];
  for (const c of cases) {
    const url = await startExport(page);
    await tellDownload(page, { url, phase: 'started' });
    await tellDownload(page, { url, phase: 'done', ok: false, reason: c.reason });
    await expectToast(page, c.message);
    await page.clock.runFor(300);
    assert.deepEqual(await statuses(page), ['open', 'open'], c.reason);
  }
  const url = await startExport(page);
  await tellDownload(page, { url: 'blob:' + h.server.url + '/elsewhere', phase: 'done', ok: true });
  await page.waitForTimeout(300);
  assert.deepEqual(await statuses(page), ['open', 'open'], 'a report on another download changes nothing');
  await tellDownload(page, { url, phase: 'done', ok: true });
  await expectToast(page, 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt');
  assert.deepEqual(await statuses(page), ['done', 'done']);
  await context.close();
});

test('a second click while an export is being made starts no second export', async () => {
  for (const desktop of [false, true]) {
    const { context, page } = await openCollector(h, desktop ? { init: [asDesktop] } : {});
    await pick(page, [pdf('a_2026-03.pdf'), pdf('b_2026-03.pdf')]);
    await expectToast(page, '2 Belege abgelegt');
    const downloads = [];
    page.on('download', d => downloads.push(d.url()));
    await page.evaluate(() => { const b = document.getElementById('zipBtn'); b.click(); b.click(); });
    await page.waitForTimeout(1000);
    if (desktop) {
      await page.click('#zipBtn');  // still waiting for the shell's word on the first
      await page.waitForTimeout(500);
      assert.equal(downloads.length, 1, 'desktop: one download while waiting');
      await tellDownload(page, { url: downloads[0], phase: 'done', ok: true });
      await expectToast(page, 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt');
      await startExport(page);
      assert.equal(downloads.length, 2, 'desktop: the next export after the first has ended');
    } else {
      assert.equal(downloads.length, 1, 'browser: a double click gives one download');
      await expectToast(page, 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt');
    }
    await context.close();
  }
});
