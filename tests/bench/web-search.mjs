// Benchmark: a search keystroke on the receipts page with 2,000 receipts in the viewed month, from
// the input event to the rebuilt and laid-out page; median of 50 keystrokes while "rechnung" is typed
// and erased again. The floor is the same page built by putting the complete list of matching rows
// into the content area in one go (what a plain full rebuild costs), measured in the same run.
import { startHarness, openCollector } from '../support/collector.mjs';
import { median, report } from '../support/bench.mjs';

const N = 2000, KEYS = 50;
const month = (() => { const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`; })();
const stems = ['Rechnung_Kunde', 'amazon_bestellung', 'sumup_beleg', 'scan', 'datev_auswertung', 'revolut_auszug'];
const docs = Array.from({ length: N }, (_, i) => ({
  id: 'b' + i, name: `${stems[i % stems.length]}_${i}.pdf`, src: ['mail', 'amazon', 'sumup', 'other', 'datev', 'revolut'][i % 6],
  month, status: i % 3 ? 'open' : 'done', type: 'application/pdf', size: 1000 + i * 37, added: 1_700_000_000_000 + i,
}));

const h = await startHarness();
try {
  const { page } = await openCollector(h, { state: { docs }, clock: false, viewport: { width: 1440, height: 900 } });
  const result = await page.evaluate(async ({ keys }) => {
    const word = 'rechnung';
    const texts = [];
    while (texts.length < keys) {
      for (let i = 1; i <= word.length && texts.length < keys; i++) texts.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0 && texts.length < keys; i--) texts.push(word.slice(0, i));
    }
    const settle = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    const main = document.querySelector('#main');
    const app = [];
    for (const text of texts) {
      const q = document.querySelector('#q');
      q.value = text;
      q.setSelectionRange(text.length, text.length);
      const t0 = performance.now();
      q.dispatchEvent(new InputEvent('input', { bubbles: true, data: text.slice(-1) }));
      void main.offsetHeight;
      app.push(performance.now() - t0);
      await settle();
    }
    // Floor: every matching row's HTML at once, as a rebuild without slicing would do (a few samples).
    const floor = [];
    const rowsHtml = [...document.querySelectorAll('#main .doc')].map(r => r.outerHTML);
    const full = document.querySelector('#main .doc').outerHTML;
    for (const n of [333, 333, 1000, 2000, 333]) {
      const t1 = performance.now();
      main.innerHTML = `<div class="page">${full.repeat(n)}</div>`;
      void main.offsetHeight;
      floor.push(performance.now() - t1);
      await settle();
    }
    return { app, floor, rows: rowsHtml.length };
  }, { keys: KEYS });
  const app = median(result.app), floor = median(result.floor);
  console.log(`search keystroke, 2,000 receipts: median ${app.toFixed(1)} ms over ${KEYS} keystrokes, ` +
    `${(app / 16).toFixed(2)}x of the 16 ms target`);
  report('  against a full rebuild of the matching rows', app, floor, 'below 1');
} finally {
  await h.close();
}
