// A change on the receipts page updates the shown page in place; whatever the user did, the page
// must then be exactly what building it whole makes of the same state (Ctrl+1 builds it whole).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, pdf, expectToast } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, src, extra = {}) =>
  ({ id, name: id + '.pdf', src, month: '2026-03', status: 'open', type: 'application/pdf', size: 2048, added: 100, ...extra });
const month = [doc('Rechnung-7', 'mail', { added: 7 }), doc('amazon-3', 'amazon', { added: 3, status: 'done' }),
  doc('scan-5', 'other', { added: 5 }), doc('Rechnung-1', 'mail', { added: 1 }), doc('datev-9', 'datev', { added: 9 }),
  doc('april', 'sumup', { month: '2026-04', added: 2 })];
const long = Array.from({ length: 450 }, (_, i) => doc('r' + i, ['mail', 'sumup', 'datev'][i % 3], { added: i }));

// Rows that scroll into view come in over a few frames; wait until the list stops growing.
async function settle(page) {
  const rows = () => page.locator('#main .doc').count();
  for (let n = -1, m = await rows(); n !== m; n = m, m = await rows()) await page.waitForTimeout(250);
}

// What the page shows, the state of its fields included, and the status around it; taken a frame
// later, once the effect's canvas of a freshly built page has been given its size.
const snapshot = page => page.evaluate(async () => {
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const main = document.querySelector('#main');
  const fields = [...main.querySelectorAll('input, select')]
    .map(f => [f.id || f.closest('.doc')?.dataset.id, f.value, f.disabled, f.checked]);
  const badge = document.querySelector('#navCnt');
  return { html: main.innerHTML, fields, stat: document.querySelector('#barStat').innerHTML,
    badge: [badge.textContent, badge.hidden], title: document.title };
});

const type = text => async page => { await page.click('#q'); await page.keyboard.type(text); };
const press = (...keys) => async page => { for (const k of keys) await page.keyboard.press(k); };
const click = sel => page => page.click(sel);
const row = id => (id ? `.doc[data-id="${id}"]` : '#main .doc');
const status = id => click(`${row(id)} [data-st]`);
const source = (id, src) => page => page.selectOption(`.doc[data-id="${id}"] select`, src);
const setMonth = (id, value) => page => page.locator(`.doc[data-id="${id}"] input[type=month]`).evaluate((m, v) => {
  m.value = v;
  m.dispatchEvent(new Event('change', { bubbles: true }));
}, value);
const scrollToEnd = async page => {
  for (let i = 0; i < 40 && await page.locator('[data-more]').count(); i++) {
    await page.locator('#main').evaluate(m => { m.scrollTop = m.scrollHeight; });
    await page.waitForTimeout(50);
  }
};
const scrollOnce = async page => {
  const before = await page.locator('#main .doc').count();
  await page.locator('#main').evaluate(m => { m.scrollTop = m.scrollHeight; });
  await page.waitForFunction(n => document.querySelectorAll('#main .doc').length > n, before);
};
const addFiles = (...names) => async page => {
  await pick(page, names.map(n => pdf(n)));
  await expectToast(page, names.length === 1 ? '1 Beleg abgelegt' : `${names.length} Belege abgelegt`);
};
const deleteRow = id => async page => {
  await page.click(`${row(id)} [data-del]`);
  await page.click('.dlg [data-ok]');
  await expectToast(page, 'Beleg entfernt');
};

const cases = [
  { name: 'typing, erasing and retyping a search', docs: month,
    steps: [type('rech'), press('Backspace', 'Backspace'), type('x'), press('Backspace', 'Backspace', 'Backspace'), type('N')] },
  { name: 'a search that hides every row, then one that shows them again', docs: month,
    steps: [type('zzz'), press('Control+a', 'Backspace'), type('pdf')] },
  { name: 'chips and tiles under a search', docs: month,
    steps: [type('e'), click('[data-chip=mail]'), click('.cq[data-src=datev]'), click('.cq[data-src=datev]'), click('[data-chip=ostrel]')] },
  { name: 'status, source and month edits', docs: month,
    steps: [status('scan-5'), status('Rechnung-1'), source('scan-5', 'revolut'), setMonth('amazon-3', ''), setMonth('Rechnung-7', '2026-04'), status('scan-5')] },
  { name: 'an edit under a filter that the row no longer matches', docs: month,
    steps: [click('[data-chip=mail]'), source('Rechnung-1', 'datev'), type('1')] },
  { name: 'month steps with a filter on, away from and back to the current month', docs: month,
    steps: [type('a'), click('#mNext'), click('#mNext'), click('#mPrev'), click('#mToday'), click('#mPrev')] },
  { name: 'the examples, a first receipt, deleting it again', docs: [],
    steps: [type('amazon'), press('Control+a', 'Backspace'), addFiles('sumup_2026-03-02.pdf'), status(), deleteRow()] },
  { name: 'receipts added into another month move the view there', docs: month,
    steps: [type('r'), addFiles('amazon_2026-05-01.pdf', 'mail_2026-05-02.pdf')] },
  { name: 'a long month scrolled part-way, edited, searched and cleared', docs: long, viewport: { width: 1280, height: 800 },
    steps: [scrollOnce, status('r440'), type('r4'), press('Backspace', 'Backspace'), scrollOnce] },
  { name: 'a long month scrolled to its end, then edits at its end', docs: long, viewport: { width: 1280, height: 800 },
    steps: [scrollToEnd, status('r0'), source('r1', 'ostrel'), setMonth('r2', '2026-01'), click('[data-chip=sumup]'), click('[data-chip=all]')] },
];

test('every sequence of changes leaves the page exactly as building it whole does', async () => {
  for (const c of cases) {
    const { context, page } = await openCollector(h, { state: { docs: c.docs }, viewport: c.viewport });
    for (const step of c.steps) await step(page);
    await settle(page);
    const updated = await snapshot(page);
    await page.keyboard.press('Control+1');
    const built = await snapshot(page);
    // The row ids first: a difference there reads more easily than one in the whole HTML.
    assert.deepEqual(updated.fields.map(f => f[0]), built.fields.map(f => f[0]), c.name);
    assert.deepEqual(updated, built, c.name);
    assert.deepEqual(page.errors, [], c.name);
    await context.close();
  }
});

test('typing keeps the search field, its focus and caret, and the rows that still match', async () => {
  const { context, page } = await openCollector(h, { state: { docs: month } });
  const mark = () => page.evaluate(() => {
    for (const el of document.querySelectorAll('#main .doc, #q, #zipBtn')) el.kept = true;
  });
  await mark();
  await page.click('#q');
  await page.keyboard.type('rechnung');
  const seen = await page.evaluate(() => ({
    field: [document.activeElement.id, document.activeElement.kept, document.activeElement.selectionStart],
    rows: [...document.querySelectorAll('#main .doc')].map(r => [r.dataset.id, r.kept]),
    button: document.querySelector('#zipBtn').kept,
  }));
  assert.deepEqual(seen, { field: ['q', true, 8], rows: [['Rechnung-7', true], ['Rechnung-1', true]], button: true });
  await page.click('.doc[data-id="Rechnung-1"] [data-st]');
  const after = await page.evaluate(() => [...document.querySelectorAll('#main .doc')].map(r => [r.dataset.id, r.kept]));
  assert.deepEqual(after, [['Rechnung-7', true], ['Rechnung-1', undefined]], 'a status click replaces its own row only');
  await context.close();
});
