// The keyboard while a dialog is open: the focus moves into the dialog, Tab and Shift+Tab go round
// inside it (through a framed file too), no key reaches the page behind, and the focus goes back to
// where it was once the dialog closes. A double click on a button that opens a dialog leaves it open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pick, expectToast, storedState } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, added) =>
  ({ id, name: id + '.pdf', src: 'mail', month: '2026-03', status: 'open', type: 'application/pdf', size: 10, added });
const DOCS = [doc('a', 2), doc('b', 1)];

// Where the focus is: in a dialog or on the page, and on what (a row's control with its row's id).
const focused = page => page.evaluate(() => {
  const el = document.activeElement;
  const what = el.getAttribute('aria-label') || el.textContent.trim().slice(0, 40) || el.tagName;
  const row = el.closest('.doc')?.dataset.id;
  return `${el.closest('.ov') ? 'dialog' : 'page'}:${row ? row + '/' : ''}${what}`;
});

// The focus once it has settled: moving into a framed file's document is not done when the key
// press returns, so this waits up to a second for the expected place before it reads where it is.
async function settledFocus(page, expected) {
  for (let waited = 0; waited < 1000 && (await focused(page)) !== expected; waited += 50) await page.waitForTimeout(50);
  return focused(page);
}

const statuses = page => page.$$eval('#main .doc [data-st]', bs => bs.map(b => b.className));

// Each case focuses a control of row "a", then presses keys one by one; after each key the focus
// must be where its step says. At the end: the open dialogs, and no receipt changed or removed.
const CASES = [
  { name: 'Enter three times on a trash button opens one confirmation', start: '[data-del]',
    steps: [['Enter', 'dialog:Abbrechen'], ['Enter', 'page:a/Entfernen'], ['Enter', 'dialog:Abbrechen']], dialogs: 1 },
  { name: 'Tab and Shift+Tab go round inside the confirmation', start: '[data-del]',
    steps: [['Enter', 'dialog:Abbrechen'], ['Tab', 'dialog:Entfernen'], ['Tab', 'dialog:Abbrechen'],
      ['Shift+Tab', 'dialog:Entfernen'], ['Shift+Tab', 'dialog:Abbrechen'], ['Shift+Tab', 'dialog:Entfernen']], dialogs: 1 },
  { name: 'Escape closes the confirmation and the focus goes back to the trash button', start: '[data-del]',
    steps: [['Enter', 'dialog:Abbrechen'], ['Tab', 'dialog:Entfernen'], ['Escape', 'page:a/Entfernen']], dialogs: 0 },
  { name: 'with the viewer open, Tab four times and Space reach no status button', start: '[data-view]',
    steps: [['Enter', 'dialog:Schließen'], ['Tab', 'dialog:Schließen'], ['Tab', 'dialog:Schließen'],
      ['Tab', 'dialog:Schließen'], ['Tab', 'dialog:Schließen'], ['Space', 'page:a/a.pdf']], dialogs: 0 },
  { name: 'Shift+Tab from the viewer stays in it', start: '[data-view]',
    steps: [['Enter', 'dialog:Schließen'], ['Shift+Tab', 'dialog:Schließen'], ['Shift+Tab', 'dialog:Schließen']], dialogs: 1 },
  { name: 'shortcuts in a dialog leave the page alone', start: '[data-st]',
    steps: [['Tab', 'page:a/Entfernen'], ['Enter', 'dialog:Abbrechen'], ['Control+2', 'dialog:Abbrechen'],
      ['Control+n', 'dialog:Abbrechen'], ['Escape', 'page:a/Entfernen']], dialogs: 0 },
];

for (const c of CASES) {
  test(c.name, async () => {
    const { context, page } = await openCollector(h, { state: { docs: DOCS } });
    await page.focus(`.doc[data-id="a"] ${c.start}`);
    const seen = [];
    for (const [key] of c.steps) {
      await page.keyboard.press(key);
      await page.waitForTimeout(50);  // the viewer opens once its file is read
      seen.push([key, await focused(page)]);
    }
    assert.deepEqual(seen, c.steps);
    assert.equal(await page.locator('.ov').count(), c.dialogs);
    assert.deepEqual(await statuses(page), ['st open', 'st open']);
    await page.clock.runFor(300);
    assert.deepEqual((await storedState(page)).docs.map(d => [d.id, d.status]), [['a', 'open'], ['b', 'open']]);
    await context.close();
  });
}

test('Tab goes round the viewer through the framed file, and Shift+Tab too', async () => {
  const { context, page } = await openCollector(h);
  // A receipt page with a field of its own, so the framed file holds a stop for Tab.
  await pick(page, [{ name: 'formular.html', mimeType: 'text/html', buffer: Buffer.from('<p>Rechnung</p><input value="1">') }]);
  await expectToast(page, '1 Beleg abgelegt');
  await page.focus('[data-view]');
  await page.keyboard.press('Enter');
  await page.frameLocator('#vb iframe').locator('input').waitFor();
  const expected = ['dialog:Schließen', 'dialog:IFRAME', 'dialog:Schließen', 'dialog:IFRAME', 'dialog:Schließen'];
  const seen = [await focused(page)];
  for (let i = 1; i < expected.length; i++) {
    await page.keyboard.press('Tab');
    seen.push(await settledFocus(page, expected[i]));
  }
  assert.deepEqual(seen, expected);
  // Backwards the focus goes into the frame and through it, back to the button; never behind.
  const back = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Shift+Tab');
    await page.waitForTimeout(100);
    back.push(await focused(page));
  }
  assert.deepEqual([back[0], back.every(f => f.startsWith('dialog:')), back.includes('dialog:Schließen')],
    ['dialog:IFRAME', true, true], JSON.stringify(back));
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'page:' + (await page.$eval('.doc', d => d.dataset.id)) + '/formular.html');
  await context.close();
});

test('a double click on a button that opens a dialog leaves the dialog open', async () => {
  const { context, page } = await openCollector(h, { state: { docs: DOCS } });
  await page.dblclick('.doc[data-id="a"] [data-del]');
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.ov').count(), 1);
  await page.keyboard.press('Escape');
  await page.dblclick('.doc[data-id="a"] [data-view]');
  await page.waitForTimeout(300);
  assert.ok(await page.locator('.ov').count() >= 1, 'the viewer stays open');
  // A single press on the backdrop still closes it.
  await page.keyboard.press('Escape');
  await page.click('.doc[data-id="a"] [data-del]');
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('.ov').count(), 0);
  await context.close();
});

test('a second confirmation of a receipt already removed removes and says nothing', async () => {
  const { context, page } = await openCollector(h, { state: { docs: DOCS } });
  await page.evaluate(() => {
    window.messages = [];
    new MutationObserver(() => messages.push(document.querySelector('#toast').textContent))
      .observe(document.querySelector('#toast'), { subtree: true, childList: true, characterData: true });
    const trash = document.querySelector('.doc[data-id="a"] [data-del]');
    trash.click();
    trash.click();
  });
  assert.equal(await page.locator('.ov').count(), 2);
  await page.click('.ov:last-of-type [data-ok]');
  await expectToast(page, 'Beleg entfernt');
  await page.click('.ov [data-ok]');
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => messages), ['Beleg entfernt']);
  assert.deepEqual((await storedState(page)).docs.map(d => d.id), ['b']);
  await context.close();
});
