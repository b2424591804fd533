// The built collector loads from dist/ in Chromium: the start page leads to it at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveFolder } from '../support/static-server.mjs';
import { launchBrowser, newPage } from '../support/browser.mjs';

let server, browser;
before(async () => { server = await serveFolder(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

test('the start page replaces itself with the collector', async () => {
  const { context, page } = await newPage(browser);
  await page.goto(`${server.url}/index.html`);
  await page.waitForURL(/\/quilvo-accounting\/index\.html$/);
  // The tab's blank page plus the collector, which took the start page's place in the history.
  assert.equal(await page.evaluate(() => history.length), 2);
  assert.ok(await page.locator('#main').count());
  await context.close();
});
