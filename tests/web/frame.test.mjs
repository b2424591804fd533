// The frame: first start, status lamps, badge and title, the splash, page switching, keyboard
// shortcuts, messages, dialogs, and saving (delayed, on page hide, and when writing fails).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, drop, pdf, expectToast, storedState, watchChoosers, KEY, FULL } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, src, month, status = 'open') =>
  ({ id, name: id + '.pdf', src, month, status, type: 'application/pdf', size: 10, added: 1 });
const status = page => page.$$eval('#barStat > span', spans => spans.map(s => [s.querySelector('.lamp').className, s.textContent]));

test('first start: examples, amber and green lamps, no badge, the splash closes 2.9 s after it is painted', async () => {
  const { context, page } = await openCollector(h, { welcomed: false, paused: true });
  assert.deepEqual(await status(page), [['lamp y', '1 Quelle fehlt'], ['lamp g', '0 offen']]);
  assert.equal(await page.isHidden('#navCnt'), true);
  assert.equal(await page.title(), 'Quilvo Accounting');
  assert.equal(await page.getAttribute('[data-p=belege]', 'class'), 'on');
  assert.equal(await page.isVisible('#splash'), true);
  await page.clock.runFor(2899);
  assert.equal(await page.evaluate(() => document.querySelector('#splash').className), 'splash');
  await page.clock.runFor(40);
  assert.equal(await page.evaluate(() => document.querySelector('#splash').className), 'splash out',
    'closed within two frames more');
  await page.clock.runFor(500);
  assert.equal(await page.isHidden('#splash'), true);
  assert.equal((await storedState(page)).settings.welcomed, true);
  await page.reload();
  await page.waitForSelector('#main > .page');
  assert.equal(await page.isHidden('#splash'), true, 'no splash on the next start');
  await context.close();
});

// Frames held back until the test lets them go, as when a first start takes long to paint.
const HOLD_FRAMES = () => {
  const raf = window.requestAnimationFrame.bind(window), held = [];
  window.holdFrames = true;
  window.requestAnimationFrame = cb => (window.holdFrames ? held.push(cb) : raf(cb));
  window.releaseFrames = () => { window.holdFrames = false; for (const cb of held.splice(0)) raf(cb); };
};

test('the splash stays its full 2.9 s from its first painted frame, however late that comes', async () => {
  for (const late of [0, 1500, 4000]) {
    const { context, page } = await openCollector(h, { welcomed: false, paused: true, init: [HOLD_FRAMES] });
    const cls = () => page.evaluate(() => document.querySelector('#splash').className);
    await page.clock.runFor(late);
    assert.equal(await cls(), 'splash', `${late} ms: still there before its first frame`);
    await page.evaluate(() => window.releaseFrames());
    await page.clock.runFor(2899);
    assert.equal(await cls(), 'splash', `${late} ms: still there 2.9 s after it`);
    await page.clock.runFor(40);
    assert.equal(await cls(), 'splash out', `${late} ms: closes after its 2.9 s`);
    await context.close();
  }
});

test('a click closes the splash at once and welcomed is saved 200 ms later', async () => {
  const { context, page } = await openCollector(h, { welcomed: false, paused: true });
  await page.click('#splash');
  assert.match(await page.getAttribute('#splash', 'class'), /\bout\b/);
  await page.clock.runFor(199);
  assert.equal(await page.evaluate(k => localStorage.getItem(k), KEY), null);
  await page.clock.runFor(1);
  assert.equal((await storedState(page)).settings.welcomed, true);
  await context.close();
});

test('status: missing sources of the viewed month, open receipts of every month', async () => {
  const cases = [
    { name: 'one missing', req: ['datev', 'mail'], docs: [doc('a', 'datev', '2026-03', 'done')],
      want: [['lamp y', '1 Quelle fehlt'], ['lamp g', '0 offen']], badge: null, title: 'Quilvo Accounting' },
    { name: 'two missing', req: ['datev', 'mail', 'amazon'], docs: [doc('a', 'datev', '2026-03', 'done')],
      want: [['lamp y', '2 Quellen fehlen'], ['lamp g', '0 offen']], badge: null, title: 'Quilvo Accounting' },
    { name: 'open only in other months', req: ['datev'],
      docs: [doc('a', 'datev', '2026-03', 'done'), doc('b', 'mail', '2026-01'), doc('c', 'x', '2025-07'), doc('d', 'mail', '2026-05')],
      want: [['lamp g', 'Monat komplett'], ['lamp r', '3 offen']], badge: '3', title: '(3) Quilvo Accounting' },
    { name: 'no source required', req: [], docs: [doc('a', 'mail', '2026-02')],
      want: [['lamp g', 'Monat komplett'], ['lamp r', '1 offen']], badge: '1', title: '(1) Quilvo Accounting' },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { state: { docs: c.docs, settings: { req: c.req } } });
    assert.deepEqual(await status(page), c.want, c.name);
    assert.equal(await page.isHidden('#navCnt'), c.badge === null, c.name);
    if (c.badge) assert.equal(await page.textContent('#navCnt'), c.badge, c.name);
    assert.equal(await page.title(), c.title, c.name);
    await context.close();
  }
});

