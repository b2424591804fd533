// Files dropped on the desktop window: the shell calls the page's hook, and the page takes a drop's
// files through a file input of its own, marked with the drop's token (which the shell answers with
// them), handing them to the collector's drag and drop as a browser's drop would. A drop whose
// files cannot be handed over is named once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pdf, expectToast, storedState, storedBytes } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const tell = (page, detail) => page.evaluate(d => window.__quilvoDesktopDrop(JSON.stringify(d)), detail);
const lit = page => page.evaluate(() => document.querySelector('#drop').classList.contains('over'));
const inputs = page => page.locator('input[type=file]').count();
const TOKEN = '0f1e2d3c4b5a69788796a5b4c3d2e1f0';
const LOST = 'Die abgelegten Dateien konnten nicht übernommen werden – bitte erneut ablegen.';
const pillText = page => page.evaluate(() => (document.querySelector('#toast.on span')?.textContent || ''));

test('a drop with files opens a file input for several files; what it gets is added as dropped', async () => {
  const { context, page } = await openCollector(h);
  await tell(page, { phase: 'enter' });
  assert.equal(await lit(page), true);
  const opened = page.waitForEvent('filechooser');
  await tell(page, { phase: 'drop', files: 2, token: TOKEN });
  const chooser = await opened;
  assert.equal(chooser.isMultiple(), true);
  assert.equal(await chooser.element().getAttribute('accept'), 'application/x-quilvo-drop-' + TOKEN,
    'the input is marked as the drop\'s own');
  await chooser.setFiles([pdf('amazon_2026-10-12.pdf', 'A'), pdf('sumup_2026-10-13.pdf', 'B')]);
  await expectToast(page, '2 Belege abgelegt');
  assert.equal(await lit(page), false, 'the drop clears the drop zone');
  const { docs } = await storedState(page);
  assert.deepEqual(docs.map(d => [d.name, d.src, d.month]), [
    ['amazon_2026-10-12.pdf', 'amazon', '2026-10'], ['sumup_2026-10-13.pdf', 'sumup', '2026-10'],
  ]);
  assert.equal(await storedBytes(page, docs[1].id), 'B');
  assert.equal(await inputs(page), 1, 'the drop\'s own input is gone again');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a drop without files, or one whose input is cancelled, adds nothing and clears the drop zone', async () => {
  const { context, page } = await openCollector(h);
  await tell(page, { phase: 'enter' });
  await tell(page, { phase: 'drop', files: 0 });
  assert.equal(await lit(page), false);
  await tell(page, { phase: 'enter' });
  const opened = page.waitForEvent('filechooser');
  await tell(page, { phase: 'drop', files: 1, token: TOKEN });
  await (await opened).element().evaluate(input => input.dispatchEvent(new Event('cancel')));
  assert.equal(await inputs(page), 1);
  assert.equal(await lit(page), false);
  await expectToast(page, LOST);
  assert.deepEqual((await storedState(page))?.docs ?? [], []);
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The shell says "lost" when the hook returned without taking the drop; after a cancelled input it
// may say so for the same drop too, which the user hears of once.
test('a drop the shell names as lost is told once, with the drop zone cleared', async () => {
  const { context, page } = await openCollector(h);
  const pillGone = () => page.waitForFunction(() => !document.querySelector('#toast.on'), null, { timeout: 10000 });
  const staysQuiet = async () => {
    await new Promise(r => setTimeout(r, 400));
    return pillText(page);
  };
  await tell(page, { phase: 'enter' });
  await tell(page, { phase: 'lost', token: TOKEN });
  assert.equal(await lit(page), false);
  assert.equal(await pillText(page), LOST);
  await pillGone();
  await tell(page, { phase: 'lost', token: TOKEN });
  assert.equal(await staysQuiet(), '', 'the same drop is not named twice');
  const other = 'aa' + TOKEN.slice(2);
  const opened = page.waitForEvent('filechooser');
  await tell(page, { phase: 'drop', files: 1, token: other });
  await (await opened).element().evaluate(input => input.dispatchEvent(new Event('cancel')));
  assert.equal(await pillText(page), LOST, 'another drop is named');
  await pillGone();
  await tell(page, { phase: 'lost', token: other });
  assert.equal(await staysQuiet(), '', 'its input was cancelled and named already');
  assert.equal(await inputs(page), 1);
  assert.deepEqual(page.errors, []);
  await context.close();
});
