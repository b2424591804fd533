// The one move of receipts stored in IndexedDB before the shell kept the bytes: each is put to the
// shell's store, checked by its committed size, then deleted from IndexedDB; then the database goes.
import { shell, shellReq, FULL } from './shell-store.js';
import { idbReq, idbTx, idbIsOpen, idbHasReceipts, dropIndexedDb } from './idb-store.js';
import { putFile, wasDeleted } from './files.js';

// One after the other. An interrupted move goes on at the next start, where a second put of the
// same bytes replaces the first; until then getFile still finds them in IndexedDB. A full disk stops
// the move: onFull is told once, and what has not moved is still read from IndexedDB. Resolves with
// the number moved.
export async function moveToShell(onFull = () => {}) {
  if (!shell || !idbIsOpen()) return 0;
  if (!idbHasReceipts()) {
    await dropIndexedDb();
    return 0;
  }
  let moved = 0;
  const keys = await idbReq('readonly', s => s.getAllKeys());
  if (!keys) return 0;
  for (const id of keys) {
    if (typeof id !== 'string' || wasDeleted(id)) continue;
    let buf = await idbReq('readonly', s => s.get(id));
    if (buf instanceof ArrayBuffer) buf = new Blob([buf]);
    if (!(buf instanceof Blob)) continue;
    const why = await putFile(id, buf);
    if (why === FULL) {
      onFull();
      return moved;
    }
    if (why) continue;
    if (wasDeleted(id)) await shellReq('DELETE', id);
    if ((await idbTx('readwrite', s => s.delete(id))).ok) moved++;
  }
  const left = await idbReq('readonly', s => s.count());
  if (left === 0) await dropIndexedDb();
  return moved;
}
