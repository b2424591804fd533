// The particle effect on the page: one canvas per main button however often the page renders,
// its size and bitmap, one frame loop at a time, the burst of a click, and stillness under reduced
// motion.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Counts the frames that the page asks for; installed after the page clock, so it counts its frames.
const countFrames = () => {
  const request = window.requestAnimationFrame.bind(window);
  window.__frames = 0;
  window.requestAnimationFrame = cb => { window.__frames++; return request(cb); };
};
const framesDuring = async (page, ms) => {
  await page.evaluate(() => { window.__frames = 0; });
  await page.clock.runFor(ms);
  return page.evaluate(() => window.__frames);
};

// Painted pixels of the canvas, all of it or only its top band of `band` CSS px (above the button).
const painted = (page, band = 0) => page.$eval('#zipBtn canvas.magic', (cv, band) => {
  const k = cv.width / cv.getBoundingClientRect().width;
  const data = cv.getContext('2d').getImageData(0, 0, cv.width, band ? Math.round(band * k) : cv.height).data;
  let n = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i]) n++;
  return n;
}, band);

const canvases = page => page.$$eval('.mbtn', bs => bs.map(b => b.querySelectorAll('canvas.magic').length));

test('every render and dialog leaves each main button with exactly one canvas, sized around it', async () => {
  const { context, page } = await openCollector(h, {
    init: [() => Object.defineProperty(window, 'devicePixelRatio', { get: () => 3 })],
  });
  assert.deepEqual(await canvases(page), [1]);
  await page.click('#mNext');
  await page.click('#mPrev');
  await page.click('[data-chip=mail]');
  await page.click('.doc [data-view]');
  await page.waitForSelector('.viewer');
  assert.deepEqual(await canvases(page), [1]);
  await page.keyboard.press('Escape');
  await page.click('[data-p=quellen]');
  assert.deepEqual(await canvases(page), [], 'the connections page has no main button');
  await page.click('[data-p=belege]');
  assert.deepEqual(await canvases(page), [1]);

  const geo = await page.$eval('#zipBtn', b => {
    const cv = b.firstElementChild, br = b.getBoundingClientRect(), cr = cv.getBoundingClientRect();
    return { first: cv.className, dx: [br.left - cr.left, cr.right - br.right], dy: [br.top - cr.top, cr.bottom - br.bottom],
      height: cr.height, bitmap: [Math.round(cv.width / cr.width * 100) / 100, Math.round(cv.height / cr.height * 100) / 100], events: getComputedStyle(cv).pointerEvents };
  });
  assert.deepEqual(geo, { first: 'magic', dx: [30, 30], dy: [36, 36], height: 114, bitmap: [2, 2], events: 'none' });
  // Clicks pass through the canvas to the button: the month has only examples, so it says so.
  await page.click('#zipBtn');
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('on'));
  await context.close();
});

test('sparks rise by themselves, a click bursts from the centre, and a replaced button stops its loop', async () => {
  const { context, page } = await openCollector(h, { paused: true, init: [countFrames] });
  // In half a second an ambient spark rises at most 24 px from the lower edge: none is above the button.
  const one = await framesDuring(page, 500);
  assert.ok(one >= 25 && one <= 35, `one loop: about 60 frames a second (${one})`);
  assert.ok(await painted(page) > 0, 'ambient sparks are drawn');
  assert.equal(await painted(page, 28), 0);

  await page.click('#zipBtn');
  await page.clock.runFor(160);
  assert.ok(await painted(page, 28) > 0, 'the burst flies out above the button');

  for (const id of ['#mNext', '#mPrev', '#mNext', '#mPrev']) await page.click(id);
  const after = await framesDuring(page, 1000);
  assert.ok(after >= 50 && after <= 70, `still one loop after four renders (${after})`);
  await page.click('[data-p=quellen]');
  await page.clock.runFor(100);
  assert.equal(await framesDuring(page, 1000), 0, 'no loop without a main button');
  await context.close();
});

test('under reduced motion the canvas is there and sized, but nothing runs or is drawn', async () => {
  const { context, page } = await openCollector(h, { paused: true, init: [countFrames] });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.reload();
  await page.waitForSelector('#main > .page');
  assert.deepEqual(await canvases(page), [1]);
  assert.equal(await page.$eval('#zipBtn canvas', cv => cv.width > 0 && cv.height > 0), true);
  await page.click('#zipBtn');
  assert.equal(await framesDuring(page, 1000), 0);
  assert.equal(await painted(page), 0);
  await page.click('#mNext');
  assert.deepEqual(await canvases(page), [1]);
  await context.close();
});

// The page's visibility as the web view reports it when the window is minimized or shown again.
const VISIBILITY = () => {
  window.pageHidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { get: () => window.pageHidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { get: () => (window.pageHidden ? 'hidden' : 'visible') });
  window.setHidden = hidden => { window.pageHidden = hidden; document.dispatchEvent(new Event('visibilitychange')); };
};

test('a hidden page asks for no frames; shown again, the sparks go on', async () => {
  const { context, page } = await openCollector(h, { paused: true, init: [countFrames, VISIBILITY] });
  await page.clock.runFor(500);
  await page.evaluate(() => window.setHidden(true));
  await page.clock.runFor(100);
  assert.equal(await framesDuring(page, 2000), 0, 'no frame while hidden');
  await page.evaluate(() => window.setHidden(false));
  const back = await framesDuring(page, 1000);
  assert.ok(back >= 50 && back <= 70, `one loop again (${back})`);
  await page.evaluate(() => { window.setHidden(true); window.setHidden(false); window.setHidden(true); window.setHidden(false); });
  const once = await framesDuring(page, 1000);
  assert.ok(once >= 50 && once <= 70, `still one loop after quick changes (${once})`);
  await context.close();
});

test('a render reads no layout for the sparks; the canvas is sized when the layout is done anyway', async () => {
  const READS = () => {
    window.__reads = 0;
    const read = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function () {
      if (this.matches('canvas.magic')) window.__reads++;
      return read.call(this);
    };
  };
  const { context, page } = await openCollector(h, { init: [READS] });
  for (const id of ['#mNext', '#mPrev']) await page.click(id);
  await page.waitForFunction(() => document.querySelector('#zipBtn canvas').width > 0);
  assert.equal(await page.evaluate(() => window.__reads), 0);
  assert.deepEqual(await page.$eval('#zipBtn canvas', cv => [cv.width, cv.height]),
    await page.$eval('#zipBtn', b => [Math.round((b.offsetWidth + 60) * devicePixelRatio), Math.round((b.offsetHeight + 72) * devicePixelRatio)]));
  await context.close();
});
