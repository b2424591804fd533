// The receipts-page benchmark that Chromium and the real window share: one stored state with a month
// per size, the measurement that runs inside the collector's page, and the summary of its samples.
import { median } from './bench.mjs';

// Months of these sizes lie one behind the other, the smallest in the current month.
export const SIZES = [5, 50, 200, 400, 667, 2000, 3333, 10000];
export const TYPED = [50, 200, 400, 2000, 10000];
export const CLICKED = [400, 3333];
export const SCROLLED = [667, 3333];

const STEMS = ['Rechnung_Kunde', 'amazon_bestellung', 'sumup_beleg', 'scan', 'datev_auswertung', 'revolut_auszug'];
const SRCS = ['mail', 'amazon', 'sumup', 'other', 'datev', 'revolut'];

const ymBack = (now, back) => {
  const d = new Date(now.getFullYear(), now.getMonth() - back, 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
};

export function benchState(now = new Date()) {
  const docs = [];
  SIZES.forEach((n, back) => {
    const month = ymBack(now, back);
    for (let i = 0; i < n; i++) {
      docs.push({
        id: `b${back}x${i}`, name: `${STEMS[i % STEMS.length]}_${i}.pdf`, src: SRCS[i % SRCS.length], month,
        status: i % 3 ? 'open' : 'done', type: 'application/pdf', size: 1000 + i * 37, added: 1_700_000_000_000 + i,
      });
    }
  });
  return { v: 1, docs, settings: { view: 'belege', welcomed: true } };
}

// Runs in the collector's page (self-contained: it is handed over as source text). Each step starts
// right after a frame has ended, as a key pressed between frames does:
//   frame    from the event to the end of the frame that shows its result (key-to-frame)
//   work     from the event to the end of the style and layout it causes (script, style, layout)
// Sizes are visited in turn in every round, so each size is paired with the 5-receipt month of the
// same round. A long month is scrolled to its end before its status is clicked.
export async function measureInPage({ sizes, typed, clicked, scrolled, rounds, word }) {
  const main = document.querySelector('#main');
  const frameEnd = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
  const clickOn = sel => document.querySelector(sel).click();
  const goMonth = async back => {
    if (document.querySelector('#mToday')) clickOn('#mToday');
    for (let i = 0; i < back; i++) clickOn('#mPrev');
    await frameEnd();
    await frameEnd();
  };
  const texts = [];
  for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
  for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));

  const step = async (act, forceLayout) => {
    await frameEnd();
    const t0 = performance.now();
    act();
    if (forceLayout) {
      void main.offsetHeight;
      return performance.now() - t0;
    }
    await frameEnd();
    return performance.now() - t0;
  };
  const key = text => () => {
    const q = document.querySelector('#q');
    q.dispatchEvent(new KeyboardEvent('keydown', { key: text.slice(-1) || 'Backspace', bubbles: true }));
    q.value = text;
    q.setSelectionRange(text.length, text.length);
    q.dispatchEvent(new InputEvent('input', { bubbles: true, data: text.slice(-1) || null }));
  };
  const typeAll = async forceLayout => {
    // A person types into a field they see, and a real keystroke would bring it into view; a value
    // set by script does not, and a month left scrolled down would keep it out of sight.
    const q = document.querySelector('#q');
    q.focus();
    q.scrollIntoView({ block: 'nearest' });
    const out = [];
    for (const text of texts) out.push(await step(key(text), forceLayout));
    return out;
  };
  // Clicks the status of a few shown rows (first, middle, last), each twice so nothing changes.
  const clickAll = async forceLayout => {
    const ids = [...document.querySelectorAll('#main .doc')].map(r => r.dataset.id);
    const picks = [ids[0], ids[ids.length >> 1], ids[ids.length - 1]];
    const out = [];
    for (const id of [...picks, ...picks]) {
      // Found before the click: a search through thousands of rows is not part of the click.
      const button = document.querySelector(`.doc[data-id="${id}"] [data-st]`);
      out.push(await step(() => button.click(), forceLayout));
    }
    return out;
  };
  // The mark for more rows stays one element until the last rows are in; looking for it again on
  // every frame would cost the measurement itself a search through every row.
  const scrollToEnd = async () => {
    const t0 = performance.now(), mark = document.querySelector('[data-more]');
    while (mark?.isConnected && performance.now() - t0 < 120000) {
      main.scrollTop = main.scrollHeight;
      await frameEnd();
    }
    return performance.now() - t0;
  };

  const samples = [];
  for (let round = 0; round < rounds; round++) {
    for (const [back, n] of sizes.entries()) {
      if (n !== sizes[0] && !typed.includes(n) && !clicked.includes(n) && !scrolled.includes(n)) continue;
      await goMonth(back);
      const s = { round, n, rows: document.querySelectorAll('#main .doc').length };
      if (n === sizes[0] || typed.includes(n)) {
        s.keyFrame = await typeAll(false);
        s.keyWork = await typeAll(true);
      }
      if (scrolled.includes(n)) s.scroll = await scrollToEnd();
      if (n === sizes[0] || clicked.includes(n)) {
        s.shown = document.querySelectorAll('#main .doc').length;
        s.clickFrame = await clickAll(false);
        s.clickWork = await clickAll(true);
      }
      samples.push(s);
    }
  }
  await goMonth(0);
  return samples;
}

