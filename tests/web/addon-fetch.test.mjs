// The desktop add-on routes the page's own /api/ and /.netlify/ requests to the host command
// zp_fetch and turns the reply into an ordinary response.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, newPage } from '../support/browser.mjs';
import { addAddon, ZP_TEST } from '../support/addon-page.mjs';

let server, base, browser, served;
before(async () => {
  server = createServer((req, res) => {
    served.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>page</title>');
  });
  await new Promise(ok => server.listen(0, '127.0.0.1', ok));
  base = `http://localhost:${server.address().port}`;
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await new Promise(ok => server.close(ok)); });

async function openPage(options) {
  served = [];
  const { context, page } = await newPage(browser);
  await addAddon(page, options);
  await page.goto(`${base}/page.html`);
  await page.evaluate(() => {
    window.__reply = { status: 200, headers: { 'content-type': 'text/plain' }, body: btoa('ok') };
  });
  return { context, page };
}

const lastCall = page => page.evaluate(() => window.__calls.at(-1) ?? null);

test('which requests are taken over, and the request record they become', async () => {
  const { context, page } = await openPage();
  const cases = [
    { call: `fetch('/api/x?y=1#z')`, sent: { url: `${ZP_TEST}/api/x?y=1`, method: 'GET', body: null, headers: {} } },
    { call: `fetch('/api/x?')`, sent: { url: `${ZP_TEST}/api/x`, method: 'GET', body: null, headers: {} } },
    { call: `fetch('/.netlify/functions/f', { method: 'patch', body: 'b' })`,
      sent: { url: `${ZP_TEST}/.netlify/functions/f`, method: 'PATCH', body: 'b', headers: {} } },
    { call: `fetch(new URL('/api/u', location.href), { method: 'POST', body: '' })`,
      sent: { url: `${ZP_TEST}/api/u`, method: 'POST', body: '', headers: {} } },
    { call: `fetch('/api/f', { method: 'POST', body: new FormData() })`,
      sent: { url: `${ZP_TEST}/api/f`, method: 'POST', body: null, headers: {} } },
    { call: `fetch('/api/h', { headers: [['X-Token', 'a'], ['x-token', 'b'], ['Accept', 'text/plain']] })`,
      sent: { url: `${ZP_TEST}/api/h`, method: 'GET', body: null, headers: { accept: 'text/plain', 'x-token': 'a, b' } } },
    { call: `fetch('/api/bad', { headers: { 'bad name': 'x' } })`,
      sent: { url: `${ZP_TEST}/api/bad`, method: 'GET', body: null, headers: {} } },
    { call: `fetch(new Request('/api/r', { method: 'post', body: 'x', headers: { a: '1' } }))`,
      sent: { url: `${ZP_TEST}/api/r`, method: 'POST', body: null, headers: {} } },
    { call: `fetch(new Request('/api/r2'), { method: 'post', body: 'x', headers: { a: '1' } })`,
      sent: { url: `${ZP_TEST}/api/r2`, method: 'POST', body: 'x', headers: { a: '1' } } },
    { call: `fetch('/api')`, sent: null },
    { call: `fetch('/API/x')`, sent: null },
    { call: `fetch('/apix/')`, sent: null },
    { call: `fetch('${ZP_TEST}/api/x').catch(() => {})`, sent: null },
  ];
  for (const c of cases) {
    await page.evaluate(() => { window.__calls.length = 0; });
    await page.evaluate(`Promise.resolve(${c.call}).then(() => null, () => null)`);
    const call = await lastCall(page);
    assert.deepEqual(call, c.sent && { cmd: 'zp_fetch', args: c.sent }, c.call);
  }
  assert.deepEqual(served.filter(u => u.startsWith('/api') || u.startsWith('/API')), ['/api', '/API/x', '/apix/']);
  await context.close();
});

test('the reply becomes a response; host errors reject', async () => {
  const { context, page } = await openPage();
  const result = await page.evaluate(async () => {
    const out = {};
    window.__reply = { status: 201, headers: { 'x-a': 'b', 'content-length': '99' }, body: btoa('h\u00e9llo') };
    const r = await fetch('/api/ok');
    out.ok = { status: r.status, xa: r.headers.get('x-a'), cl: r.headers.get('content-length'),
      bytes: Array.from(new Uint8Array(await r.arrayBuffer())), url: r.url, redirected: r.redirected };
    window.__reply = { status: 404, headers: {}, body: '' };
    const missing = await fetch('/api/missing');
    out.missing = { ok: missing.ok, status: missing.status, text: await missing.text() };
    window.__refusal = 'nicht erlaubt';
    out.refused = await fetch('/api/x').then(() => 'fulfilled', e => e);
    return out;
  });
  assert.deepEqual(result.ok, { status: 201, xa: 'b', cl: '99', bytes: [104, 233, 108, 108, 111], url: '', redirected: false });
  assert.deepEqual(result.missing, { ok: false, status: 404, text: '' });
  assert.equal(result.refused, 'nicht erlaubt');
  await context.close();
});

