// File store: each receipt's bytes under the receipt's id. In the desktop window the shell keeps them
// in a folder of its own, limited only by the disk, reached through the content scheme; in a plain
// browser IndexedDB keeps them, one transaction per operation. Nothing here rejects: an unavailable
// store stores nothing and finds nothing.

const DB_NAME = 'quilvo-accounting-files';
const STORE = 'f';

// What a put that failed tells the user about why.
export const FULL = 'Speicher voll';
export const FAILED = 'Fehler beim Speichern';
// A file that could not be read is skipped, as the intake has always done: it was never the store's.
export const UNREADABLE = 'unreadable';
// A put given up because the page is about to go: its file was not kept.
export const LEFT = 'left';

// The shell's store, when the page runs in the desktop window: its key is handed out once.
const shell = (() => {
  const offer = globalThis.quilvoStore;
  const key = offer?.take?.();
  return key ? { path: offer.path, header: offer.header, key } : null;
})();

// Whether receipts go to the shell's store: the intake overlaps its puts only there.
export const inShell = () => shell !== null;

// A put goes to the shell in parts of this size, read from the file as they are sent, so neither the
// page nor the shell ever holds a large file whole on its way.
export const PART = 8 << 20;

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

const readPart = async (file, at, end) => {
  try {
    return await (at === 0 && end === file.size ? file : file.slice(at, end)).arrayBuffer();
  } catch {
    return null;
  }
};

// The parts follow each other, each read from the file just before it is sent; the last one commits
// the file and answers with its stored size. stop() is asked between parts.
async function shellPut(id, file, stop) {
  const size = file.size;
  let token = '';
  const giveUp = async (why) => {
    if (token) await shellReq('DELETE', id, `?put=${token}`);
    return why;
  };
  for (let at = 0; ;) {
    if (at > 0 && stop()) return giveUp(LEFT);
    const end = Math.min(size, at + PART);
    const part = await readPart(file, at, end);
    if (!part || part.byteLength !== end - at) return giveUp(UNREADABLE);
    const r = await shellReq('PUT', id, `?offset=${at}&size=${size}` + (token ? `&put=${token}` : ''), part);
    if (!r?.ok) return failure(r?.status);
    if (end >= size) return r.status === 201 && (await r.text()) === String(size) ? '' : FAILED;
    if (at === 0) token = await r.text();
    at = end;
  }
}

// Puts on their way, by id: a delete of the same receipt waits for its put.
const putsOnTheWay = new Map();

// Stores file (a Blob) under id. Resolves with '' once the bytes are kept, else with why not (FULL or
// FAILED, UNREADABLE when the file could not be read, LEFT when stop() said to give up between two
// parts): the intake must not report a receipt whose file is lost, and tells the user why.
export function putFile(id, file, stop = () => false) {
  const put = (async () => {
    if (shell) return shellPut(id, file, stop);
    const buf = await readPart(file, 0, file.size);
    if (!buf) return UNREADABLE;
    const done = await idbTx('readwrite', s => s.put(buf, id));
    return done.ok ? '' : failure(0, done.error?.name === 'QuotaExceededError');
  })();
  putsOnTheWay.set(id, put);
  put.finally(() => { if (putsOnTheWay.get(id) === put) putsOnTheWay.delete(id); });
  return put;
}

// A read comes back in parts, this many at a time: the shell holds no more than these (16 MiB), and
// the engine's messages for them overlap. Measured for 40 MiB: as fast as IndexedDB from 2 MiB x 8
// on, while one 8 MiB part after the other takes twice as long.
const READ_PART = 2 << 20;
const READS_AT_ONCE = 8;

// One part through the command channel: the file's size and the part's bytes, or null when nothing
// is stored; a rejection when the shell refuses or the channel is missing.
async function shellPart(id, offset, length = READ_PART) {
  const text = await window.quilvo.invoke('store_read', { key: shell.key, reads: [{ id, offset, length }] });
  return lineOf(text);
}

