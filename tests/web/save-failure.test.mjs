// A failed save after an action that reports its own result at once: the warning is seen first, for
// its full time, then the action's own message; and it is seen again after the next such action.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, pdf, expectToast, storedState, FULL } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const WARNING = 'Speichern fehlgeschlagen – Speicher voll?';

const pillOn = page => page.evaluate(() => document.querySelector('#toast').classList.contains('on'));
const pillText = page => page.evaluate(() => document.querySelector('#toast span').textContent);

async function deleteFirst(page) {
  await page.click('#main .doc [data-del]');
  await page.click('.ov [data-ok]');
}

const actions = [
  { name: 'adding', ready: 1, act: (page, i) => pick(page, [pdf(`beleg-${i}_2026-03.pdf`)]), says: '1 Beleg abgelegt' },
  { name: 'deleting', ready: 3, act: deleteFirst, says: 'Beleg entfernt' },
  { name: 'exporting', ready: 1, act: page => page.click('#zipBtn'),
    says: 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt' },
];

test('after every action whose save failed the warning is seen, then the action\'s own message', async () => {
  for (const a of actions) {
    const { context, page } = await openCollector(h, { init: [FULL], paused: true });
    await pick(page, Array.from({ length: a.ready }, (_, i) => pdf(`vorher-${i}_2026-03.pdf`)));
    await expectToast(page, a.ready === 1 ? '1 Beleg abgelegt' : `${a.ready} Belege abgelegt`);
    await page.clock.runFor(2500);
    const kept = await storedState(page);
    await page.evaluate(() => { window.full = true; });
    for (let round = 1; round <= 2; round++) {
      const what = `${a.name}, round ${round}`;
      await a.act(page, round);
      await expectToast(page, WARNING);
      await page.clock.runFor(2199);
      assert.equal(await pillText(page), WARNING, `${what}: the warning stays its full time`);
      assert.equal(await pillOn(page), true, what);
      await page.clock.runFor(1);
      assert.equal(await pillText(page), a.says, `${what}: the action's message follows`);
      await page.clock.runFor(2200);
      assert.equal(await pillOn(page), false, `${what}: then the pill goes`);
    }
    assert.deepEqual(await storedState(page), kept, `${a.name}: nothing was written`);
    await context.close();
  }
});

test('a message that comes while the warning shows waits for it; only the newest one waits', async () => {
  const { context, page } = await openCollector(h, { init: [FULL], paused: true });
  await page.evaluate(() => { window.full = true; });
  await pick(page, [pdf('a_2026-03.pdf')]);
  await expectToast(page, WARNING);
  await page.click('#mNext');
  await page.click('#zipBtn');
  await page.clock.runFor(1000);
  await page.click('#zipBtn');
  assert.equal(await pillText(page), WARNING);
  await page.clock.runFor(1200);
  assert.equal(await pillText(page), 'In April 2026 sind noch keine echten Belege.');
  await page.clock.runFor(2199);
  assert.equal(await pillOn(page), true, 'the waiting message has its own full 2.2 s');
  await page.clock.runFor(1);
  assert.equal(await pillOn(page), false);
  await context.close();
});
