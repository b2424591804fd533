// The "Belege" page: examples, the monthly check, filter chips and tiles, search, row edits,
// deleting, the month bar, and the viewer for images, PDFs, unsafe types, missing files and examples.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, pdf, expectToast, storedState, rowNames, storedBytes, watchChoosers } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, src, month = '2026-03', extra = {}) =>
  ({ id, name: id + '.pdf', src, month, status: 'open', type: 'application/pdf', size: 2048, added: 100, ...extra });
const tiles = page => page.$$eval('.cq', ts => ts.map(t => [t.dataset.src, t.querySelector('small').textContent, t.querySelector('.pill').textContent]));
const checkHead = page => page.$eval('.card .ch', c => [c.className, c.querySelector('.n').textContent]);
const listNote = page => page.locator('.card .ch .n').nth(1).textContent();

test('no stored receipt: four examples with their check, note, disabled controls and viewer text', async () => {
  const { context, page } = await openCollector(h);
  assert.deepEqual(await rowNames(page), ['Rechnung_Musterkunde_2026-03-03.pdf', 'amazon_bestellung_2026-03-12.pdf',
    'sumup_e-rechnung_2026-03-15.pdf', 'datev_auswertung_2026-03.pdf']);
  assert.deepEqual(await checkHead(page), ['ch y', '4 von 5 Quellen da']);
  assert.deepEqual((await tiles(page)).at(-1), ['revolut', '0 Belege', 'fehlt']);
  assert.equal(await listNote(page), '4 im Monat · 2 noch nicht an Ostrel');
  assert.match(await page.textContent('.card .muted'), /^So sieht es aus, sobald Belege drin sind\./);
  const locked = await page.$$eval('.doc select, .doc input, .doc [data-st], .doc [data-del]',
    els => els.every(e => e.disabled && e.title === 'Beispiel'));
  assert.equal(locked, true);
  await page.click('text=amazon_bestellung_2026-03-12.pdf');
  await page.waitForSelector('.viewer');
  assert.equal(await page.getAttribute('#vb', 'class'), 'vb none');
  assert.equal(await page.textContent('#vb'), 'Das ist ein Beispiel. Zieh eine echte Rechnung rein, dann siehst du sie hier.');
  await page.click('.viewer [data-x]');
  await page.click('#zipBtn');
  await expectToast(page, 'In März 2026 sind noch keine echten Belege.');
  await context.close();
});

test('the check: tiles in req order, singular for one, green when complete, none required', async () => {
  const cases = [
    { name: 'stored, none this month', req: ['datev', 'mail'], docs: [doc('a', 'datev', '2026-01')],
      head: ['ch y', '0 von 2 Quellen da'], tiles: [['datev', '0 Belege', 'fehlt'], ['mail', '0 Belege', 'fehlt']] },
    { name: 'complete', req: ['mail', 'datev'], docs: [doc('a', 'datev'), doc('b', 'mail'), doc('c', 'mail')],
      head: ['ch g', '2 von 2 Quellen da'], tiles: [['mail', '2 Belege', 'da'], ['datev', '1 Beleg', 'da']] },
    { name: 'one of one', req: ['ostrel'], docs: [doc('a', 'ostrel')], head: ['ch g', '1 von 1 Quellen da'], tiles: [['ostrel', '1 Beleg', 'da']] },
    { name: 'none required', req: [], docs: [doc('a', 'datev')], head: ['ch g', '0 von 0 Quellen da'], tiles: [] },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { state: { docs: c.docs, settings: { req: c.req } } });
    assert.deepEqual(await checkHead(page), c.head, c.name);
    assert.deepEqual(await tiles(page), c.tiles, c.name);
    await context.close();
  }
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', 'datev', '2026-01')] } });
  assert.equal(await page.textContent('.empty'), 'Für März 2026 ist hier noch nichts. Zieh Rechnungen einfach oben rein.');
  assert.equal(await page.textContent('.mon'), 'märz 2026');
  assert.equal(await page.locator('.card .muted').count(), 0);
  await context.close();
});

