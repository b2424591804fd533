// A stand-in for the desktop window's receipt store, as a page init script, keeping the store's
// rules: the key offer, puts in parts through fetch (one put per receipt at a time, parts in order,
// later parts naming their put by its token, a put given up by DELETE ?put=), deletes refused while
// a put is on its way, the one read command store_read, the intake's notes, and the window's word
// that a download was saved. Answers come after a random delay of up to `delay` ms, so puts overlap
// and end out of order.
// Options: `seed` files already stored ({ id: text }); `unreadable` ids whose read the disk refuses
// ({ id: reason }, also window.storeUnreadable); `notes` written by an earlier run ([{ note, records }]);
// `putStatus` / `deleteStatus` with `text` make every put or delete fail that way; `noteFails` makes
// store_note fail; with `persist` files and notes outlive a reload of the tab (small files only).
// window.storeLog counts what was on its way at once, the read requests, the puts given up, the
// refusals, and the puts whose receipt this page had not noted before.
// window.storeReadGate, while set to a promise, holds every read until it settles.
export function windowStore(options = {}) {
  if (window !== top) return;
  const o = options;
  const enc = new TextEncoder();
  const saved = name => (o.persist ? JSON.parse(sessionStorage.getItem(name) || 'null') : null);
  const files = new Map(Object.entries({ ...o.seed, ...saved('storeFiles') }).map(([id, text]) => [id, enc.encode(text)]));
  // Notes by name; those of an earlier page are the ones store_notes tells.
  const notes = new Map((saved('storeNotes') ?? o.notes ?? []).map(n => [n.note, { records: n.records, earlier: true }]));
  const persist = () => {
    if (!o.persist) return;
    sessionStorage.setItem('storeFiles', JSON.stringify(Object.fromEntries([...files].map(([id, f]) => [id, new TextDecoder().decode(f)]))));
    sessionStorage.setItem('storeNotes', JSON.stringify([...notes].map(([note, n]) => ({ note, records: n.records }))));
  };
  // Puts on their way, by id: { token, size, next, parts }.
  const puts = new Map();
  const log = { puts: 0, reads: 0, onTheWay: 0, mostOnTheWay: 0, bytes: 0, mostBytes: 0, largestPart: 0, givenUp: [], refused: [], unnoted: 0 };
  Object.assign(window, { storeFiles: files, storeNotes: notes, storePuts: puts, storeLog: log, storeUnreadable: { ...o.unreadable } });
  Object.defineProperty(window, 'quilvoStore', { value: { path: '/.store/', header: 'X-Quilvo-Store', take: () => 'key' } });
  const wait = () => new Promise(r => setTimeout(r, Math.random() * (o.delay || 0)));
  const answer = (status, text = '') => {
    if (status >= 400) log.refused.push(`${status} ${text}`);
    return new Response(status === 204 ? null : text, { status });
  };
  const name16 = () => Array.from(crypto.getRandomValues(new Uint8Array(16)), b => '0123456789abcdefghijklmnopqrstuvwxyz'[b % 36]).join('');
  const commit = (id, parts, size) => {
    const whole = new Uint8Array(size);
    let k = 0;
    for (const p of parts) { whole.set(p, k); k += p.byteLength; }
    files.set(id, whole);
    persist();
    return answer(201, String(size));
  };

  async function put(id, q, body) {
    const offset = Number(q.get('offset')), size = Number(q.get('size')), token = q.get('put');
    if (o.putStatus) return answer(o.putStatus, o.text);
    if (token === null) {
      if (offset !== 0) return answer(400, 'a first part starts at 0');
      if (puts.has(id)) return answer(409, 'another put of this receipt is on its way');
      if (!size) return answer(400, 'an empty file is not stored');
      if (![...notes.values()].some(n => !n.earlier && n.records.some(r => r.id === id))) log.unnoted++;
      if (body.byteLength === size) return commit(id, [body], size);
      const made = name16();
      puts.set(id, { token: made, size, next: body.byteLength, parts: [body] });
      return answer(202, made);
    }
    const p = puts.get(id);
    if (!p || p.token !== token) return answer(409, 'no such put of this receipt');
    if (size !== p.size) { puts.delete(id); return answer(409, 'the part declares another size than its put'); }
    if (offset !== p.next || offset + body.byteLength > size) { puts.delete(id); return answer(409, 'part out of order'); }
    p.parts.push(body);
    p.next += body.byteLength;
    if (p.next < size) return answer(202);
    puts.delete(id);
    return commit(id, p.parts, size);
  }

  function remove(id, q) {
    const token = q.get('put');
    if (token !== null) {
      log.givenUp.push(id);
      if (puts.get(id)?.token === token) puts.delete(id);
      return answer(204);
    }
    if (puts.has(id)) return answer(409, 'a put of this receipt is on its way');
    if (o.deleteStatus) return answer(o.deleteStatus, o.text);
    files.delete(id);
    // A receipt the user removed is never named as not added.
    for (const [name, n] of notes) {
      n.records = n.records.filter(r => r.id !== id);
      if (!n.records.length) notes.delete(name);
    }
    persist();
    return answer(204);
  }

  const plain = window.fetch;
  window.fetch = async (url, init = {}) => {
    const at = new URL(url, location.href);
    if (!at.pathname.startsWith('/.store/')) return plain(url, init);
    const id = at.pathname.slice('/.store/'.length);
    if (init.headers?.['X-Quilvo-Store'] !== 'key') return answer(403, 'only the collector\'s page may reach the receipt store');
    if (init.method === 'DELETE') {
      await wait();
      return remove(id, at.searchParams);
    }
    if (init.method !== 'PUT') return answer(405);
    const body = new Uint8Array(init.body);
    log.puts++;
    log.onTheWay++;
    log.bytes += body.byteLength;
    log.mostOnTheWay = Math.max(log.mostOnTheWay, log.onTheWay);
    log.mostBytes = Math.max(log.mostBytes, log.bytes);
    log.largestPart = Math.max(log.largestPart, body.byteLength);
    await wait();
    log.onTheWay--;
    log.bytes -= body.byteLength;
    return put(id, at.searchParams, body);
  };

  const base64 = bytes => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  Uint8Array.fromBase64 ??= text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
  const isCount = n => Number.isSafeInteger(n) && n >= 0;
  // The store's limits: 64 reads and 8 MiB in one request.
  const readLine = ({ id, offset, length }) => {
    if (window.storeUnreadable[id]) return `unreadable ${window.storeUnreadable[id]}`;
    const f = files.get(id);
    return f ? `${f.byteLength} ${base64(f.subarray(offset, offset + length))}` : 'missing';
  };
  const commands = {
    store_read({ reads }) {
      if (!Array.isArray(reads) || reads.length < 1 || reads.length > 64) throw 'reads: 1 to 64 reads';
      if (!reads.every(r => r && typeof r.id === 'string' && isCount(r.offset) && isCount(r.length))) throw 'reads: id, offset and length';
      if (reads.reduce((n, r) => n + r.length, 0) > 8 << 20) throw 'reads: more than 8 MiB';
      log.reads++;
      return reads.map(readLine).join('\n');
    },
    store_note({ records }) {
      if (o.noteFails) throw 'cannot write the note: No space left on device';
      if (!Array.isArray(records) || !records.every(r => r && typeof r.id === 'string')) throw 'records: objects with an id';
      const note = name16();
      notes.set(note, { records, earlier: false });
      persist();
      return note;
    },
    store_notes() {
      return [...notes].filter(([, n]) => n.earlier).map(([note, n]) => ({ note, records: n.records }));
    },
    store_note_keep({ note, ids }) {
      const n = notes.get(note);
      if (n) {
        n.records = n.records.filter(r => ids.includes(r.id));
        if (!n.records.length) notes.delete(note);
        persist();
      }
      return null;
    },
  };
  window.quilvo = {
    invoke: async (cmd, args) => {
      await wait();
      if (cmd === 'store_read') await window.storeReadGate;
      if (args?.key !== 'key') throw 'only the collector\'s page may reach the receipt store';
      if (!commands[cmd]) throw `unknown command ${cmd}`;
      // As the bridge hands them on: a text as it is, anything else as JSON.
      const value = commands[cmd](args);
      return typeof value === 'string' ? value : JSON.parse(JSON.stringify(value));
    },
  };

  // The window tells the page that a download it started was saved.
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    click.call(this);
    if (!this.download) return;
    for (const phase of ['started', 'done']) window.__quilvoDownload?.(JSON.stringify({ url: this.href, phase, ok: true }));
  };
}
