// The desktop window's receipt store, reached with the key it hands out once: puts in parts through
// the content scheme (each later part naming its put by the token of the first), deletes tried again
// while the receipt is busy, and the intake's notes through the command channel.

// The shell's store when the page runs in the desktop window, else null.
export const shell = (() => {
  const offer = globalThis.quilvoStore;
  const key = offer?.take?.();
  return key ? { path: offer.path, header: offer.header, key } : null;
})();

// What a put that failed tells the user about why.
export const FULL = 'Speicher voll';
export const FAILED = 'Fehler beim Speichern';
// A picked file that could not be read is skipped, as the intake has always done.
export const SOURCE_UNREADABLE = 'source-unreadable';
// A put given up because the page is about to go: its file was not kept.
export const LEFT = 'left';

export const failure = (status, quota) => (status === 507 || quota ? FULL : FAILED);

// The response, or null when the request did not reach the shell.
export async function shellReq(method, id, query = '', body = undefined) {
  try {
    return await fetch(shell.path + id + query, { method, body, cache: 'no-store', headers: { [shell.header]: shell.key } });
  } catch {
    return null;
  }
}

// A command of the store through the channel; rejects when the shell refuses it.
export const storeCommand = (cmd, args) => window.quilvo.invoke(cmd, { key: shell.key, ...args });

// The bytes from at to end of the picked file, or null when it cannot be read any more.
export async function readSlice(file, at, end) {
  try {
    return await (at === 0 && end === file.size ? file : file.slice(at, end)).arrayBuffer();
  } catch {
    return null;
  }
}

const TOKEN = /^[0-9a-z]{16}$/;

// The parts follow each other, each read from the file just before it is sent; the last one commits
// the file and answers with its stored size. stop() is asked between parts. A put stopped between
// parts, for whatever reason, is given up at once, so its part file goes with it.
export async function shellPut(id, file, stop, partSize) {
  const size = file.size;
  let token = '';
  const giveUp = async (why) => {
    if (token) await shellReq('DELETE', id, `?put=${token}`);
    return why;
  };
  for (let at = 0; ;) {
    if (at > 0 && stop()) return giveUp(LEFT);
    const end = Math.min(size, at + partSize);
    const part = await readSlice(file, at, end);
    if (!part || part.byteLength !== end - at) return giveUp(SOURCE_UNREADABLE);
    const r = await shellReq('PUT', id, `?offset=${at}&size=${size}${token ? `&put=${token}` : ''}`, part);
    if (!r?.ok) return giveUp(failure(r?.status));
    const text = await r.text().catch(() => null);
    if (end >= size) return r.status === 201 && text === String(size) ? '' : giveUp(FAILED);
    if (r.status !== 202) return giveUp(FAILED);
    if (!token) {
      if (!TOKEN.test(text)) return FAILED;
      token = text;
    }
    at = end;
  }
}

// Why a delete failed, as the user can act on it.
const PROTECTED = 'Datei ist schreibgeschützt';
export const NOT_DELETED = 'Fehler beim Löschen';
const STORE_UNREACHABLE = 'Ablage nicht erreichbar';

// The shell answers 409 while a put of the id is on its way: tried again shortly.
const BUSY_RETRIES = 20;
const BUSY_WAIT_MS = 100;

// '' once the receipt's file is gone from the disk (also when there was none), else why not.
export async function shellDelete(id) {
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
