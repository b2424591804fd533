// Benchmarks: (b) intake of 200 files of 1 MiB each, dropped at once, against a floor that only
// reads the same files and stores each in IndexedDB in a transaction of its own; (c) the export of
// those 200 receipts against a floor that only reads their bytes back and runs JSZip on them. Both
// floors run in the same page of the same run.
// The export figures are the best of two turns each.
import { startHarness, openCollector, KEY } from '../support/collector.mjs';
import { report } from '../support/bench.mjs';

const FILES = 200, SIZE = 1 << 20;

const h = await startHarness();
try {
  const { page } = await openCollector(h, { clock: false, viewport: { width: 1440, height: 900 } });
  const r = await page.evaluate(async ({ FILES, SIZE, KEY }) => {
    const files = Array.from({ length: FILES }, (_, i) => {
      const bytes = new Uint8Array(SIZE);
      for (let j = 0; j < SIZE; j += 4096) bytes[j] = (i + j) & 255;
      return new File([bytes], `beleg_${i}.pdf`, { type: 'application/pdf' });
    });
    const toastIs = test => new Promise(done => {
      const span = document.querySelector('#toast span');
      const seen = () => { if (test(span.textContent)) { obs.disconnect(); done(performance.now()); } };
      const obs = new MutationObserver(seen);
      obs.observe(span, { childList: true, characterData: true, subtree: true });
    });
    const tx = (db, store, mode, fn) => new Promise((ok, fail) => {
      const t = db.transaction(store, mode);
      const rq = fn(t.objectStore(store));
      t.oncomplete = () => ok(rq.result);
      t.onerror = t.onabort = () => fail(t.error);
    });
    const openDb = (name, create) => new Promise(ok => {
      const rq = indexedDB.open(name, 1);
      rq.onupgradeneeded = () => create && rq.result.createObjectStore('f');
      rq.onsuccess = () => ok(rq.result);
    });

    // (b) floor: read and store, one file after the other.
    const floorDb = await openDb('bench-floor', true);
    let t0 = performance.now();
    for (const [i, f] of files.entries()) {
      const buf = await f.arrayBuffer();
      await tx(floorDb, 'f', 'readwrite', s => s.put(buf, 'k' + i));
    }
    const intakeFloor = performance.now() - t0;
    await tx(floorDb, 'f', 'readwrite', s => s.clear());

    // (b) the collector: one drop of all files, until its message.
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(f);
    const filed = toastIs(t => t === `${FILES} Belege abgelegt`);
    t0 = performance.now();
    document.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
    const intakeApp = (await filed) - t0;

    // (c) in turns, best of two each, since the machine's load varies: the floor reads the stored
    // bytes back and builds the archive; the collector runs its export button until its message.
    const docs = JSON.parse(localStorage.getItem(KEY)).docs;
    const appDb = await openDb('quilvo-accounting-files', false);
    let exportFloor = Infinity, exportApp = Infinity, bytes;
    for (let round = 0; round < 2; round++) {
      t0 = performance.now();
      const zip = new JSZip();
      for (const d of docs) zip.folder('Sonstiges').file(d.name, await tx(appDb, 'f', 'readonly', s => s.get(d.id)));
      bytes = await zip.generateAsync({ type: 'arraybuffer' });
      exportFloor = Math.min(exportFloor, performance.now() - t0);
      bytes = bytes.byteLength;
      await new Promise(r => setTimeout(r, 2500));
      const exported = toastIs(t => t.startsWith('Export gespeichert'));
      t0 = performance.now();
      document.querySelector('#zipBtn').click();
      exportApp = Math.min(exportApp, (await exported) - t0);
      await new Promise(r => setTimeout(r, 2500));
    }
    appDb.close();
    return { intakeFloor, intakeApp, exportFloor, exportApp, docs: docs.length, zipBytes: bytes };
  }, { FILES, SIZE, KEY });
  if (r.docs !== FILES) throw new Error(`expected ${FILES} receipts, found ${r.docs}`);
  report('intake of 200 files of 1 MiB', r.intakeApp, r.intakeFloor, 'at most 1.3x');
  report('export of 200 receipts of 1 MiB', r.exportApp, r.exportFloor, 'at most 1.2x');
} finally {
  await h.close();
}