test('chips and tiles filter the list, a second tile click and "Alle" clear it; counts ignore the filter', async () => {
  const docs = [doc('m1', 'mail', '2026-03', { added: 1 }), doc('d1', 'datev', '2026-03', { added: 2 }),
    doc('m2', 'mail', '2026-03', { added: 3, status: 'done' })];
  const { context, page } = await openCollector(h, { state: { docs } });
  assert.deepEqual(await rowNames(page), ['m2.pdf', 'd1.pdf', 'm1.pdf']);
  const chips = await page.$$eval('[data-chip]', cs => cs.map(c => [c.dataset.chip, c.textContent, c.className]));
  assert.deepEqual(chips.map(c => c[1]), ['Alle', 'DATEV', 'Ostrel', 'E-Mail', 'Amazon', 'SumUp', 'Revolut', 'Sonstiges']);
  assert.equal(chips[0][2], 'chip on');
  await page.click('[data-chip=mail]');
  assert.deepEqual(await rowNames(page), ['m2.pdf', 'm1.pdf']);
  assert.equal(await page.getAttribute('[data-chip=mail]', 'class'), 'chip on');
  assert.equal(await listNote(page), '3 im Monat · 2 noch nicht an Ostrel');
  await page.click('[data-chip=ostrel]');
  assert.equal(await page.textContent('.empty'), 'Für März 2026 ist hier noch nichts. Zieh Rechnungen einfach oben rein.');
  await page.click('.cq[data-src=datev]');
  assert.deepEqual(await rowNames(page), ['d1.pdf']);
  await page.click('#mNext');
  await page.click('#mPrev');
  assert.deepEqual(await rowNames(page), ['d1.pdf'], 'the filter survives a month change');
  await page.click('.cq[data-src=datev]');
  assert.deepEqual(await rowNames(page), ['m2.pdf', 'd1.pdf', 'm1.pdf']);
  await page.click('[data-chip=datev]');
  await page.click('[data-chip=all]');
  assert.equal((await rowNames(page)).length, 3);
  await context.close();
});

test('search filters at every keystroke, keeps focus and caret, and ignores letter case', async () => {
  const docs = [doc('Rechnung-A', 'mail'), doc('scan', 'other', '2026-03', { name: 'scan.PDF' }), doc('foto', 'other', '2026-03', { name: 'foto.jpg' })];
  const { context, page } = await openCollector(h, { state: { docs } });
  await page.click('#q');
  await page.keyboard.type('pdf');
  assert.deepEqual((await rowNames(page)).sort(), ['Rechnung-A.pdf', 'scan.PDF']);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('x');
  const field = await page.evaluate(() => { const q = document.activeElement; return [q.id, q.value, q.selectionStart, q.selectionEnd]; });
  assert.deepEqual(field, ['q', 'pxdf', 2, 2]);
  assert.equal(await page.textContent('.empty'), 'Für März 2026 ist hier noch nichts. Zieh Rechnungen einfach oben rein.');
  assert.equal(await listNote(page), '3 im Monat · 3 noch nicht an Ostrel');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('FOTO');
  assert.deepEqual(await rowNames(page), ['foto.jpg']);
  await context.close();
});