test('without a host the request goes to the page\'s own fetch', async () => {
  const { context, page } = await openPage({ host: false });
  const status = await page.evaluate(() => fetch('/api/own?q=1').then(r => r.status));
  assert.equal(status, 200);
  assert.deepEqual(served.filter(u => u.startsWith('/api') || u.startsWith('/API')), ['/api/own?q=1']);
  await context.close();
});

// The body's Base64 as the reply carries it, and what the page gets: the bytes atob gives, or
// atob's own error. Run with the engine's Base64 decoder and without it.
const BASE64_BODIES = [
  ['empty', ''],
  ['padded', 'aGk='],
  ['unpadded', 'aGk'],
  ['white space inside and around', ' aG\tk\n=\r\f'],
  ['all 256 byte values', Buffer.from(Array.from({ length: 256 }, (_, i) => i)).toString('base64')],
  ['spare bits not zero', 'aR=='],
  ['padding that does not fit', 'aGk=='],
  ['a lone character', 'a'],
  ['three padding characters', 'a==='],
  ['padding in the middle', 'aGk=aGk='],
  ['URL-safe alphabet', '-_8='],
  ['vertical tab', '\vaGk='],
  ['a Latin-1 letter', 'aGk\u00e9'],
  ['a character beyond Latin-1', '\u0100aGk'],
  ['null, which atob reads as the text "null"', null],
  ['a number', 12],
  ['missing', undefined],
];

for (const native of [true, false]) {
  test(`the body decodes to atob's bytes or fails with atob's error (${native ? 'with' : 'without'} the engine's decoder)`, async () => {
    const { context, page } = await newPage(browser);
    if (!native) await page.addInitScript({ content: 'delete Uint8Array.fromBase64;' });
    await addAddon(page);
    await page.goto(`${base}/page.html`);
    const seen = await page.evaluate(async (cases) => {
      const outcome = async (run) => {
        try { return { bytes: Array.from(await run()) }; } catch (e) {
          return { error: e.name, message: e.message, dom: e instanceof DOMException };
        }
      };
      const pageAtob = window.atob;
      let atobCalls = 0;
      window.atob = function (text) { atobCalls++; return pageAtob.call(this, text); };
      const results = [];
      for (const [name, body] of cases) {
        const expected = await outcome(async () => Array.from(pageAtob(body), (c) => c.charCodeAt(0)));
        window.__reply = { status: 200, headers: {}, body };
        const before = atobCalls;
        const got = await outcome(async () => new Uint8Array(await (await fetch('/api/b64')).arrayBuffer()));
        results.push({ name, text: typeof body === 'string', expected, got, atob: atobCalls > before });
      }
      return results;
    }, BASE64_BODIES);
    for (const { name, text, expected, got, atob } of seen) {
      assert.deepEqual(got, expected, name);
      // The engine's decoder takes every text that atob accepts; only the rest goes the long way.
      if (native) assert.equal(atob, !text || 'error' in expected, name);
    }
    assert.equal(seen.filter(({ expected }) => 'error' in expected).length, 9);
    await context.close();
  });
}

test('statuses without a body reach the page with their headers; every other status is as before', async () => {
  const { context, page } = await openPage();
  const cases = [
    { status: 204, body: '', seen: { status: 204, ok: true, text: '', type: 'text/plain', nullBody: true } },
    { status: 205, body: '', seen: { status: 205, ok: true, text: '', type: 'text/plain', nullBody: true } },
    { status: 304, body: '', seen: { status: 304, ok: false, text: '', type: 'text/plain', nullBody: true } },
    { status: 200, body: 'eins', seen: { status: 200, ok: true, text: 'eins', type: 'text/plain', nullBody: false } },
    { status: 200, body: '', seen: { status: 200, ok: true, text: '', type: 'text/plain', nullBody: false } },
    { status: 206, body: 'teil', seen: { status: 206, ok: true, text: 'teil', type: 'text/plain', nullBody: false } },
    { status: 404, body: 'fehlt', seen: { status: 404, ok: false, text: 'fehlt', type: 'text/plain', nullBody: false } },
    { status: 500, body: '', seen: { status: 500, ok: false, text: '', type: 'text/plain', nullBody: false } },
    { status: 101, body: '', seen: 'RangeError' },
    { status: 600, body: '', seen: 'RangeError' },
  ];
  for (const c of cases) {
    const seen = await page.evaluate(async ({ status, body }) => {
      window.__reply = { status, headers: { 'content-type': 'text/plain' }, body: btoa(body) };
      try {
        const r = await fetch('/api/status');
        return { status: r.status, ok: r.ok, nullBody: r.body === null, text: await r.text(),
                 type: r.headers.get('content-type') };
      } catch (e) {
        return e.name;
      }
    }, c);
    assert.deepEqual(seen, c.seen, `status ${c.status}`);
  }
  await context.close();
});
