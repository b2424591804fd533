// Receipts' bytes in IndexedDB, one transaction per operation: the store of a plain browser, and in
// the desktop window only what was stored there before the shell kept the bytes, until it has moved.
import { shell } from './shell-store.js';

const DB_NAME = 'quilvo-accounting-files';
const STORE = 'f';

let idb = null;
// One opening per page: a file picked or dropped before the start-up has opened the store waits for
// it instead of finding no store.
let opening = null;
// An opening that never ends (seen after the engine was killed mid-transaction) must not keep the
// collector from showing: past this wait the page goes on without the store, which still joins if
// it opens later.
const IDB_OPEN_WAIT_MS = 5000;

export function idbOpen() {
  opening ??= new Promise(done => {
    setTimeout(done, IDB_OPEN_WAIT_MS);
    try {
      const rq = indexedDB.open(DB_NAME, 1);
      let madeAnew = false;
      rq.onupgradeneeded = () => {
        // In the window the database only ever holds receipts from before the shell kept them; once
        // they have moved it is deleted, and a later start must not make it anew. The engine keeps
        // an empty database of version 0 after the opening is called off, which goes as well.
        if (shell) {
          madeAnew = true;
          rq.transaction.abort();
        } else {
          rq.result.createObjectStore(STORE);
        }
      };
      rq.onsuccess = () => { idb = rq.result; done(); };
      rq.onerror = () => {
        if (madeAnew) indexedDB.deleteDatabase(DB_NAME);
        done();
      };
    } catch {
      done();
    }
  });
  return opening;
}

// Whether the database is open, and whether it holds the receipts' store (one from an older
// opening may not).
export const idbIsOpen = () => idb !== null;
export const idbHasReceipts = () => idb !== null && idb.objectStoreNames.contains(STORE);

// Resolves once the transaction has ended: ok with the request's result, or the error it failed with.
export async function idbTx(mode, fn) {
  await idbOpen();
  return new Promise(done => {
    try {
      const tx = idb.transaction(STORE, mode);
      const rq = fn(tx.objectStore(STORE));
      tx.oncomplete = () => done({ ok: true, result: rq.result });
      tx.onerror = tx.onabort = () => done({ ok: false, error: tx.error });
    } catch (error) {
      done({ ok: false, error });
    }
  });
}

// Resolves with the request's result once its transaction has committed, else with null.
export async function idbReq(mode, fn) {
  const done = await idbTx(mode, fn);
  return done.ok ? done.result : null;
}

// Once nothing is left in IndexedDB its database goes, so its space on disk comes back: the engine
// keeps the file at full size when its records are deleted.
export async function dropIndexedDb() {
  idb.close();
  idb = null;
  await new Promise(done => {
    const rq = indexedDB.deleteDatabase(DB_NAME);
    rq.onsuccess = rq.onerror = rq.onblocked = () => done();
  });
}
