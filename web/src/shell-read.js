// Reads from the desktop window's receipt store through its one read command, store_read, which
// takes a list of reads and answers a line each: "<size> <base64>", "missing" or "unreadable <why>".
// A large receipt comes back in parts, several on their way at once; small ones share requests.
import { shell, storeCommand } from './shell-store.js';
import { READ_PART, READS_AT_ONCE, SMALL_READ, READS_IN_ONE, SMALL_BATCH } from './limits.js';
import { whole, damaged, missing, unreadable } from './read-state.js';

// One answer line: { size, bytes } for a file, else the state it tells.
function lineOf(line) {
  if (line === 'missing') return missing();
  if (typeof line !== 'string') return unreadable('no answer');
  if (line.startsWith('unreadable')) return unreadable(line.slice('unreadable '.length));
  const space = line.indexOf(' ');
  const size = Number(line.slice(0, space));
  if (space < 1 || !Number.isSafeInteger(size)) return unreadable('no answer');
  try {
    return { size, bytes: Uint8Array.fromBase64(line.slice(space + 1)) };
  } catch {
    return unreadable('no answer');
  }
}

// Sends one store_read; resolves with an answer per read, in order. A refused command leaves every
// read of it unreadable, with the shell's words.
async function readList(reads) {
  let text;
  try {
    text = await storeCommand('store_read', { reads });
  } catch (error) {
    return reads.map(() => unreadable(error?.message || error));
  }
  const lines = typeof text === 'string' ? text.split('\n') : [];
  return reads.map((r, i) => lineOf(lines[i]));
}

// Small reads asked for in one turn of the page go out together, in requests of at most
// READS_IN_ONE reads and SMALL_BATCH bytes.
const waiting = [];

function sendSmallReads() {
  while (waiting.length) {
    let count = 0, bytes = 0;
    while (count < Math.min(waiting.length, READS_IN_ONE) && (count === 0 || bytes + waiting[count].length <= SMALL_BATCH)) {
      bytes += waiting[count++].length;
    }
    const batch = waiting.splice(0, count);
    readList(batch.map(({ id, length }) => ({ id, offset: 0, length }))).then(answers => batch.forEach((r, i) => r.done(answers[i])));
  }
}

function smallRead(id, length) {
  return new Promise(done => {
    if (!waiting.length) setTimeout(sendSmallReads, 0);
    waiting.push({ id, length, done });
  });
}

const partRead = (id, offset, length) => readList([{ id, offset, length }]).then(a => a[0]);

// A file read in parts whose size moved is not one file: told like any other failed read.
class ReadEnds extends Error {
  constructor(answer) {
    super('read ended');
    this.answer = answer;
  }
}

// All parts that the expected size asks for go out at once, READS_AT_ONCE at a time (without it the
// first part goes alone and tells the size). Every answer repeats the real size; one that differs
// from the expected size ends the read.
async function readInParts(id, expected) {
  let size = expected, bytes = null, next = 0, ended = false;
  const take = async (at) => {
    const part = await partRead(id, at, READ_PART);
    if (part.state) throw new ReadEnds(part);
    if (expected > 0 && part.size !== expected) throw new ReadEnds(damaged(part.size));
    if (!bytes) bytes = new Uint8Array(size = part.size);
    else if (part.size !== bytes.byteLength) throw new ReadEnds(unreadable('the file changed while it was read'));
    if (part.bytes.byteLength !== Math.max(0, Math.min(READ_PART, size - at))) throw new ReadEnds(unreadable('a part came back short'));
    if (at < size) bytes.set(part.bytes, at);
  };
  const worker = async () => {
    while (!ended && next < size) {
      const at = next;
      next += READ_PART;
      await take(at).catch((e) => { ended = true; throw e; });
    }
  };
  try {
    if (!(size > 0)) {
      await take(0);
      next = READ_PART;
    }
    await Promise.all(Array.from({ length: READS_AT_ONCE }, worker));
  } catch (e) {
    if (e instanceof ReadEnds) return e.answer;
    throw e;
  }
  return whole(bytes.buffer);
}

// A receipt's bytes from the shell's store as a read state; size is the receipt's (0: unknown).
export async function shellRead(id, size) {
  if (!(size > 0 && size <= SMALL_READ)) return readInParts(id, size);
  const part = await smallRead(id, size);
  if (part.state) return part;
  if (part.size !== size) return damaged(part.size);
  if (part.bytes.byteLength !== size) return unreadable('a part came back short');
  return whole(part.bytes.buffer);
}

// Whether a file of size is stored under the id, without reading it, as a read state without bytes.
export async function shellCheck(id, size) {
  const part = await smallRead(id, 0);
  if (part.state) return part;
  return part.size === size ? whole(null) : damaged(part.size);
}