const fmt = x => x.toFixed(1);
const spread = xs => {
  const s = [...xs].sort((a, b) => a - b);
  return `${fmt(s[Math.floor((s.length - 1) / 4)])}–${fmt(s[Math.ceil((s.length - 1) * 3 / 4)])}`;
};

// Prints medians with their interquartile spread, and each size's ratio against the 5-receipt month
// of the same round (median of the rounds' ratios, with the rounds' lowest and highest).
export function summarize(engine, samples) {
  const base = samples.filter(s => s.n === SIZES[0]);
  const line = (label, n, field, baseField, targetMs) => {
    const own = samples.filter(s => s.n === n && s[field]);
    if (!own.length) return;
    const all = own.flatMap(s => s[field]);
    const ratios = own.map(s => median(s[field]) / median(base.find(b => b.round === s.round)[baseField]));
    const m = median(all);
    console.log(`${engine} ${label} at ${String(n).padStart(5)}: median ${fmt(m)} ms (quartiles ${spread(all)})` +
      `, ${median(ratios).toFixed(2)}x of 5 receipts (rounds ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}, target <= 1.5x)` +
      (targetMs ? `, ${(m / targetMs).toFixed(2)}x of the ${targetMs} ms target` : ''));
  };
  for (const n of [SIZES[0], ...TYPED]) line('key-to-frame      ', n, 'keyFrame', 'keyFrame');
  for (const n of [SIZES[0], ...TYPED]) line('key script+layout ', n, 'keyWork', 'keyWork', 16);
  for (const n of [SIZES[0], ...CLICKED]) {
    const shown = samples.find(s => s.n === n)?.shown;
    line(`click-to-frame (${shown} rows)`, n, 'clickFrame', 'clickFrame');
    line(`click script+layout (${shown} rows)`, n, 'clickWork', 'clickWork', 16);
  }
  const scrolls = SCROLLED.map(n => samples.filter(s => s.n === n).map(s => s.scroll));
  if (scrolls.every(s => s.length)) {
    const [a, b] = scrolls.map(median);
    const perRow = [a / SCROLLED[0], b / SCROLLED[1]];
    console.log(`${engine} scroll to the end: ${SCROLLED[0]} rows ${fmt(a)} ms (${spread(scrolls[0])}), ` +
      `${SCROLLED[1]} rows ${fmt(b)} ms (${spread(scrolls[1])}); per row ${perRow.map(x => x.toFixed(2)).join(' vs ')} ms, ` +
      `ratio ${(perRow[1] / perRow[0]).toFixed(2)}x (linear: <= about 1x)`);
  }
}
