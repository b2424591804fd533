// Benchmark: the cost of one frame of the main button's sparks in Chromium, drawn on the export
// button's canvas (300 × 114 CSS px at a pixel ratio of 2), with the ambient sparks alone and right
// after three quick clicks (120 burst sparks more). The floor is the same frame that only clears the
// canvas, measured in the same run; each frame ends with a one-pixel read so the drawing is done. Frames are timed
// in batches of 20, since the page's clock is coarse.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../support/static-server.mjs';
import { launchBrowser, newPage } from '../support/browser.mjs';
import { median, report } from '../support/bench.mjs';

const ROOT = resolve(fileURLToPath(import.meta.url), '../../..');
const FRAMES = 400;

const server = await serveFolder(ROOT);
const browser = await launchBrowser();
try {
  const { page } = await newPage(browser);
  await page.goto(`${server.url}/tests/bench/`);
  const result = await page.evaluate(async ({ frames }) => {
    const { paintSparks, sparkFrame, burstSpark, SPARKS_PER_CLICK } = await import('/web/src/magic.js');
    const W = 300, H = 114, ratio = 2;
    const cv = document.createElement('canvas');
    cv.width = W * ratio;
    cv.height = H * ratio;
    document.body.append(cv);
    const ctx = cv.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const frame = sparks => {
      if (sparks) paintSparks(ctx, sparks, W, H);
      else ctx.clearRect(0, 0, W, H);
      ctx.getImageData(0, 0, 1, 1);
    };
    // Timed in batches of 20 frames, since the page's clock is coarse; the result is per frame.
    const time = (n, setup) => {
      const out = [];
      for (let i = 0; i < n; i += 20) {
        const batch = Array.from({ length: 20 }, (_, k) => setup(i + k));
        const t0 = performance.now();
        for (const sparks of batch) frame(sparks);
        out.push((performance.now() - t0) / 20);
      }
      return out;
    };
    // Ambient steady state: run until the ambient sparks have filled up, then measure.
    const ambient = [];
    for (let i = 0; i < 300; i++) sparkFrame(ambient, W, H, () => {});
    const steady = time(frames, () => ambient);
    const bursts = time(frames, () => {
      const sparks = ambient.map(p => ({ ...p }));
      for (let i = 0; i < 3 * SPARKS_PER_CLICK; i++) sparks.push(burstSpark(W, H));
      return sparks;
    });
    const floor = time(frames, () => null);
    return { steady, bursts, floor, alive: ambient.length };
  }, { frames: FRAMES });
  const floor = median(result.floor), steady = median(result.steady), bursts = median(result.bursts);
  const share = (ms, target) => `${ms.toFixed(2)} ms, ${(ms / 16.7).toFixed(3)} of a 60 Hz frame (target below ${target})`;
  console.log(`sparks frame, ${result.alive} ambient sparks: ${share(steady, 0.1)}`);
  console.log(`sparks frame after three clicks (+120 bursts): ${share(bursts, 0.5)}`);
  report('  ambient sparks against only clearing the canvas', steady, floor, 'for reference');
  report('  after three clicks against only clearing the canvas', bursts, floor, 'for reference');
} finally {
  await browser.close();
  await server.close();
}
