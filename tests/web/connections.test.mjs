// The "Verbindungen" page: cards in table order, the default required sources, and how checking
// and unchecking rewrite the list, including unknown ids and the save on page hide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector, storedState } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const boxes = page => page.$$eval('[data-req]', bs => bs.map(b => [b.dataset.req, b.checked]));
const openConns = state => openCollector(h, { state: { ...state, settings: { view: 'quellen', ...(state?.settings || {}) } }, paused: true });

test('seven cards in table order with their pills; the default sources are checked', async () => {
  const { context, page } = await openConns();
  assert.equal(await page.textContent('.ph h1'), 'verbindungen');
  assert.equal(await page.textContent('.ph small'), 'Woher die Belege kommen');
  const cards = await page.$$eval('.card.conn', cs => cs.map(c => [c.querySelector('header').firstChild.nextSibling.textContent,
    c.querySelector('.pill').className, c.querySelector('.pill').textContent, c.querySelector('.req').textContent]));
  assert.deepEqual(cards.map(c => c.slice(0, 3)), [
    ['DATEV', 'pill miss', 'Nur mit DATEV-Freigabe'], ['Ostrel', 'pill info', 'Export fertig'],
    ['E-Mail', 'pill ok', 'Automatisch möglich'], ['Amazon', 'pill miss', 'Keine Schnittstelle'],
    ['SumUp', 'pill ok', 'Schnittstelle vorhanden'], ['Revolut', 'pill ok', 'Schnittstelle vorhanden'],
    ['Sonstiges', 'pill info', 'Manuell'],
  ]);
  assert.ok(cards.every(c => c[3] === ' Im Monats-Check jeden Monat abfragen'));
  assert.deepEqual(await boxes(page), [['datev', true], ['ostrel', false], ['mail', true], ['amazon', true],
    ['sumup', true], ['revolut', true], ['other', false]]);
  await context.close();
});

test('checking Ostrel puts it in its table place; the lamp follows only with the next render', async () => {
  const { context, page } = await openConns({ docs: [{ id: 'a', name: 'a.pdf', src: 'datev', month: '2026-03', status: 'done', added: 1 }],
    settings: { req: ['datev'] } });
  assert.equal(await page.textContent('#barStat span'), 'Monat komplett');
  await page.click('text=Im Monats-Check >> nth=1');
  await page.clock.runFor(200);
  assert.deepEqual((await storedState(page)).settings.req, ['datev', 'ostrel']);
  assert.equal(await page.textContent('#barStat span'), 'Monat komplett');
  await page.click('[data-p=belege]');
  assert.equal(await page.textContent('#barStat span'), '1 Quelle fehlt');
  await page.click('[data-p=quellen]');
  await page.click('[data-req=revolut]');
  await page.clock.runFor(200);
  assert.deepEqual((await storedState(page)).settings.req, ['datev', 'ostrel', 'revolut']);
  await context.close();
});

test('unchecking every box saves an empty list', async () => {
  const { context, page } = await openConns();
  for (const id of ['datev', 'mail', 'amazon', 'sumup', 'revolut']) await page.click(`[data-req=${id}]`);
  await page.clock.runFor(200);
  assert.deepEqual((await storedState(page)).settings.req, []);
  await page.click('[data-p=belege]');
  assert.equal(await page.textContent('.card .ch .n'), '0 von 0 Quellen da');
  await context.close();
});

test('unknown and doubled ids survive unchecking and go with the first check', async () => {
  const { context, page } = await openConns({ settings: { req: ['mail', 'fax', 'mail', 'datev', 'fax'] } });
  assert.deepEqual((await boxes(page)).filter(b => b[1]).map(b => b[0]), ['datev', 'mail']);
  await page.click('[data-req=mail]');
  await page.clock.runFor(200);
  assert.deepEqual((await storedState(page)).settings.req, ['fax', 'datev', 'fax']);
  await page.click('[data-req=other]');
  await page.clock.runFor(200);
  assert.deepEqual((await storedState(page)).settings.req, ['datev', 'other']);
  await context.close();
});

test('a change less than 200 ms before the page is left is still stored', async () => {
  const { context, page } = await openConns();
  await page.clock.runFor(200);
  await page.click('[data-req=amazon]');
  await page.reload();
  await page.waitForSelector('#main > .page');
  assert.deepEqual((await storedState(page)).settings.req, ['datev', 'mail', 'sumup', 'revolut']);
  assert.equal(await page.isChecked('[data-req=amazon]'), false);
  await context.close();
});
