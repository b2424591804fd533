// Headless Debian Chromium through playwright-core, with a pinned time zone and locale, for the
// web tests and benchmarks. Never downloads a browser of its own.
import { chromium } from 'playwright-core';

export const TIME_ZONE = 'Europe/Berlin';

export async function launchBrowser() {
  process.env.TZ = TIME_ZONE;
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function newPage(browser, options = {}) {
  const context = await browser.newContext({ timezoneId: TIME_ZONE, locale: 'de-DE', acceptDownloads: true, ...options });
  const page = await context.newPage();
  return { context, page };
}
