// The receipts' bytes, each under its receipt's id, as the rest of the page reaches them: in the
// desktop window the shell's store, limited only by the disk; in a plain browser IndexedDB. A
// receipt stored in IndexedDB before the shell kept the bytes is found there until it has moved.
// Nothing here rejects: an unavailable store stores nothing and finds nothing.
import { shell, shellPut, shellDelete, readSlice, failure, SOURCE_UNREADABLE, NOT_DELETED } from './shell-store.js';
import { shellRead, shellCheck } from './shell-read.js';
import { idbOpen, idbTx, idbReq, idbIsOpen } from './idb-store.js';
import { found, missing, unreadable, MISSING, UNREADABLE } from './read-state.js';
import { PART } from './limits.js';

// Whether receipts go to the shell's store: the intake overlaps its puts only there.
export const inShell = () => shell !== null;

// Puts on their way, by id: a delete of the same receipt waits for its put.
const putsOnTheWay = new Map();

// Stores file (a Blob) under id. Resolves with '' once the bytes are kept, else with why not (FULL or
// FAILED, SOURCE_UNREADABLE when the file could not be read, LEFT when stop() said to give up between
// two parts): the intake must not report a receipt whose file is lost, and tells the user why.
export function putFile(id, file, stop = () => false) {
  const put = (async () => {
    if (shell) return shellPut(id, file, stop, PART);
    const buf = await readSlice(file, 0, file.size);
    if (!buf) return SOURCE_UNREADABLE;
    const done = await idbTx('readwrite', s => s.put(buf, id));
    return done.ok ? '' : failure(0, done.error?.name === 'QuotaExceededError');
  })();
  putsOnTheWay.set(id, put);
  put.finally(() => { if (putsOnTheWay.get(id) === put) putsOnTheWay.delete(id); });
  return put;
}

async function idbRead(id, size) {
  await idbOpen();
  if (!idbIsOpen()) return missing();
  const done = await idbTx('readonly', s => s.get(id));
  if (!done.ok) return unreadable(done.error?.message || 'IndexedDB');
  return done.result ? found(done.result, size) : missing();
}

// The shell found nothing to give: IndexedDB may still hold the bytes.
async function orIndexedDb(read, id, size) {
  if (read.state !== MISSING && read.state !== UNREADABLE) return read;
  const old = await idbRead(id, size);
  return old.state === MISSING ? read : old;
}

// A receipt's bytes as a read state (read-state.js): whole with its bytes, damaged, missing or
// unreadable. size is the receipt's size; 0 when unknown, which skips the check.
export async function getFile(id, size = 0) {
  return shell ? orIndexedDb(await shellRead(id, size), id, size) : idbRead(id, size);
}

// The same state without reading the bytes where the store can tell without (whole has no bytes then).
export async function checkFile(id, size) {
  return shell ? orIndexedDb(await shellCheck(id, size), id, size) : idbRead(id, size);
}

// Ids deleted while the move out of IndexedDB runs: a copy it made meanwhile must not outlive its receipt.
const deleted = new Set();
export const wasDeleted = id => deleted.has(id);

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
  if (!idbIsOpen()) return '';
  const done = await idbTx('readwrite', s => s.delete(id));
  return done.ok ? '' : NOT_DELETED;
}
