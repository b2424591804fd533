// The viewer's framed pages: text as UTF-8 on a white ground, XML laid out one element per line,
// bad XML as it stands, and HTML that loads nothing from outside, runs nothing and leads nowhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { startHarness, openCollector, pick, expectToast } from '../support/collector.mjs';

let h, outside;
const requests = [];
before(async () => {
  h = await startHarness();
  outside = createServer((req, res) => { requests.push(req.url); res.writeHead(200).end('x'); });
  await new Promise(ok => outside.listen(0, '127.0.0.1', ok));
});
after(async () => {
  await h?.close();
  await new Promise(ok => outside?.close(ok) ?? ok());
});

// Picks one file, opens it in the viewer and returns the page and the viewer's frame.
async function viewFile(file) {
  const { context, page } = await openCollector(h);
  await pick(page, [file]);
  await expectToast(page, '1 Beleg abgelegt');
  await page.click('[data-view]');
  const el = await page.waitForSelector('#vb iframe');
  const frame = await el.contentFrame();
  await frame.waitForLoadState();
  return { context, page, el, frame };
}

const looks = frame => frame.locator('body').evaluate(body => {
  const root = getComputedStyle(document.documentElement), cs = getComputedStyle(body);
  return { ground: root.backgroundColor, color: cs.color, text: body.innerText };
});

test('a text file shows as UTF-8, dark on white; older Western text keeps its letters', async () => {
  const cases = [
    ['UTF-8', Buffer.from('Grüße für dich\n\tZeile 2'), 'Grüße für dich\n\tZeile 2'],
    ['Latin-1', Buffer.from([0x66, 0xFC, 0x72, 0x20, 0x80]), 'für €'],
    ['markup in text', Buffer.from('<b>nicht fett</b> & so'), '<b>nicht fett</b> & so'],
  ];
  for (const [name, buffer, want] of cases) {
    const { context, el, frame } = await viewFile({ name: 'notiz.txt', mimeType: 'text/plain', buffer });
    assert.equal(await el.getAttribute('sandbox'), '', name);
    assert.deepEqual(await looks(frame), { ground: 'rgb(255, 255, 255)', color: 'rgb(24, 24, 24)', text: want }, name);
    await context.close();
  }
});

test('an XML e-invoice is laid out one element per line; bad XML shows as it stands', async () => {
  const invoice = '<?xml version="1.0" encoding="ISO-8859-1"?><Invoice xmlns:cbc="urn:cbc"><cbc:ID>RE-7</cbc:ID>' +
    '<!-- Lieferant --><Party><cbc:Name>M\xfcller &amp; S\xf6hne</cbc:Name><cbc:Amount currencyID="EUR">119.00</cbc:Amount>' +
    '<Empty/></Party><Note><![CDATA[a <b>]]></Note></Invoice>';
  const { context, frame } = await viewFile({ name: 'e-rechnung.xml', mimeType: 'text/xml', buffer: Buffer.from(invoice, 'latin1') });
  assert.deepEqual(await looks(frame), {
    ground: 'rgb(255, 255, 255)', color: 'rgb(24, 24, 24)', text: [
      '<?xml version="1.0" encoding="ISO-8859-1"?>',
      '<Invoice xmlns:cbc="urn:cbc">',
      '  <cbc:ID>RE-7</cbc:ID>',
      '  <!-- Lieferant -->',
      '  <Party>',
      '    <cbc:Name>Müller &amp; Söhne</cbc:Name>',
      '    <cbc:Amount currencyID="EUR">119.00</cbc:Amount>',
      '    <Empty/>',
      '  </Party>',
      '  <Note><![CDATA[a <b>]]></Note>',
      '</Invoice>',
    ].join('\n'),
  });
  await context.close();

  const broken = '<Invoice><ID>RE-8</ID>\n  <Name>Grüße & mehr</Invoice>';
  const bad = await viewFile({ name: 'kaputt.xml', mimeType: 'application/xml', buffer: Buffer.from(broken) });
  assert.equal((await looks(bad.frame)).text, broken);
  await bad.context.close();
});

test('an HTML receipt shows its content and loads, runs and opens nothing', async () => {
  const u = `http://127.0.0.1:${outside.address().port}`;
  const html = `<!DOCTYPE html><html><head><meta charset="iso-8859-1">
    <meta http-equiv="refresh" content="0;url=${u}/refresh"><link rel="stylesheet" href="${u}/style.css">
    <link rel="prefetch" href="${u}/prefetch"><link rel="preload" as="image" href="${u}/preload.png">
    <style>@import url("${u}/import.css"); @font-face{font-family:F;src:url("${u}/font.woff")} h1{font-family:F}
    .bg{background:url("${u}/bg.png")}</style><script src="${u}/script.js"></script>
    <script>parent.postMessage('script', '*')</script></head>
    <body onload="parent.postMessage('onload', '*')"><h1>Rechnung Nr. 7</h1><p class="bg">Betrag f\xfcr Kaffee</p>
    <img src="${u}/img.png" onerror="parent.postMessage('onerror', '*')"><img srcset="${u}/srcset.png 1x">
    <video poster="${u}/poster.png" src="${u}/video.mp4"></video><iframe src="${u}/frame"></iframe>
    <iframe srcdoc="<img src='${u}/srcdoc.png'>"></iframe><object data="${u}/object"></object><embed src="${u}/embed">
    <svg width="20" height="20"><image href="${u}/svg.png" width="20" height="20"/><a href="${u}/svg-link"><text y="15">S</text></a></svg>
    <a id="link" href="${u}/link" target="_blank">Bestellung ansehen</a> <a id="self" href="${u}/self">hier</a>
    <form action="${u}/form"><button id="send">Senden</button></form>
    <div style="background-image:url(${u}/inline.png)">Ende</div></body></html>`;
  const { context, page, frame } = await viewFile({ name: 'beleg.html', mimeType: 'text/html', buffer: Buffer.from(html, 'latin1') });
  const messages = [];
  await page.exposeFunction('seen', m => messages.push(m));
  await page.evaluate(() => addEventListener('message', e => window.seen(String(e.data))));
  const pages = [];
  context.on('page', p => pages.push(p.url()));
  const seen = await looks(frame);
  assert.equal(seen.ground, 'rgb(255, 255, 255)');
  assert.match(seen.text, /Rechnung Nr\. 7\s+Betrag für Kaffee/);
  assert.match(seen.text, /Bestellung ansehen hier/);
  for (const id of ['#link', '#self', '#send']) await frame.click(id);
  await page.waitForTimeout(1500);
  assert.deepEqual(requests, [], 'nothing reached the outside server');
  assert.deepEqual(messages, [], 'no script of the receipt ran');
  assert.deepEqual(pages, [], 'no window opened');
  assert.match(frame.url(), /^blob:/, 'the frame stays on the receipt');
  assert.equal(await frame.locator('a[href], area[href]').count(), 0, 'no link leads anywhere');
  assert.deepEqual(page.errors, []);
  await context.close();
});
