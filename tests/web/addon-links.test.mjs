// The desktop add-on sends external links and windows to the host's opener, and leaves the rest to
// the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, newPage } from '../support/browser.mjs';
import { addAddon } from '../support/addon-page.mjs';

const LINKS = `<!doctype html><meta charset="utf-8"><body>
<a id="rel" href="other.html">rel</a>
<a id="frag" href="#x">frag</a>
<a id="local" href="http://localhost:9/x">local</a>
<a id="sublocal" href="http://app.localhost/x">sublocal</a>
<a id="loop" href="http://127.0.0.1:8080/p">loop</a>
<a id="bare" href="https://example.com">bare</a>
<a id="blank" href="https://example.com/a?b=1" target="_blank"><span id="inner">inner</span></a>
<a id="mail" href="mailto:a@example.com">mail</a>
<a id="dl" href="https://example.com/f.zip" download>dl</a>
<a id="lochost" href="http://localhost.example.com/">lochost</a>
</body>`;

let server, base, browser;
before(async () => {
  server = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(LINKS));
  await new Promise(ok => server.listen(0, '127.0.0.1', ok));
  base = `http://localhost:${server.address().port}`;
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await new Promise(ok => server.close(ok)); });

async function openPage(options) {
  const { context, page } = await newPage(browser);
  await addAddon(page, options);
  await page.goto(`${base}/links.html`);
  // Keep the test on its page: cancel what the add-on leaves alone, after noting whether it did.
  await page.evaluate(() => document.addEventListener('click', e => {
    window.__prevented = e.defaultPrevented;
    e.preventDefault();
  }));
  return { context, page };
}

test('a click on a link opens it outside exactly when it leads off this machine', async () => {
  const { context, page } = await openPage();
  const cases = [
    { id: 'rel', opened: null },
    { id: 'frag', opened: null },
    { id: 'local', opened: null },
    { id: 'sublocal', opened: null },
    { id: 'loop', opened: 'http://127.0.0.1:8080/p' },
    { id: 'bare', opened: 'https://example.com/' },
    { id: 'inner', opened: 'https://example.com/a?b=1' },
    { id: 'mail', opened: null },
    { id: 'dl', opened: null },
    { id: 'lochost', opened: 'http://localhost.example.com/' },
  ];
  for (const c of cases) {
    await page.evaluate(() => { window.__calls.length = 0; });
    await page.click(`#${c.id}`, { modifiers: c.id === 'inner' ? ['Control'] : [] });
    const { calls, prevented } = await page.evaluate(() => ({ calls: window.__calls, prevented: window.__prevented }));
    const expected = c.opened ? [{ cmd: 'opener.open_url', args: { url: c.opened } }] : [];
    assert.deepEqual(calls, expected, c.id);
    assert.equal(prevented, Boolean(c.opened), `${c.id}: default action cancelled`);
  }
  await context.close();
});

test('window.open hands external addresses to the host and keeps the page\'s own otherwise', async () => {
  const { context, page } = await openPage();
  const result = await page.evaluate(() => {
    const external = window.open('https://example.com/x', '_self', 'noopener');
    const calls = window.__calls.slice();
    const own = window.open('other.html');
    return { external, calls, ownOpened: own !== null };
  });
  assert.equal(result.external, null);
  assert.deepEqual(result.calls, [{ cmd: 'opener.open_url', args: { url: 'https://example.com/x' } }]);
  assert.equal(result.ownOpened, true);
  await context.close();
});

test('without a host an external link does nothing and the page keeps working', async () => {
  const { context, page } = await openPage({ host: false });
  await page.click('#bare');
  assert.equal(await page.evaluate(() => window.__prevented), true);
  assert.equal(page.url(), `${base}/links.html`);
  await context.close();
});