test('row edits: source, month, status; an emptied month changes nothing', async () => {
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', 'mail'), doc('b', 'x-unknown', '2026-03', { size: 1572864, added: 50 })] } });
  const row = id => page.locator(`.doc[data-id="${id}"]`);
  assert.equal(await row('a').locator('small').textContent(), '2 KB');
  assert.equal(await row('b').locator('small').textContent(), '1,5 MB');
  assert.equal(await row('b').locator('.dot').evaluate(d => d.style.background), 'rgb(143, 143, 141)');
  assert.equal(await row('a').locator('select').inputValue(), 'mail');
  await row('a').locator('select').selectOption('revolut');
  assert.equal(await row('a').locator('select').inputValue(), 'revolut');
  assert.equal(await row('a').locator('.dot').evaluate(d => d.style.background), 'rgb(226, 232, 240)');
  await row('a').locator('[data-st]').click();
  assert.equal(await row('a').locator('[data-st]').textContent(), 'An Ostrel ✓');
  assert.equal(await row('a').locator('[data-st]').getAttribute('class'), 'st done');
  const setMonth = value => row('a').locator('input[type=month]').evaluate((m, v) => {
    m.value = v;
    m.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
  await setMonth('');
  assert.equal(await row('a').count(), 1);
  await setMonth('2026-07');
  assert.equal(await row('a').count(), 0, 'the row leaves the month');
  assert.equal(await page.textContent('.mon'), 'märz 2026', 'the view stays');
  await page.clock.runFor(300);
  const saved = (await storedState(page)).docs.find(d => d.id === 'a');
  assert.deepEqual([saved.src, saved.month, saved.status], ['revolut', '2026-07', 'done']);
  await row('b').locator('[data-st]').click();
  await row('b').locator('[data-st]').click();
  assert.equal(await row('b').locator('[data-st]').textContent(), 'Offen');
  await context.close();
});

// What the user does in a row's month field: keys typed into its year, which a click on the month's
// name and Tab reach, or a value set while the field is not being typed in; then what is stored and
// what the field shows. Two presses of Tab leave the year, past the field's own picker button.
const MONTH_EDITS = [
  { name: 'a two-digit year', keys: ['2', '7', 'Tab', 'Tab'], stored: '2026-03', shows: '2026-03' },
  { name: 'a four-digit year', keys: ['2', '0', '3', '1', 'Tab', 'Tab'], stored: '2031-03' },
  { name: 'the year cleared', keys: ['Backspace', 'Tab', 'Tab'], stored: '2026-03', shows: '2026-03' },
  { name: 'a year before 2000', keys: ['1', '9', '9', '9', 'Tab', 'Tab'], stored: '2026-03', shows: '2026-03' },
  { name: 'the empty value', set: '', stored: '2026-03', shows: '2026-03' },
  { name: 'year 27', set: '0027-12', stored: '2026-03', shows: '2026-03' },
  { name: 'year 1999', set: '1999-12', stored: '2026-03', shows: '2026-03' },
  { name: 'year 2100', set: '2100-01', stored: '2026-03', shows: '2026-03' },
  { name: 'year 2000', set: '2000-01', stored: '2000-01' },
  { name: 'year 2099', set: '2099-12', stored: '2099-12' },
];

test('a month field stores only a month of the years 2000 to 2099 and otherwise shows the receipt\'s month again', async () => {
  for (const edit of MONTH_EDITS) {
    const { context, page } = await openCollector(h, { state: { docs: [doc('a', 'mail')] } });
    const field = page.locator('.doc[data-id="a"] input[type=month]');
    if (edit.keys) {
      const box = await field.boundingBox();
      await page.mouse.click(box.x + 16, box.y + box.height / 2);  // the month's name
      await page.keyboard.press('Tab');
      for (const key of edit.keys) await page.keyboard.press(key);
    } else {
      await field.evaluate((m, v) => {
        m.value = v;
        m.dispatchEvent(new Event('change', { bubbles: true }));
      }, edit.set);
    }
    await page.clock.runFor(300);
    const stored = (await storedState(page))?.docs?.[0]?.month ?? '2026-03';
    assert.equal(stored, edit.stored, `${edit.name}: stored`);
    const rows = await page.locator('.doc[data-id="a"]').count();
    assert.equal(rows, edit.shows ? 1 : 0, `${edit.name}: the row stays only in its own month`);
    if (edit.shows) assert.equal(await field.inputValue(), edit.shows, `${edit.name}: shown`);
    await context.close();
  }
});

test('deleting the last receipt removes its bytes and brings the examples back', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [pdf('weg.pdf', 'bytes')]);
  await expectToast(page, '1 Beleg abgelegt');
  const [{ id }] = (await storedState(page)).docs;
  assert.equal(await storedBytes(page, id), 'bytes');
  await page.click('[data-del]');
  await page.click('.dlg [data-ok]');
  await expectToast(page, 'Beleg entfernt');
  assert.equal(await page.locator('#main .doc .ex').count(), 4);
  assert.deepEqual((await storedState(page)).docs, []);
  assert.equal(await storedBytes(page, id), null);
  await context.close();
});

test('month bar: lower-case label, steps across years, "Aktueller Monat" only away from now', async () => {
  const { context, page } = await openCollector(h);
  assert.equal(await page.locator('#mToday').count(), 0);
  for (let i = 0; i < 3; i++) await page.click('#mPrev');
  assert.equal(await page.textContent('.mon'), 'dezember 2025');
  await page.click('#mToday');
  assert.equal(await page.textContent('.mon'), 'märz 2026');
  assert.equal(await page.locator('#mToday').count(), 0);
  await page.click('#mNext');
  assert.equal(await page.textContent('#mToday'), 'Aktueller Monat');
  assert.deepEqual(await page.$$eval('.mbar button', bs => bs.map(b => b.id)), ['mPrev', 'mNext', 'mToday', 'addBtn', 'zipBtn']);
  const choosers = await watchChoosers(page);
  await choosers.next(() => page.click('#addBtn'), '#addBtn');
  await context.close();
});

