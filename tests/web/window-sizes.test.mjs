// The receipts page at the desktop window's sizes: the month label stays whole, the two actions
// keep together at the bar's right end (on a line of their own where the bar is too short), a
// receipt's name keeps the room its row gives it, and the page looks as in the reference images
// (regions and colours, not every pixel). UPDATE_REFERENCE=1 writes new reference images from what the page shows now.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHarness, openCollector } from '../support/collector.mjs';
import { newPage } from '../support/browser.mjs';

const REFERENCE = resolve(fileURLToPath(import.meta.url), '../reference');
const SCALE = 6;               // a reference cell is 6 × 6 screen pixels
const CELL_TOLERANCE = 40;     // per colour channel, out of 255
const CELLS_OFF_AT_MOST = .03; // share of cells that may differ beyond the tolerance

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, name, extra = {}) =>
  ({ id, name, src: 'datev', month: '2026-02', status: 'open', type: 'application/pdf', size: 48213, added: 1, ...extra });
const DOCS = [
  doc('a', 'amazon_rechnung_2026-02-14_bestellung-302-1234567-8901234.pdf', { added: 3 }),
  doc('b', 'sumup_auszahlung_februar_2026.pdf', { added: 2, src: 'sumup' }),
  doc('c', 'kurz.pdf', { added: 1, src: 'revolut', status: 'done' }),
];