test('a stored page "quellen" starts there; an unknown one starts on "Belege"', async () => {
  for (const [view, want] of [['quellen', 'quellen'], ['bogus', 'belege'], [7, 'belege']]) {
    const { context, page } = await openCollector(h, { state: { settings: { view } } });
    assert.equal(await page.getAttribute(`[data-p=${want}]`, 'class'), 'on', String(view));
    assert.equal(await page.locator(want === 'quellen' ? '.conns' : '#drop').count(), 1, String(view));
    await context.close();
  }
});

test('a click on the status leads to "Belege" of the current month', async () => {
  const { context, page } = await openCollector(h);
  await page.click('#mPrev');
  await page.click('#mPrev');
  await page.click('[data-p=quellen]');
  await page.click('#barStat');
  assert.equal(await page.textContent('.mon'), 'märz 2026');
  assert.equal(await page.getAttribute('[data-p=belege]', 'class'), 'on');
  assert.equal(await page.getAttribute('[data-p=quellen]', 'class'), '');
  await context.close();
});

test('keyboard: Ctrl or Cmd with 1, 2 and N; nothing while a dialog is open', async () => {
  const { context, page } = await openCollector(h);
  await page.keyboard.press('Control+2');
  assert.equal(await page.locator('.conns').count(), 1);
  await page.keyboard.press('Meta+1');
  assert.equal(await page.locator('#drop').count(), 1);
  const choosers = await watchChoosers(page);
  for (const combo of ['Control+n', 'Control+Shift+N', 'Meta+n']) {
    await choosers.next(() => page.keyboard.press(combo), combo);
  }
  await page.click('[data-view]');
  await page.waitForSelector('.ov');
  const opened = choosers.count;
  await page.keyboard.press('Control+2');
  await page.keyboard.press('Control+n');
  await page.waitForTimeout(200);
  assert.equal(await page.locator('#drop').count(), 1);
  assert.equal(choosers.count, opened);
  await context.close();
});

test('a second message replaces the first and stays its own 2.2 s', async () => {
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', 'mail', '2026-01')] }, paused: true });
  const shown = () => page.evaluate(() => document.querySelector('#toast').classList.contains('on'));
  await page.click('#zipBtn');
  await expectToast(page, 'In März 2026 sind noch keine echten Belege.');
  await page.clock.runFor(1500);
  await page.click('#mNext');
  await page.click('#zipBtn');
  await expectToast(page, 'In April 2026 sind noch keine echten Belege.');
  await page.clock.runFor(2199);
  assert.equal(await shown(), true);
  await page.clock.runFor(1);
  assert.equal(await shown(), false);
  await context.close();
});

test('a confirmation is cancelled by "Abbrechen", Escape and the backdrop; confirming closes first', async () => {
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', 'mail', '2026-03')] } });
  const cancels = [
    () => page.click('.dlg [data-x]'),
    () => page.keyboard.press('Escape'),
    () => page.mouse.click(5, 5),
  ];
  for (const cancel of cancels) {
    await page.click('[data-del]');
    assert.equal(await page.textContent('.dlg .hd'), 'Beleg entfernen?');
    await page.click('.dlg .bd');
    assert.equal(await page.locator('.ov').count(), 1, 'a press inside the box keeps it');
    await cancel();
    assert.equal(await page.locator('.ov').count(), 0);
    assert.equal(await page.locator('#main .doc').count(), 1);
  }
  await page.click('[data-del]');
  await page.click('.dlg [data-ok]');
  await expectToast(page, 'Beleg entfernt');
  assert.equal(await page.locator('.ov').count(), 0);
  assert.deepEqual((await storedState(page)).docs, []);
  await context.close();
});

