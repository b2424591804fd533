// The desktop add-on's adaptations: wording, drawn window frames, the logo-flip element and the
// logo click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, newPage } from '../support/browser.mjs';
import { addAddon } from '../support/addon-page.mjs';
import { serveFolder } from '../support/static-server.mjs';

const PAGES = {
  '/words.html': '<!doctype html><meta charset="utf-8"><body><div id="w"></div></body>',
  '/chips.html': `<!doctype html><meta charset="utf-8"><body><span class="chip b"><i>●</i> Webversion</span>
    <span class="chip">Webversion</span><span class="b">Webversion 2</span></body>`,
  '/frame.html': `<!doctype html><meta charset="utf-8"><style>
      body{margin:8px} .frame{width:800px;border-radius:12px;box-shadow:0 0 4px #000}
      .d{display:inline-block;width:12px;height:12px;background:rgb(255,95,87)}
      .big{display:inline-block;width:20px;height:20px;background:rgb(255,95,87)}
      .off{display:inline-block;width:12px;height:12px;background:rgb(255,95,86)}</style>
    <body><div class="frame" id="win"><div id="dots"><i class="d"></i><i></i><i></i></div><p>x</p></div>
    <div class="frame" id="win2"><div id="many"><i class="big"></i><i class="off"></i><i></i><i></i><i></i></div></div></body>`,
  '/logo.html': `<!doctype html><meta charset="utf-8"><body style="margin:0">
    <header style="padding-top:30px"><img id="word" src="/img/logo-word-white.png" style="height:20px;width:80px"></header></body>`,
  '/canvas.html': '<!doctype html><meta charset="utf-8"><script>window.__quilvoCanvasApp = true</script><body>Webversion: x</body>',
};

let server, base, browser, dist;
before(async () => {
  server = createServer((req, res) => {
    const page = PAGES[new URL(req.url, 'http://x').pathname];
    if (page) res.writeHead(200, { 'content-type': 'text/html' }).end(page);
    else res.writeHead(404).end();
  });
  await new Promise(ok => server.listen(0, '127.0.0.1', ok));
  base = `http://localhost:${server.address().port}`;
  dist = await serveFolder();
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await dist?.close(); await new Promise(ok => server.close(ok)); });

async function open(path, url = base, platform = undefined) {
  const { context, page } = await newPage(browser);
  await addAddon(page, { platform });
  await page.goto(url + path);
  return { context, page };
}

// The platform word is the build's: the same rules name Linux in a Linux build and Windows in a
// Windows build.
const wordingCases = w => [
  ['Version 1.0', 'Version 1.0.0'],
  ['Version 1.0.1 ist da', 'Version 1.0.0 ist da'],
  ['Version 1.0.2', 'Version 1.0.2'],
  ['Version 1.01', 'Version 1.01'],
  ['Version 1.0.0.5', 'Version 1.0.0.5'],
  ['Version 1.0 · Browser', `Version 1.0.0 · ${w}`],
  ['Version 2.3 · Web', `Version 2.3 · ${w}`],
  ['  Web · 1.2 ', `  ${w} · 1.0.0 `],
  ['\tmacOS · 3.4.5\n', `\t${w} · 1.0.0\n`],
  ['Neu: Web · 1.2 heute', 'Neu: Web · 1.2 heute'],
  ['Webversion: Läuft im Browser.', 'Läuft in der App.'],
  ['Gut. Es gibt auch eine Mac-App für dich! Weiter.', 'Gut. Weiter.'],
  ['Speichert in deinem Browser', 'Speichert auf diesem PC'],
  ['Fehler (Internet oder Browser blockiert die Anfrage)', 'Fehler (bitte Internet prüfen)'],
  ['Windows · macOS · Linux? · Windows · macOS', `Windows · macOS · Linux? · ${w}`],
  ['Apps: Web · macOS · Windows', `Apps: Web · ${w}`],
  ['Browser-Version', `${w}-Version`],
  // Chains: a later rule reads the word an earlier one wrote, as it reads a page's own "Windows".
  ['Version 2.0 · Web · macOS', `Version 2.0 · ${w}`],
  ['Version 1.0 · Browser · macOS', `Version 1.0.0 · ${w}`],
  ['Apps: Web · macOS · Windows · macOS', `Apps: Web · ${w}`],
  ['Version 2.0 · Web · macOS \ue000', `Version 2.0 · ${w} \ue000`],
  // A page's own name of this system is the page's: no rule reads it.
  ['Version 2.0 · Linux · macOS', 'Version 2.0 · Linux · macOS'],
];