async function openFebruary(viewport, { still = false } = {}) {
  const opened = await openCollector(h, { state: { docs: DOCS }, viewport });
  if (still) {
    // Without motion nothing sparkles or fades; the preference is read when the script starts.
    await opened.page.emulateMedia({ reducedMotion: 'reduce' });
    await opened.page.reload();
    await opened.page.waitForSelector('#main > .page');
  }
  await opened.page.click('#mPrev');
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

// September is the month whose label is widest in the display face; as the current month the bar
// shows no "Aktueller Monat", as another month it does.
const SEPTEMBER = new Date('2026-09-15T10:00:00+02:00');

async function openSeptember(viewport, current) {
  const state = { docs: DOCS.map(d => ({ ...d, month: '2026-09' })) };
  const opened = await openCollector(h, { state, viewport, ...(current ? { now: SEPTEMBER } : {}) });
  if (!current) for (let i = 0; i < 6; i++) await opened.page.click('#mNext');
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

// Where the month bar's parts and the first receipt's name stand, as the user sees them.
const headAndName = page => page.evaluate(() => {
  const box = el => el.getBoundingClientRect();
  const middle = r => r.top + r.height / 2;
  const bar = box(document.querySelector('.mbar'));
  const month = ['#mPrev', '.mbar .mon', '#mNext', '#mToday'].map(s => document.querySelector(s)).filter(Boolean).map(box);
  const [add, zip] = ['#addBtn', '#zipBtn'].map(s => box(document.querySelector(s)));
  const parts = [...month, add, zip];
  const mon = document.querySelector('.mbar .mon');
  const natural = (() => { // the room the whole label takes when nothing constrains it
    const copy = Object.assign(mon.cloneNode(true), { id: '' });
    copy.style.cssText = 'position:absolute;min-width:0';
    mon.after(copy);
    const w = box(copy).width;
    copy.remove();
    return w;
  })();
  const row = document.querySelector('.doc'), nm = row?.querySelector('.nm');
  const name = nm && box(nm.querySelector('button')), size = nm && box(nm.querySelector('small'));
  const fixed = row && [...row.children].slice(1).reduce((w, el) => w + box(el).width, 0);
  const spread = rs => Math.max(...rs.map(middle)) - Math.min(...rs.map(middle));
  return {
    monthLine: spread(month) < 2,
    // The actions stand beside the month, or below it on a line of their own.
    actions: spread([...month, add]) < 2 ? 'beside' : add.top >= Math.max(...month.map(r => r.bottom)) ? 'below' : 'astray',
    actionsLine: spread([add, zip]) < 2,
    together: Math.round(zip.left - add.right),
    rightEnd: Math.round(bar.right - zip.right),
    inOrder: month.every((r, i) => i === 0 || r.left >= month[i - 1].right) && add.left >= (spread([...month, add]) < 2 ? month.at(-1).right : bar.left),
    inside: parts.every(r => r.left >= bar.left && r.right <= bar.right + 0.5),
    title: { text: mon.textContent, whole: mon.scrollWidth <= mon.clientWidth && box(mon).width >= natural - 0.5,
      width: Math.round(box(mon).width) },
    // The name column takes all the row leaves over, and a cut name all its cell leaves over.
    nameColumn: row && Math.round(box(row).width - 12 - 4 * 12 - fixed - box(nm).width),
    nameRoom: row && Math.round(box(nm).right - size.width - 10 - name.right),
    nameCut: row && nm.querySelector('button').scrollWidth > nm.querySelector('button').clientWidth,
  };
});

// Window width, then where the actions stand on the current month and on another one.
const BAR_LAYOUTS = [
  [960, 'below', 'below'],
  [1024, 'beside', 'below'],
  [1130, 'beside', 'beside'],
  [1200, 'beside', 'beside'],
  [1307, 'beside', 'beside'],
  [1440, 'beside', 'beside'],
  [1920, 'beside', 'beside'],
];

for (const current of [true, false]) {
  test(`the month label stays whole at every window size, on ${current ? 'the current' : 'another'} month`, async () => {
    const { context, page } = await openSeptember({ width: 960, height: 600 }, current);
    assert.equal(await page.locator('#mToday').count(), current ? 0 : 1);
    for (const [width, onCurrent, onOther] of BAR_LAYOUTS) {
      await page.setViewportSize({ width, height: width === 960 ? 600 : 800 });
      const seen = await headAndName(page);
      const at = `at ${width} px: ${JSON.stringify(seen)}`;
      assert.deepEqual(seen.title, { text: 'september 2026', whole: true, width: seen.title.width }, at);
      assert.ok(seen.title.width >= 190, at);
      assert.equal(seen.actions, current ? onCurrent : onOther, at);
      // The two actions keep together at the bar's right end, on one line, in order.
      assert.deepEqual([seen.monthLine, seen.actionsLine, seen.together, seen.rightEnd, seen.inOrder, seen.inside],
        [true, true, 10, 0, true, true], at);
      assert.equal(seen.nameColumn, 0, at);
      assert.ok(seen.nameCut ? seen.nameRoom === 0 : seen.nameRoom >= 0, at);
    }
    await context.close();
  });
}

// The screenshot reduced to cells of SCALE × SCALE pixels, as RGBA bytes and as a PNG.
async function cells(png, width, height) {
  const { context, page } = await newPage(h.browser);
  const out = await page.evaluate(async ([src, w, h]) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = w; canvas.height = h;
    const g = canvas.getContext('2d');
    g.imageSmoothingQuality = 'high';
    g.drawImage(img, 0, 0, w, h);
    return { rgba: Array.from(g.getImageData(0, 0, w, h).data), png: canvas.toDataURL('image/png').split(',')[1] };
  }, [`data:image/png;base64,${png.toString('base64')}`, width, height]);
  await context.close();
  return out;
}

for (const [width, height] of [[960, 600], [1130, 800], [1440, 900]]) {
  test(`at ${width} × ${height} the page matches its reference in regions and colours`, async () => {
    const { context, page } = await openFebruary({ width, height }, { still: true });
    await page.mouse.move(0, height - 1);
    const shot = await page.screenshot();

    // Colours of a few regions: a card, the export button's edge and the page behind the cards.
    const samples = await page.evaluate(() => {
      const r = s => document.querySelector(s).getBoundingClientRect();
      const card = r('.card'), zip = r('#zipBtn'), drop = r('#drop');
      return { card: [card.left + 6, card.top + card.height / 2], zip: [zip.left + 6, zip.top + zip.height / 2],
        page: [card.left + card.width / 2, drop.top - 7] };
    });
    const { rgba: full } = await cells(shot, width, height);
    const pixel = ([x, y]) => { const i = (Math.round(y) * width + Math.round(x)) * 4; return full.slice(i, i + 3); };
    const near = (got, want, d) => got.every((v, i) => Math.abs(v - want[i]) <= d);
    assert.ok(near(pixel(samples.card), [34, 34, 36], 3), `card ${pixel(samples.card)}`);
    assert.ok(near(pixel(samples.zip), [162, 115, 240], 24), `export button ${pixel(samples.zip)}`);
    assert.ok(near(pixel(samples.page), [24, 24, 24], 20), `page ${pixel(samples.page)}`);

    const w = Math.round(width / SCALE), hgt = Math.round(height / SCALE);
    const now = await cells(shot, w, hgt);
    const file = resolve(REFERENCE, `receipts-${width}x${height}.png`);
    if (process.env.UPDATE_REFERENCE) writeFileSync(file, Buffer.from(now.png, 'base64'));
    const ref = await cells(readFileSync(file), w, hgt);
    let off = 0;
    for (let i = 0; i < now.rgba.length; i += 4) {
      if ([0, 1, 2].some(c => Math.abs(now.rgba[i + c] - ref.rgba[i + c]) > CELL_TOLERANCE)) off++;
    }
    const share = off / (w * hgt);
    assert.ok(share <= CELLS_OFF_AT_MOST, `${(share * 100).toFixed(1)} % of the cells differ from the reference`);
    await context.close();
  });
}
