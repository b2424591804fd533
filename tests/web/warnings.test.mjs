// The message pill's warnings in the built collector: none replaces another, a passing message
// hides none, and a warning that stays lists every name until the person closes it (its button or
// Escape), above a dialog too. The page's own pill module is loaded once more and driven directly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { startHarness, openCollector } from '../support/collector.mjs';

const DOM_MODULE = fileURLToPath(new URL('../../web/src/dom.js', import.meta.url));

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = id => ({ id, name: id + '.pdf', src: 'mail', month: '2026-03', status: 'open', type: 'application/pdf', size: 10, added: 1 });

// The collector with its clock standing still and window.pill = { toast, warn, warnStay }.
async function openPill() {
  const { context, page } = await openCollector(h, { state: { docs: [doc('a')] }, paused: true });
  const source = await readFile(DOM_MODULE, 'utf8');
  await page.route('**/test/dom.js', route => route.fulfill({ contentType: 'text/javascript', body: source }));
  await page.evaluate(async () => { window.pill = await import('/test/dom.js'); });
  return { context, page };
}

const call = (page, fn, ...args) => page.evaluate(([fn, args]) => window.pill[fn](...args), [fn, args]);
const pill = page => page.evaluate(() => {
  const el = document.querySelector('#toast');
  return el.classList.contains('on') ? el.querySelector('span').textContent : '';
});

// Each case calls the pill, then moves the clock; after each step the pill shows what it says
// ('' for nothing).
const CASES = [
  { name: 'two warnings are each shown for their full time, in turn',
    steps: [['warn', 'A'], ['warn', 'B'], [0, 'A'], [2199, 'A'], [1, 'B'], [2199, 'B'], [1, '']] },
  { name: 'a passing message waits behind a warning and behind those already waiting',
    steps: [['warn', 'A'], ['warn', 'B'], ['toast', 't'], [2200, 'B'], [2200, 't'], [2200, '']] },
  { name: 'of the passing messages only the newest waits',
    steps: [['warn', 'A'], ['toast', 't1'], ['toast', 't2'], [2200, 't2'], [2200, '']] },
  { name: 'a warning takes the place of a passing message at once',
    steps: [['toast', 't'], [1000, 't'], ['warn', 'A'], [0, 'A'], [2199, 'A'], [1, '']] },
  { name: 'a warning that comes while a passing one shows with others waiting keeps its turn',
    steps: [['warn', 'A'], ['toast', 't'], ['warn', 'B'], [2200, 't'], ['warn', 'C'], [2200, 'B'], [2200, 'C'], [2200, '']] },
  { name: 'a warning that stays outlasts every timer; the next waits until it is closed',
    steps: [['warnStay', 'S', ['x.pdf']], ['warn', 'A'], ['toast', 't'], [60000, 'S'], ['close'], [0, 'A'], [2200, 't'], [2200, '']] },
  { name: 'the same warning again while it shows or is last in line is told once',
    steps: [['warn', 'A'], ['warn', 'A'], [2200, ''], ['warn', 'A'], ['warn', 'B'], ['warn', 'B'], ['warn', 'A'],
            [2200, 'B'], [2200, 'A'], [2200, '']] },
  { name: 'a warning that stays waits its turn like any other',
    steps: [['warn', 'A'], ['warnStay', 'S'], [2200, 'S'], [9000, 'S'], ['close'], [0, '']] },
];

for (const c of CASES) {
  test(c.name, async () => {
    const { context, page } = await openPill();
    const seen = [], expected = [];
    for (const [what, ...args] of c.steps) {
      if (what === 'close') await page.click('#toast .btn');
      else if (typeof what === 'string') await call(page, what, ...args);
      else {
        await page.clock.runFor(what);
        seen.push(await pill(page));
        expected.push(args[0]);
      }
    }
    assert.deepEqual(seen, expected);
    await context.close();
  });
}

const NAMES = Array.from({ length: 50 }, (_, i) => `Rechnung-${String(i + 1).padStart(2, '0')}_2026-03.pdf`);
NAMES[7] = '<b>Kaffee & "Kuchen"</b>.pdf';
NAMES[49] = 'ein-sehr-langer-name-' + 'ohne-leerzeichen-'.repeat(8) + 'ende.pdf';

test('a warning that stays lists all 50 names as they are, scrolls, and is told as an alert', async () => {
  const { context, page } = await openPill();
  await call(page, 'warnStay', '50 Dateien wurden nicht abgelegt.', NAMES);
  const seen = await page.evaluate(() => {
    const el = document.querySelector('#toast'), list = el.querySelector('.names');
    return {
      role: el.getAttribute('role'),
      names: [...list.children].map(li => li.textContent),
      scrolls: list.scrollHeight > list.clientHeight && getComputedStyle(list).overflowY === 'auto',
      fits: list.getBoundingClientRect().width >= list.scrollWidth,
      onScreen: el.getBoundingClientRect().top >= 0,
      button: el.querySelector('button').textContent,
    };
  });
  assert.deepEqual(seen, { role: 'alert', names: NAMES, scrolls: true, fits: true, onScreen: true, button: 'Schließen' });
  // The last name can be scrolled to and read.
  await page.evaluate(() => document.querySelector('#toast .names').lastElementChild.scrollIntoView());
  const last = await page.evaluate(() => {
    const list = document.querySelector('#toast .names').getBoundingClientRect();
    const li = document.querySelector('#toast .names').lastElementChild.getBoundingClientRect();
    return li.top >= list.top && li.bottom <= list.bottom + 1;
  });
  assert.ok(last, 'the last name shows in the list');
  if (process.env.QUILVO_WEB_SHOTS) await page.clock.runFor(400), await page.waitForTimeout(400), await page.screenshot({ path: `${process.env.QUILVO_WEB_SHOTS}/warn-stay.png` });
  // A passing message afterwards is told politely again.
  await page.click('#toast .btn');
  await call(page, 'toast', 't');
  assert.equal(await page.getAttribute('#toast', 'role'), 'status');
  assert.equal(await page.locator('#toast .names').count(), 0);
  await context.close();
});

test('over a dialog, Escape closes the warning that stays and leaves the dialog; the next Escape closes the dialog', async () => {
  const { context, page } = await openPill();
  await page.click('[data-del]');
  await call(page, 'warnStay', 'S', ['x.pdf']);
  await call(page, 'warn', 'A');
  await page.keyboard.press('Escape');
  assert.equal(await pill(page), 'A', 'the waiting warning follows');
  assert.equal(await page.locator('.ov').count(), 1, 'the dialog stays');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.ov').count(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await pill(page), 'A', 'Escape leaves a passing warning alone');
  await context.close();
});

test('over a dialog, the close button takes the focus, Enter closes the warning and the focus goes back', async () => {
  const { context, page } = await openPill();
  await page.click('[data-del]');
  const inDialog = await page.evaluate(() => document.activeElement.textContent);
  await call(page, 'warnStay', 'S', ['x.pdf']);
  await page.focus('#toast .btn');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Schließen', 'the dialog does not take it back');
  await page.keyboard.press('Enter');
  assert.equal(await pill(page), '');
  assert.deepEqual(await page.evaluate(() => [!!document.activeElement.closest('.ov'), document.activeElement.textContent]),
    [true, inDialog]);
  assert.equal(await page.locator('.ov').count(), 1);
  await context.close();
});
