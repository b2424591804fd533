// Leaving the page: a long batch stores each receipt's record soon after its bytes, and the hook
// the desktop window calls before it closes stops the intake and writes every record whose bytes
// were stored, and a delayed write that is still pending.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, pdf, expectToast, expectWarning, storedState } from '../support/collector.mjs';
import { windowStore } from '../support/window-store.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const FILES = 300;
// A batch long enough to be caught in the middle: made in the page, picked through the file input.
const pickBigBatch = page => page.evaluate(n => {
  const picked = new DataTransfer();
  const body = new Uint8Array(200000).fill(120);
  for (let i = 0; i < n; i++) picked.items.add(new File(['%PDF-1.4 ', body, String(i)], `beleg-${1000 + i}.pdf`, { type: 'application/pdf' }));
  const input = document.getElementById('fileIn');
  input.files = picked.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
}, FILES);

// Keys in the file store and records in the stored state, read behind the page's back.
const stored = page => page.evaluate(() => new Promise(done => {
  const rq = indexedDB.open('quilvo-accounting-files', 1);
  rq.onsuccess = () => {
    const all = rq.result.transaction('f').objectStore('f').getAllKeys();
    all.onsuccess = () => {
      rq.result.close();
      const docs = JSON.parse(localStorage.getItem('quilvo-accounting') || '{}').docs || [];
      done({ keys: all.result, ids: docs.map(d => d.id), batchDone: document.querySelector('#toast span').textContent.includes('abgelegt') });
    };
  };
}));

const waitForStoredBytes = async (page, n) => {
  for (let i = 0; i < 200; i++) {
    if ((await stored(page)).keys.length >= n) return;
    await page.waitForTimeout(25);
  }
  throw new Error(`fewer than ${n} files stored`);
};

test('during a long batch each record is stored soon after its bytes', async () => {
  const { context, page } = await openCollector(h);
  await pickBigBatch(page);
  await waitForStoredBytes(page, 5);
  await page.waitForTimeout(400);
  const seen = await stored(page);
  assert.equal(seen.batchDone, false, 'the batch is still running');
  assert.ok(seen.ids.length >= 5, `records stored while the batch runs: ${seen.ids.length}`);
  assert.ok(seen.ids.every(id => seen.keys.includes(id)));
  await expectToast(page, `${FILES} Belege abgelegt`);
  assert.equal((await storedState(page)).docs.length, FILES);
  await context.close();
});

test('leaving mid-batch keeps a record for every stored file, once, and stores no further file', async () => {
  const { context, page } = await openCollector(h);
  await pickBigBatch(page);
  await waitForStoredBytes(page, 3);
  const left = await page.evaluate(async () => {
    const running = !document.querySelector('#toast span').textContent.includes('abgelegt');
    await window.__quilvoBeforeClose();
    const docs = JSON.parse(localStorage.getItem('quilvo-accounting')).docs;
    return { running, ids: docs.map(d => d.id) };
  });
  left.keys = (await stored(page)).keys;
  assert.equal(left.running, true, 'left while the batch was running');
  assert.ok(left.keys.length < FILES, 'the batch stopped');
  assert.deepEqual([...left.ids].sort(), [...left.keys].sort(), 'every stored file has its record');
  assert.equal(new Set(left.ids).size, left.ids.length, 'no record twice');
  await page.waitForTimeout(500);
  assert.deepEqual((await stored(page)).keys.sort(), [...left.keys].sort(), 'no file is stored after leaving');
  await context.close();
});

test('in the window, leaving mid-batch files every stored file in the order picked; the next start names the rest', async () => {
  const { context, page } = await openCollector(h, { init: [[windowStore, { delay: 80, persist: true }]] });
  const files = Array.from({ length: 80 }, (_, i) => pdf(`beleg-${100 + i}.pdf`, `Beleg ${i}`));
  await pick(page, files);
  await page.waitForFunction(() => window.storeFiles.size >= 10);
  const left = await page.evaluate(async () => {
    await window.__quilvoBeforeClose();
    return { docs: JSON.parse(localStorage.getItem('quilvo-accounting')).docs, keys: [...window.storeFiles.keys()] };
  });
  const n = left.docs.length;
  assert.ok(n >= 10 && n < files.length, `filed before leaving: ${n}`);
  assert.deepEqual(left.docs.map(d => d.id).sort(), left.keys.sort(), 'every stored file has its record, once');
  const order = left.docs.map(d => Number(d.name.slice(6, 9)));
  assert.deepEqual(order, [...order].sort((a, b) => a - b), 'records in the order picked');

  await page.reload();
  const rest = files.map(f => f.name).filter(name => !left.docs.some(d => d.name === name));
  await expectWarning(page, `${rest.length} Dateien wurden nicht abgelegt: ${rest.slice(0, 3).join(', ')} und ${rest.length - 3} weitere`, rest);
  assert.deepEqual((await storedState(page)).docs.map(d => d.id), left.docs.map(d => d.id));
  await context.close();
});

test('a status clicked just before leaving is stored by the hook', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('rechnung-1.pdf')]);
  await expectToast(page, '1 Beleg abgelegt');
  await page.clock.runFor(300);
  await page.click('.doc [data-st]');
  assert.equal((await storedState(page)).docs[0].status, 'open', 'the click saves after a delay');
  await page.evaluate(() => window.__quilvoBeforeClose());
  assert.equal((await storedState(page)).docs[0].status, 'done');
  await context.close();
});