// One line of the shell's answer: the part, null when no file is stored, a rejection when unreadable.
function lineOf(line) {
  if (line === 'missing') return null;
  if (typeof line !== 'string' || line.startsWith('unreadable')) throw new Error(line || 'the shell did not read the receipt');
  return partOf(line);
}

// The shell's "<size> <base64>": the file's whole size and the bytes read.
function partOf(text) {
  const space = text.indexOf(' ');
  return { size: Number(text.slice(0, space)), bytes: Uint8Array.fromBase64(text.slice(space + 1)) };
}

// Small receipts (an export of a month of them) are read many in one request: each request waits
// its turn on the window's main thread, which the page's animation keeps busy. The reads asked for
// in one turn of the page go out together, in requests of at most READS_IN_ONE receipts and
// SMALL_BATCH bytes, so that several requests still overlap; each receipt at most SMALL_READ bytes
// (the shell's limit for one answer is READS_IN_ONE x SMALL_READ).
const SMALL_READ = 128 << 10;
const READS_IN_ONE = 64;
const SMALL_BATCH = 1 << 20;
const waiting = [];

function sendSmallReads() {
  while (waiting.length) {
    let count = 0, bytes = 0;
    while (count < Math.min(waiting.length, READS_IN_ONE) && (count === 0 || bytes + waiting[count].length <= SMALL_BATCH)) {
      bytes += waiting[count++].length;
    }
    readSeveral(waiting.splice(0, count));
  }
}

function readSeveral(batch) {
  const reads = batch.map(r => ({ id: r.id, offset: 0, length: r.length }));
  window.quilvo.invoke('store_read', { key: shell.key, reads }).then((text) => {
    const lines = typeof text === 'string' ? text.split('\n') : [];
    batch.forEach((r, i) => {
      try {
        r.resolve(lineOf(lines[i]));
      } catch (error) {
        r.reject(error);
      }
    });
  }, (error) => batch.forEach(r => r.reject(error)));
}

// The first length bytes of a small receipt, with its size, as shellPart answers.
function smallPart(id, length) {
  return new Promise((resolve, reject) => {
    if (!waiting.length) setTimeout(sendSmallReads, 0);
    waiting.push({ id, length, resolve, reject });
  });
}

// A stored file whose size is not its receipt's: cut short or grown on disk.
class SizeDiffers extends Error {
  constructor(have) {
    super('the stored file is not the receipt\'s size');
    this.have = have;
  }
}

