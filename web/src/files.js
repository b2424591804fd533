// File store: each receipt's bytes in IndexedDB under the receipt's id, one transaction per
// operation. Nothing here rejects: an unavailable store stores nothing and finds nothing.

const DB_NAME = 'quilvo-accounting-files';
const STORE = 'f';

let idb = null;
// One opening per page: a file picked or dropped before the start-up has opened the store waits for
// it instead of finding no store.
let opening = null;

export function idbOpen() {
  opening ??= new Promise(done => {
    try {
      const rq = indexedDB.open(DB_NAME, 1);
      rq.onupgradeneeded = () => rq.result.createObjectStore(STORE);
      rq.onsuccess = () => { idb = rq.result; done(); };
      rq.onerror = () => done();
    } catch {
      done();
    }
  });
  return opening;
}

// Resolves with the request's result once its transaction has committed, else with null.
export async function idbReq(mode, fn) {
  await idbOpen();
  return new Promise(done => {
    try {
      const tx = idb.transaction(STORE, mode);
      const rq = fn(tx.objectStore(STORE));
      tx.oncomplete = () => done(rq.result);
      tx.onerror = tx.onabort = () => done(null);
    } catch {
      done(null);
    }
  });
}

// True only when the bytes were committed; the intake must not report a receipt whose file is lost.
export async function putFile(id, buf) {
  return (await idbReq('readwrite', s => s.put(buf, id))) != null;
}

export async function getFile(id) {
  return (await idbReq('readonly', s => s.get(id))) ?? null;
}

export async function delFile(id) {
  await idbReq('readwrite', s => s.delete(id));
}