for (const word of ['Linux', 'Windows']) {
  test(`platform wording is rewritten to ${word} at once and in text added later`, async () => {
    const { context, page } = await open('/words.html', base, word);
    const cases = wordingCases(word);
    const got = await page.evaluate(async texts => {
      const w = document.getElementById('w');
      for (const t of texts) { const p = document.createElement('p'); p.textContent = t; w.append(p); }
      await new Promise(r => setTimeout(r, 0));
      return Array.from(w.children, p => p.textContent);
    }, cases.map(c => c[0]));
    assert.deepEqual(got, cases.map(c => c[1]));

    const inPlace = await page.evaluate(async () => {
      const p = document.querySelector('#w p');
      p.firstChild.nodeValue = 'Version 1.0';
      await new Promise(r => setTimeout(r, 0));
      const unchanged = p.textContent;
      const added = document.createTextNode('Version 1.0.1');
      document.body.append(added);
      await new Promise(r => setTimeout(r, 0));
      return [unchanged, added.nodeValue];
    });
    assert.deepEqual(inPlace, ['Version 1.0', 'Version 1.0.0']);
    await context.close();
  });

  test(`a web-version chip reads "${word} · 1.0.0"; chips added later keep their text`, async () => {
    const { context, page } = await open('/chips.html', base, word);
    const got = await page.evaluate(async () => {
      const later = document.createElement('span');
      later.className = 'chip b';
      later.textContent = 'Webversion';
      document.body.append(later);
      await new Promise(r => setTimeout(r, 0));
      return Array.from(document.querySelectorAll('span'), c => c.textContent);
    });
    assert.deepEqual(got, [`${word} · 1.0.0`, 'Webversion', 'Webversion 2', 'Webversion']);
    await context.close();
  });
}

test('a drawn window frame is removed: the dot group hidden, the wide rounded box flattened', async () => {
  const { context, page } = await open('/frame.html');
  await page.waitForTimeout(50);
  const got = await page.evaluate(() => {
    const s = id => getComputedStyle(document.getElementById(id));
    return {
      dots: s('dots').display, win: [s('win').borderTopLeftRadius, s('win').boxShadow],
      many: s('many').display, win2: [s('win2').borderTopLeftRadius, s('win2').boxShadow],
      bodyMargin: getComputedStyle(document.body).margin,
    };
  });
  assert.equal(got.dots, 'none', JSON.stringify(got));
  assert.deepEqual(got.win, ['0px', 'none']);
  assert.equal(got.many, 'block', 'a 20 px dot, an off-colour dot and a group of five are left alone');
  assert.notDeepEqual(got.win2, ['0px', 'none']);
  assert.equal(got.bodyMargin, '0px');
  await context.close();
});

test('a top word logo becomes a logo-flip element whose click opens the maker\'s site once', async () => {
  const { context, page } = await open('/logo.html');
  const got = await page.evaluate(() => {
    const vkl = document.querySelector('.vkl');
    const mark = vkl.querySelector('.face.mark');
    const word = vkl.querySelector('.face.word');
    return { count: document.querySelectorAll('.vkl').length, mark: mark.getAttribute('src'),
      markHeight: mark.style.height, wordHeight: word.style.height, id: word.id };
  });
  assert.deepEqual(got, { count: 1, mark: '/img/logo-mark-white.png', markHeight: '14.4px', wordHeight: '20px', id: 'word' });
  await page.evaluate(() => { window.__calls.length = 0; });
  await page.click('.vkl');
  assert.deepEqual(await page.evaluate(() => window.__calls),
    [{ cmd: 'opener.open_url', args: { url: 'https://brenvik.de/' } }]);
  await context.close();
});

test('a page that asks to be left alone gets no adaptations', async () => {
  const { context, page } = await open('/canvas.html');
  const got = await page.evaluate(() => ({ text: document.body.textContent, styles: document.head.querySelectorAll('style').length }));
  assert.deepEqual(got, { text: 'Webversion: x', styles: 0 });
  await context.close();
});

test('on the collector the page takes the window colour and keeps its one logo-flip element', async () => {
  const localDist = dist.url.replace('127.0.0.1', 'localhost');
  const { context, page } = await open('/quilvo-accounting/index.html', localDist);
  const got = await page.evaluate(() => ({
    background: getComputedStyle(document.body).backgroundColor,
    logos: document.querySelectorAll('.vkl').length,
  }));
  assert.equal(got.background, 'rgb(28, 28, 30)');
  assert.ok(got.logos <= 1);
  await context.close();
});
