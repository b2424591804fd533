// The sparks of the main buttons without a page: where they start, how the ambient bound holds
// against bursts, how they age out, and the cap on the pixel ratio.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ambientSpark, burstSpark, sparkFrame, pixelRatio, SPARKS_AMBIENT_MAX, SPARKS_PER_CLICK } from '../../web/src/magic.js';

const W = 300, H = 114;
const fixed = u => () => u;
const never = () => 0.99;  // above the ambient chance, and for ages the slowest decay
const always = () => 0;    // below the ambient chance

test('ambient sparks start on the lower edge of the button and rise; bursts start in the centre', () => {
  for (const u of [0, 0.5, 0.999]) {
    const a = ambientSpark(W, H, fixed(u));
    assert.equal(a.y, H - 36, 'on the button edge');
    assert.ok(a.x >= 28 && a.x < W - 28, `inside the button's width (${a.x})`);
    assert.ok(a.vy <= -0.25 && a.vy > -0.8, `rises at 0.25 to 0.8 px a frame (${a.vy})`);
    const b = burstSpark(W, H, fixed(u));
    assert.deepEqual([b.x, b.y, b.l], [W / 2, H / 2, 1]);
    const speed = Math.hypot(b.vx, b.vy + 1);
    assert.ok(speed >= 1.5 - 1e-9 && speed < 5, `1.5 to 5 px a frame plus the lift (${speed})`);
  }
  // A canvas narrower than the margins still gets a spark at its left margin, not a negative range.
  assert.equal(ambientSpark(40, H, fixed(0.5)).x, 28.5);
});

test('three bursts hold back ambient sparks until fewer than 26 are alive', () => {
  const sparks = [];
  for (let i = 0; i < 3 * SPARKS_PER_CLICK; i++) sparks.push(burstSpark(W, H, fixed(0.5)));
  assert.equal(sparks.length, 120);
  let frames = 0, drawn = 0;
  const ambient = s => s.filter(p => p.d < 0.018).length;  // burst decays start at 0.018
  while (sparks.length >= SPARKS_AMBIENT_MAX) {
    sparkFrame(sparks, W, H, () => drawn++, always);
    assert.equal(ambient(sparks), 0, `frame ${frames}`);
    frames++;
  }
  assert.ok(frames > 0);
  sparkFrame(sparks, W, H, () => {}, always);
  assert.equal(ambient(sparks), 1, 'the first ambient spark once the count is below the bound');
});

test('a spark is drawn while it lives and leaves the list when its life is spent', () => {
  const sparks = [burstSpark(W, H, fixed(0))];  // decay 0.018: 56 frames
  let draws = 0, colors = new Set();
  for (let f = 0; f < 60; f++) sparkFrame(sparks, W, H, (p, c) => { draws++; colors.add(c); assert.ok(p.l > 0); }, never);
  assert.equal(sparks.length, 0);
  assert.equal(draws, 55);
  assert.deepEqual([...colors], ['#B48AF7']);
});

test('only the larger sparks are pulled down', () => {
  const small = { x: 0, y: 0, vx: 0, vy: -0.5, l: 1, d: 0.01, r: 1.5 };
  const large = { x: 0, y: 0, vx: 0, vy: -0.5, l: 1, d: 0.01, r: 1.6 };
  sparkFrame([small, large], W, H, () => {}, never);
  assert.equal(small.vy, -0.5);
  assert.ok(Math.abs(large.vy - -0.47) < 1e-12);
});

test('the pixel ratio is the reported one, at most 2, and 1 when none is reported', () => {
  const cases = [[undefined, 1], [0, 1], [1, 1], [1.5, 1.5], [2, 2], [3, 2]];
  for (const [reported, want] of cases) assert.equal(pixelRatio(reported), want, String(reported));
});
