// Benchmark of the receipts page in Chromium: a search keystroke at 5, 50, 200, 400, 2,000 and 10,000
// receipts in the viewed month (key-to-frame, and script with style and layout), a status click with
// 400 and 3,333 rows shown, and scrolling a long month to its end. Every size is paired with the
// 5-receipt month of the same round. The real window's figures come from shell-search.sh.
import { startHarness, openCollector } from '../support/collector.mjs';
import { SIZES, TYPED, CLICKED, SCROLLED, benchState, measureInPage, summarize } from '../support/receipts-bench.mjs';

const ROUNDS = Number(process.env.QUILVO_BENCH_ROUNDS || 3);

const h = await startHarness();
try {
  const { page } = await openCollector(h, { state: benchState(), clock: false, viewport: { width: 1440, height: 900 } });
  page.setDefaultTimeout(0);
  const samples = await page.evaluate(measureInPage,
    { sizes: SIZES, typed: TYPED, clicked: CLICKED, scrolled: SCROLLED, rounds: ROUNDS, word: 'rechnung' });
  summarize('chromium', samples);
} finally {
  await h.close();
}
