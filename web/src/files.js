// File store: each receipt's bytes under the receipt's id. In the desktop window the shell keeps them
// in a folder of its own, limited only by the disk, reached through the content scheme; in a plain
// browser IndexedDB keeps them, one transaction per operation. Nothing here rejects: an unavailable
// store stores nothing and finds nothing.

const DB_NAME = 'quilvo-accounting-files';
const STORE = 'f';

// What a put that failed tells the user about why.
export const FULL = 'Speicher voll';
export const FAILED = 'Fehler beim Speichern';

// The shell's store, when the page runs in the desktop window: its key is handed out once.
const shell = (() => {
  const offer = globalThis.quilvoStore;
  const key = offer?.take?.();
  return key ? { path: offer.path, header: offer.header, key } : null;
})();

// A put goes to the shell in parts of this size, so neither the engine nor the shell holds a large
// file whole on its way.
const PART = 8 << 20;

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
      rq.onupgradeneeded = () => rq.result.createObjectStore(STORE);
      rq.onsuccess = () => { idb = rq.result; done(); };
      rq.onerror = () => done();
    } catch {
      done();
    }
  });
  return opening;
}

// Resolves once the transaction has ended: ok with the request's result, or the error it failed with.
async function idbTx(mode, fn) {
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

const failure = (status, quota) => (status === 507 || quota ? FULL : FAILED);

async function shellReq(method, id, query = '', body = undefined) {
  try {
    return await fetch(shell.path + id + query, { method, body, cache: 'no-store', headers: { [shell.header]: shell.key } });
  } catch {
    return null;
  }
}

// The parts follow each other; the last one commits the file and answers with its stored size.
async function shellPut(id, buf) {
  const bytes = new Uint8Array(buf), size = bytes.byteLength;
  for (let at = 0; ;) {
    const end = Math.min(size, at + PART);
    const r = await shellReq('PUT', id, `?offset=${at}&size=${size}`, bytes.subarray(at, end));
    if (!r?.ok) return failure(r?.status);
    if (end >= size) return r.status === 201 && (await r.text()) === String(size) ? '' : FAILED;
    at = end;
  }
}

// Resolves with '' once the bytes are kept, else with why not (FULL or FAILED): the intake must not
// report a receipt whose file is lost, and tells the user why.
export async function putFile(id, buf) {
  if (shell) return shellPut(id, buf);
  const done = await idbTx('readwrite', s => s.put(buf, id));
  return done.ok ? '' : failure(0, done.error?.name === 'QuotaExceededError');
}

// A read comes back in parts, this many at a time: the shell holds no more than these (16 MiB), and
// the engine's messages for them overlap. Measured for 40 MiB: as fast as IndexedDB from 2 MiB x 8
// on, while one 8 MiB part after the other takes twice as long.
const READ_PART = 2 << 20;
const READS_AT_ONCE = 8;

// One part through the command channel: the file's size and the part's bytes, or null when nothing
// is stored; a rejection when the shell refuses or the channel is missing.
async function shellPart(id, offset) {
  const text = await window.quilvo.invoke('store_read', { key: shell.key, id, offset, length: READ_PART });
  if (text === null) return null;
  const space = text.indexOf(' ');
  return { size: Number(text.slice(0, space)), bytes: Uint8Array.fromBase64(text.slice(space + 1)) };
}

// All parts that the expected size asks for go out at once, READS_AT_ONCE at a time (without it the
// first part goes alone and tells the size). Every answer repeats the real size; a part asked for
// past the end comes back empty.
async function shellGet(id, expected) {
  let size = expected, whole = null, next = 0, gone = false;
  const take = async (at) => {
    const part = await shellPart(id, at);
    if (!part) return false;
    if (!whole) whole = new Uint8Array(size = part.size);
    else if (part.size !== whole.byteLength) throw new Error('the file changed while it was read');
    if (part.bytes.byteLength !== Math.max(0, Math.min(READ_PART, size - at))) throw new Error('a part came back short');
    if (at < size) whole.set(part.bytes, at);
    return true;
  };
  if (!(size > 0)) {
    if (!(await take(0))) return null;
    next = READ_PART;
  }
  const worker = async () => {
    while (!gone && next < size) {
      const at = next;
      next += READ_PART;
      if (!(await take(at))) gone = true;
    }
  };
  await Promise.all(Array.from({ length: READS_AT_ONCE }, worker));
  return gone ? null : whole.buffer;
}

// From the shell's store first; a receipt stored before the shell kept the bytes is found in
// IndexedDB until it has moved over. size, the receipt's size when known, lets every part of a
// large file be asked for at once.
export async function getFile(id, size = 0) {
  if (shell) {
    try {
      const buf = await shellGet(id, size);
      if (buf) return buf;
    } catch {
      // A refused or failed read finds nothing in the shell; IndexedDB may still hold the bytes.
    }
  }
  return (await idbReq('readonly', s => s.get(id))) ?? null;
}

// Ids deleted while the move below runs: a copy it made meanwhile must not outlive its receipt.
const deleted = new Set();

export async function delFile(id) {
  if (shell) {
    deleted.add(id);
    await shellReq('DELETE', id);
  }
  await idbReq('readwrite', s => s.delete(id));
}

// Receipts stored in IndexedDB before the shell kept the bytes move over once, one after the other:
// put, checked by its committed size, then deleted from IndexedDB. An interrupted move goes on at
// the next start, where a second put of the same bytes replaces the first; until then getFile
// still finds them in IndexedDB. Resolves with the number moved.
export async function moveToShell() {
  if (!shell) return 0;
  let moved = 0;
  for (const id of (await idbReq('readonly', s => s.getAllKeys())) || []) {
    if (typeof id !== 'string' || deleted.has(id)) continue;
    let buf = await idbReq('readonly', s => s.get(id));
    if (buf instanceof Blob) buf = await buf.arrayBuffer();
    if (!(buf instanceof ArrayBuffer) || (await shellPut(id, buf))) continue;
    if (deleted.has(id)) await shellReq('DELETE', id);
    if ((await idbTx('readwrite', s => s.delete(id))).ok) moved++;
  }
  return moved;
}