// All parts that the expected size asks for go out at once, READS_AT_ONCE at a time (without it the
// first part goes alone and tells the size). Every answer repeats the real size; one that differs
// from the expected size ends the read.
async function shellGet(id, expected) {
  if (expected > 0 && expected <= SMALL_READ) {
    const part = await smallPart(id, expected);
    if (!part) return null;
    if (part.size !== expected) throw new SizeDiffers(part.size);
    if (part.bytes.byteLength !== expected) throw new Error('a part came back short');
    return part.bytes.buffer;
  }
  let size = expected, whole = null, next = 0, gone = false;
  const take = async (at) => {
    const part = await shellPart(id, at);
    if (!part) return false;
    if (expected > 0 && part.size !== expected) throw new SizeDiffers(part.size);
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

// A receipt's bytes: { bytes } when they are whole; { bytes: null, have } when the stored file is not
// the receipt's size (have: its size), { bytes: null } when nothing is found. From the shell's store
// first; a receipt stored before the shell kept the bytes is found in IndexedDB until it has moved.
// size is the receipt's size; 0 when unknown, which skips the check.
export async function getFile(id, size = 0) {
  if (shell) {
    try {
      const bytes = await shellGet(id, size);
      if (bytes) return { bytes };
    } catch (e) {
      if (e instanceof SizeDiffers) return { bytes: null, have: e.have };
      // A refused or failed read finds nothing in the shell; IndexedDB may still hold the bytes.
    }
  }
  const bytes = (await idbReq('readonly', s => s.get(id))) ?? null;
  if (bytes && size > 0 && bytes.byteLength !== size) return { bytes: null, have: bytes.byteLength };
  return { bytes };
}

// Whether the receipt's bytes are kept whole, without reading them.
export async function isKept(id, size) {
  if (shell) {
    try {
      const part = await shellPart(id, 0, 0);
      if (part) return part.size === size;
    } catch {
      // the shell could not tell: IndexedDB may hold them
    }
  }
  const bytes = await idbReq('readonly', s => s.get(id));
  return !!bytes && bytes.byteLength === size;
}

// Why a delete failed, as the user can act on it.
const PROTECTED = 'Datei ist schreibgeschützt';
export const NOT_DELETED = 'Fehler beim Löschen';
const STORE_UNREACHABLE = 'Ablage nicht erreichbar';

// Ids deleted while the move below runs: a copy it made meanwhile must not outlive its receipt.
const deleted = new Set();

// The shell answers 409 while another request for the id is being carried out: tried again shortly.
const BUSY_RETRIES = 20;
const BUSY_WAIT_MS = 100;

async function shellDelete(id) {
  for (let tries = 0; ; tries++) {
    const r = await shellReq('DELETE', id);
    if (!r) return STORE_UNREACHABLE;
    if (r.ok) return '';
    if (r.status === 409 && tries < BUSY_RETRIES) {
      await new Promise(done => setTimeout(done, BUSY_WAIT_MS));
      continue;
    }
    return /read-only|not permitted|permission/i.test(await r.text()) ? PROTECTED : NOT_DELETED;
  }
}

// Resolves with '' once nothing of the receipt's bytes is stored any more (also when nothing was),
// else with why they are still there. A put of the same receipt on its way is waited for first, so
// it cannot bring the bytes back afterwards.
export async function delFile(id) {
  await putsOnTheWay.get(id);
  if (shell) {
    deleted.add(id);
    const why = await shellDelete(id);
    if (why) {
      deleted.delete(id);
      return why;
    }
  }
  if (!idb) return '';
  const done = await idbTx('readwrite', s => s.delete(id));
  return done.ok ? '' : NOT_DELETED;
}

// Once nothing is left in IndexedDB its database goes, so its space on disk comes back: the engine
// keeps the file at full size when its records are deleted.
async function dropIndexedDb() {
  idb.close();
  idb = null;
  await new Promise(done => {
    const rq = indexedDB.deleteDatabase(DB_NAME);
    rq.onsuccess = rq.onerror = rq.onblocked = () => done();
  });
}

// Receipts stored in IndexedDB before the shell kept the bytes move over once, one after the other:
// put, checked by its committed size, then deleted from IndexedDB. An interrupted move goes on at
// the next start, where a second put of the same bytes replaces the first; until then getFile
// still finds them in IndexedDB. A full disk stops the move: onFull is told once, and what has not
// moved is still read from IndexedDB. Resolves with the number moved.
export async function moveToShell(onFull = () => {}) {
  if (!shell || !idb) return 0;
  if (!idb.objectStoreNames.contains(STORE)) {
    await dropIndexedDb();
    return 0;
  }
  let moved = 0;
  const keys = await idbReq('readonly', s => s.getAllKeys());
  if (!keys) return 0;
  for (const id of keys) {
    if (typeof id !== 'string' || deleted.has(id)) continue;
    let buf = await idbReq('readonly', s => s.get(id));
    if (buf instanceof ArrayBuffer) buf = new Blob([buf]);
    if (!(buf instanceof Blob)) continue;
    const why = await putFile(id, buf);
    if (why === FULL) {
      onFull();
      return moved;
    }
    if (why) continue;
    if (deleted.has(id)) await shellReq('DELETE', id);
    if ((await idbTx('readwrite', s => s.delete(id))).ok) moved++;
  }
  const left = await idbReq('readonly', s => s.count());
  if (left === 0) await dropIndexedDb();
  return moved;
}
