// Files dropped on the desktop window: the shell calls the page's hook, and the page takes a drop's
// files through a file input of its own (which the shell answers with them), handing them to the
// collector's drag and drop as a browser's drop would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, pdf, expectToast, storedState, storedBytes } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const tell = (page, detail) => page.evaluate(d => window.__quilvoDesktopDrop(JSON.stringify(d)), detail);
const lit = page => page.evaluate(() => document.querySelector('#drop').classList.contains('over'));
const inputs = page => page.locator('input[type=file]').count();

test('a drop with files opens a file input for several files; what it gets is added as dropped', async () => {
  const { context, page } = await openCollector(h);
  await tell(page, { phase: 'enter' });
  assert.equal(await lit(page), true);
  const opened = page.waitForEvent('filechooser');
  await tell(page, { phase: 'drop', files: 2 });
  const chooser = await opened;
  assert.equal(chooser.isMultiple(), true);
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
  const opened = page.waitForEvent('filechooser');
  await tell(page, { phase: 'drop', files: 1 });
  await (await opened).element().evaluate(input => input.dispatchEvent(new Event('cancel')));
  assert.equal(await inputs(page), 1);
  assert.deepEqual((await storedState(page))?.docs ?? [], []);
  assert.deepEqual(page.errors, []);
  await context.close();
});
