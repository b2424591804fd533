// Particle effect of the main buttons: lilac sparks rise from a main button's lower edge and a click
// throws a burst out of its centre. Purely decorative; it draws nothing under reduced motion.

// Read once at start: a changed preference takes effect with the next load of the document.
export const REDUCE = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export const SPARKS_AMBIENT_MAX = 26;
export const SPARKS_PER_CLICK = 40;
const SPARK_CHANCE = 0.3;
const SPARK_COLORS = ['#D4B5FE', '#B48AF7'];
const PIXEL_RATIO_MAX = 2;

// A spark on the button's lower edge (the canvas reaches 36 px below it), drifting up slowly.
export function ambientSpark(W, H, rnd = Math.random) {
  return {
    x: 28 + rnd() * Math.max(1, W - 56), y: H - 36,
    vx: (rnd() - 0.5) * 0.25, vy: -0.25 - rnd() * 0.55,
    l: 1, d: 0.006 + rnd() * 0.01, r: 0.6 + rnd() * 1.2,
  };
}

// A spark thrown out of the centre in any direction, with a lift of 1 px per frame.
export function burstSpark(W, H, rnd = Math.random) {
  const a = rnd() * Math.PI * 2, s = 1.5 + rnd() * 3.5;
  return {
    x: W / 2, y: H / 2, vx: Math.cos(a) * s, vy: Math.sin(a) * s - 1,
    l: 1, d: 0.018 + rnd() * 0.02, r: 1 + rnd() * 1.8,
  };
}

// One frame: perhaps one new ambient spark, then every spark, last to first, moves and ages; the
// spent ones leave the list and the rest go to draw with a colour picked afresh. Bursts are not
// limited, so they hold back the ambient sparks until the count falls below the bound again.
export function sparkFrame(sparks, W, H, draw, rnd = Math.random) {
  if (sparks.length < SPARKS_AMBIENT_MAX && rnd() < SPARK_CHANCE) sparks.push(ambientSpark(W, H, rnd));
  for (let i = sparks.length - 1; i >= 0; i--) {
    const p = sparks[i];
    p.x += p.vx;
    p.y += p.vy;
    if (p.r > 1.5) p.vy += 0.03;
    p.l -= p.d;
    if (p.l <= 0) { sparks.splice(i, 1); continue; }
    draw(p, SPARK_COLORS[rnd() < 0.5 ? 0 : 1]);
  }
}

export function pixelRatio(reported) {
  return Math.min(PIXEL_RATIO_MAX, reported || 1);
}

export function magic(btn) {
  if (!btn || btn.__magic) return;
  btn.__magic = 1;
  const cv = document.createElement('canvas');
  cv.className = 'magic';
  // A layer of its own: a new frame of sparks repaints nothing around them (the glows, the blurred bars).
  cv.style.willChange = 'transform';
  btn.prepend(cv);
  // Drawn by the processor: a few small discs cost far less there than on a canvas that a
  // software-rendered window would have to run through its graphics emulation every frame.
  const ctx = cv.getContext('2d', { willReadFrequently: true });
  const ratio = pixelRatio(window.devicePixelRatio);
  const sparks = [];
  let W = 0, H = 0;
  // Drawing is in CSS pixels; a new size clears the bitmap while the sparks keep their places.
  const size = (w, h) => {
    W = w;
    H = h;
    cv.width = Math.round(W * ratio);
    cv.height = Math.round(H * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  };
  // The size comes with the observer's first report, after the layout the browser does anyway:
  // reading the rectangle here would force a layout in the middle of every page build.
  const resize = typeof ResizeObserver === 'function'
    ? new ResizeObserver(entries => {
      const box = entries[entries.length - 1].contentRect;
      size(box.width, box.height);
    })
    : null;
  if (resize) resize.observe(cv);
  else size(cv.getBoundingClientRect().width, cv.getBoundingClientRect().height);
  if (REDUCE) return;
  btn.addEventListener('click', () => {
    for (let i = 0; i < SPARKS_PER_CLICK; i++) sparks.push(burstSpark(W, H));
  });
  // Off screen the sparks go on moving but nothing is drawn; a hidden window gets no frames at all.
  let onScreen = true, drawn = true, waiting = false;
  const seen = typeof IntersectionObserver === 'function'
    ? new IntersectionObserver(entries => { onScreen = entries[entries.length - 1].isIntersecting; })
    : null;
  seen?.observe(cv);
  const stop = () => {
    resize?.disconnect();
    seen?.disconnect();
    document.removeEventListener('visibilitychange', wake);
  };
  // A page build brings a fresh button, so the loop of a replaced one ends at its next frame; an
  // update in place keeps the button and its loop.
  const frame = () => {
    waiting = false;
    if (!cv.isConnected) { stop(); return; }
    if (document.hidden) return;
    // Until the first size report there is nowhere to put a spark.
    if (W && H) {
      if (onScreen) {
        paintSparks(ctx, sparks, W, H, drawn);
        drawn = sparks.length > 0;
      } else {
        sparkFrame(sparks, W, H, () => {});
      }
    }
    next();
  };
  const next = () => {
    if (!waiting) requestAnimationFrame(frame);
    waiting = true;
  };
  function wake() {
    if (!cv.isConnected) stop();
    else if (!document.hidden) next();
  }
  document.addEventListener('visibilitychange', wake);
  next();
}

// One frame on a context that draws in CSS pixels: clear, then move and draw the sparks. A canvas
// that holds nothing is not cleared again, so a frame without sparks leaves it untouched.
export function paintSparks(ctx, sparks, W, H, clear = true) {
  if (clear) ctx.clearRect(0, 0, W, H);
  ctx.shadowColor = '#B48AF7';
  ctx.shadowBlur = 6;
  sparkFrame(sparks, W, H, (p, color) => {
    ctx.globalAlpha = p.l * 0.9;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.r, 0, 7);
    ctx.fill();
  });
  ctx.globalAlpha = 1;
}

// Called after every page build (on the content area) and every dialog (on its overlay): a button
// that already has its effect is skipped.
export function applyMagic(root = document) {
  for (const btn of root.querySelectorAll('.mbtn')) magic(btn);
}