test('one Escape closes two dialogs; files dropped under a dialog are added', async () => {
  const { context, page } = await openCollector(h);
  await page.click('[data-view]');
  await page.waitForSelector('.ov');
  await page.evaluate(() => document.querySelector('#main [data-view]').click());
  await page.waitForFunction(() => document.querySelectorAll('.ov').length === 2);
  await drop(page, [pdf('unter-dialog.pdf')]);
  await expectToast(page, '1 Beleg abgelegt');
  assert.equal(await page.locator('#main .doc').count(), 1);
  assert.equal(await page.locator('.ov').count(), 2);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.ov').count(), 0);
  await context.close();
});

test('a damaged stored text starts with the defaults and is replaced 200 ms after start', async () => {
  const { context, page } = await openCollector(h, { raw: '{"docs": [', paused: true });
  assert.equal(await page.locator('#main .doc .ex').count(), 4);
  assert.equal(await page.evaluate(k => localStorage.getItem(k), KEY), '{"docs": [');
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(k => localStorage.getItem(k), KEY),
    '{"v":1,"docs":[],"settings":{"view":"belege","welcomed":false,"req":["datev","mail","amazon","sumup","revolut"]}}');
  await context.close();
});

test('stored entries that are no record are left out; every record and member stays', async () => {
  const rec = { ...doc('a', 'mail', '2026-03'), note: 'eigenes Feld' };
  const cases = [
    { name: 'null', docs: [null, rec] },
    { name: 'a number', docs: [rec, 42] },
    { name: 'a text', docs: ['beleg.pdf', rec] },
    { name: 'all kinds at once', docs: [0, rec, null, 'x', true, []] },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { state: { docs: c.docs, later: 1 }, paused: true });
    assert.deepEqual(page.errors, [], c.name);
    assert.deepEqual(await page.locator('#main .doc [data-view]').allTextContents(), ['a.pdf'], c.name);
    assert.deepEqual(await status(page), [['lamp y', '4 Quellen fehlen'], ['lamp r', '1 offen']], c.name);
    await page.clock.runFor(200);
    const s = await storedState(page);
    assert.deepEqual(s.docs, [rec], c.name + ': written back without them');
    assert.equal(s.later, 1, c.name);
    await context.close();
  }
});

test('saving: one write per burst, at once on page hide, extra members written back', async () => {
  const { context, page } = await openCollector(h, {
    state: { docs: [doc('a', 'mail', '2026-03')], later: [1], settings: { theme: 'x' } }, paused: true,
  });
  await page.clock.runFor(200);
  await page.evaluate(() => {
    window.writes = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (...a) { window.writes++; return set.apply(this, a); };
  });
  await page.click('[data-st]');
  await page.click('[data-st]');
  await page.click('[data-st]');
  await page.clock.runFor(199);
  assert.equal(await page.evaluate(() => window.writes), 0);
  await page.clock.runFor(1);
  assert.equal(await page.evaluate(() => window.writes), 1);
  const s = await storedState(page);
  assert.deepEqual(Object.keys(s), ['v', 'docs', 'settings', 'later']);
  assert.deepEqual(Object.keys(s.settings), ['view', 'welcomed', 'req', 'theme']);
  assert.equal(s.docs[0].status, 'done');
  await page.click('[data-st]');
  await page.reload();
  await page.waitForSelector('#main > .page');
  assert.equal((await storedState(page)).docs[0].status, 'open', 'the pending write ran on page hide');
  await context.close();
});

test('a failing write is reported once until a write succeeds again', async () => {
  const { context, page } = await openCollector(h, { init: [FULL], state: { docs: [doc('a', 'mail', '2026-03')] }, paused: true });
  await page.clock.runFor(300);
  await page.evaluate(() => { window.full = true; });
  await page.click('[data-st]');
  await page.clock.runFor(200);
  await expectToast(page, 'Speichern fehlgeschlagen – Speicher voll?');
  await page.clock.runFor(2200);
  await page.click('[data-st]');
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(() => document.querySelector('#toast').classList.contains('on')), false, 'told only once');
  await page.evaluate(() => { window.full = false; });
  await page.click('[data-st]');
  await page.clock.runFor(200);
  assert.equal((await storedState(page)).docs[0].status, 'done', 'later saves keep trying');
  await page.evaluate(() => { window.full = true; });
  await page.click('[data-st]');
  await page.clock.runFor(200);
  await expectToast(page, 'Speichern fehlgeschlagen – Speicher voll?');
  await context.close();
});