test('viewer: images (SVG too) as images, PDFs in a frame, everything else sandboxed, missing files noted', async () => {
  const { context, page } = await openCollector(h);
  await pick(page, [
    { name: 'foto.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') },
    { name: 'SCAN.PDF', mimeType: '', buffer: Buffer.from('%PDF-1.4') },
    { name: 'seite.html', mimeType: 'text/html', buffer: Buffer.from('<script>parent.document.title="pwned";top.hit=1</script>') },
    { name: 'bild.svg', mimeType: 'image/svg+xml', buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" onload="top.hit=2"/>') },
    { name: 'e-rechnung.xml', mimeType: 'text/xml', buffer: Buffer.from('<x:script xmlns:x="http://www.w3.org/1999/xhtml">top.hit=3</x:script>') },
  ]);
  await expectToast(page, '5 Belege abgelegt');
  const view = async name => {
    await page.click(`text=${name}`);
    await page.waitForSelector('#vb');
    const r = await page.$eval('#vb', vb => {
      const el = vb.firstElementChild;
      return { tag: el.tagName, sandbox: el.getAttribute('sandbox'), title: el.getAttribute('title'), blob: el.src.startsWith('blob:') };
    });
    await page.waitForTimeout(300);
    // Closed by its button: what is shown is the question here, not the keyboard.
    await page.click('.ov [data-x]');
    await page.waitForSelector('.ov', { state: 'detached' });
    return r;
  };
  assert.deepEqual(await view('foto.png'), { tag: 'IMG', sandbox: null, title: null, blob: true });
  assert.deepEqual(await view('SCAN.PDF'), { tag: 'IFRAME', sandbox: null, title: 'Beleg', blob: true });
  assert.deepEqual(await view('bild.svg'), { tag: 'IMG', sandbox: null, title: null, blob: true }, 'an image cannot run its script');
  for (const name of ['seite.html', 'e-rechnung.xml']) {
    assert.deepEqual(await view(name), { tag: 'IFRAME', sandbox: '', title: 'Beleg', blob: true }, name);
  }
  assert.equal(await page.evaluate(() => window.hit), undefined);
  assert.equal(await page.title(), '(5) Quilvo Accounting');

  const { docs } = await storedState(page);
  await page.evaluate(id => new Promise(done => {
    const rq = indexedDB.open('quilvo-accounting-files', 1);
    rq.onsuccess = () => { const tx = rq.result.transaction('f', 'readwrite'); tx.objectStore('f').delete(id); tx.oncomplete = done; };
  }), docs[0].id);
  await page.click('text=foto.png');
  await page.waitForSelector('#vb');
  assert.equal(await page.getAttribute('#vb', 'class'), 'vb none');
  assert.equal(await page.textContent('#vb'), 'Die Datei wurde nicht gefunden.');
  assert.equal(await page.textContent('.viewer .hd span'), 'foto.png');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a short month shows every row at once', async () => {
  const docs = Array.from({ length: 60 }, (_, i) => doc('r' + i, 'mail', '2026-03', { added: i }));
  const { context, page } = await openCollector(h, { state: { docs } });
  assert.equal(await page.locator('#main .doc').count(), 60);
  assert.equal(await page.locator('[data-more]').count(), 0);
  await context.close();
});

test('a very long month shows its first rows at once and the rest as the list scrolls; edits keep them', async () => {
  const docs = Array.from({ length: 450 }, (_, i) => doc('r' + i, 'mail', '2026-03', { added: i }));
  const { context, page } = await openCollector(h, { state: { docs }, viewport: { width: 1280, height: 800 } });
  const count = () => page.locator('#main .doc').count();
  assert.ok(await count() < 450);
  assert.equal(await page.textContent('.card .ch .n >> nth=1'), '450 im Monat · 450 noch nicht an Ostrel');
  for (let i = 0; i < 30 && await count() < 450; i++) {
    await page.locator('#main').evaluate(m => { m.scrollTop = m.scrollHeight; });
    await page.waitForTimeout(100);
  }
  assert.equal(await count(), 450);
  assert.equal(await page.locator('[data-more]').count(), 0);
  assert.equal((await rowNames(page)).at(-1), 'r0.pdf');
  await page.click('.doc[data-id="r0"] [data-st]');
  assert.equal(await count(), 450, 'an edit keeps every shown row');
  assert.equal(await page.textContent('.doc[data-id="r0"] [data-st]'), 'An Ostrel ✓');
  await page.fill('#q', 'r9');
  assert.deepEqual(await rowNames(page), ['r99.pdf', 'r98.pdf', 'r97.pdf', 'r96.pdf', 'r95.pdf', 'r94.pdf',
    'r93.pdf', 'r92.pdf', 'r91.pdf', 'r90.pdf', 'r9.pdf']);
  await context.close();
});
