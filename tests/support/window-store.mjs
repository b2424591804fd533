// A stand-in for the desktop window's receipt store, as a page init script: the store's key offer,
// its PUT and DELETE addresses (through fetch), its read command (window.quilvo.invoke), kept in the
// page's memory, and its word that a download was saved. Answers come after a random delay of up to
// `delay` ms, so puts overlap and end out of order. `seed` holds files already stored ({ id: text }); `putStatus` / `deleteStatus` with
// `text` make every put or delete fail that way. window.storeLog counts what was on its way at once,
// and the reads.
export function windowStore(options = {}) {
  if (window !== top) return;
  const o = options;
  const enc = new TextEncoder();
  // With `persist`, what is stored outlives a reload of the tab (small files only).
  const kept = o.persist ? JSON.parse(sessionStorage.getItem('storeFiles') || '{}') : {};
  const files = new Map(Object.entries({ ...o.seed, ...kept }).map(([id, text]) => [id, enc.encode(text)]));
  const persist = () => {
    if (o.persist) sessionStorage.setItem('storeFiles', JSON.stringify(Object.fromEntries([...files].map(([id, f]) => [id, new TextDecoder().decode(f)]))));
  };
  const parts = new Map();
  const log = { puts: 0, reads: 0, onTheWay: 0, mostOnTheWay: 0, bytes: 0, mostBytes: 0, largestPart: 0 };
  Object.assign(window, { storeFiles: files, storeLog: log });
  Object.defineProperty(window, 'quilvoStore', { value: { path: '/.store/', header: 'X-Quilvo-Store', take: () => 'key' } });
  const wait = () => new Promise(r => setTimeout(r, Math.random() * (o.delay || 0)));
  const answer = (status, text = '') => new Response(status === 204 ? null : text, { status });
  const plain = window.fetch;
  window.fetch = async (url, init = {}) => {
    const at = new URL(url, location.href);
    if (!at.pathname.startsWith('/.store/')) return plain(url, init);
    const id = at.pathname.slice('/.store/'.length);
    if (init.method === 'DELETE') {
      await wait();
      if (o.deleteStatus) return answer(o.deleteStatus, o.text);
      files.delete(id);
      persist();
      return answer(204);
    }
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
    if (o.putStatus) return answer(o.putStatus, o.text);
    const offset = Number(at.searchParams.get('offset')), size = Number(at.searchParams.get('size'));
    const sofar = offset === 0 ? [] : parts.get(id) || [];
    sofar.push(body);
    parts.set(id, sofar);
    if (offset + body.byteLength < size) return answer(202);
    const whole = new Uint8Array(size);
    let k = 0;
    for (const p of sofar) { whole.set(p, k); k += p.byteLength; }
    parts.delete(id);
    files.set(id, whole);
    persist();
    return answer(201, String(size));
  };
  const base64 = bytes => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  // The window tells the page that a download it started was saved.
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    click.call(this);
    if (!this.download) return;
    for (const phase of ['started', 'done']) window.__quilvoDownload?.(JSON.stringify({ url: this.href, phase, ok: true }));
  };
  Uint8Array.fromBase64 ??= text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
  const part = (id, offset, length) => {
    const f = files.get(id);
    return f ? `${f.byteLength} ${base64(f.subarray(offset, offset + length))}` : null;
  };
  window.quilvo = {
    invoke: async (cmd, args) => {
      log.reads++;
      await wait();
      // several receipts at once: a line each
      if (args.ids) return args.ids.map(id => part(id, 0, args.length) ?? 'null').join('\n');
      return part(args.id, args.offset, args.length);
    },
  };
}
