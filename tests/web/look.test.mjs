// The look where it carries behaviour: hidden always wins, reduced motion stops every animation and
// transition, the narrow window, the state classes, long names, tall dialogs and the logo's turn.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, openCollector } from '../support/collector.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const doc = (id, extra = {}) =>
  ({ id, name: id + '.pdf', src: 'datev', month: '2026-03', status: 'open', type: 'application/pdf', size: 2048, added: 1, ...extra });

// The preference is read when the script starts, so the page is loaded again under it.
async function openReduced(options) {
  const opened = await openCollector(h, options);
  await opened.page.emulateMedia({ reducedMotion: 'reduce' });
  await opened.page.reload();
  await opened.page.waitForSelector('#main > .page');
  return opened;
}

const style = (page, sel, props, pseudo = null) => page.$eval(sel, (el, [props, pseudo]) => {
  const cs = getComputedStyle(el, pseudo);
  return Object.fromEntries(props.map(p => [p, cs.getPropertyValue(p)]));
}, [props, pseudo]);

test('an element with the hidden attribute is never displayed, whatever its class', async () => {
  const { context, page } = await openCollector(h);
  const shown = await page.$$eval('#navCnt, #splash, #zipBtn, #drop, .glow, .toast', els => els.map(el => {
    el.hidden = false;
    const before = getComputedStyle(el).display;
    el.hidden = true;
    return [el.id || el.className, before, getComputedStyle(el).display];
  }));
  for (const [name, before, after] of shown) {
    assert.notEqual(before, 'none', `${name} is displayed without the attribute`);
    assert.equal(after, 'none', `${name} with the attribute`);
  }
  await context.close();
});

// Everything that moves at once: splash, toast, a dialog, the turning logo and the main button.
async function setEverythingMoving(page) {
  await page.click('.doc [data-del]');
  await page.waitForSelector('.ov');
  await page.evaluate(() => {
    document.querySelector('#splash').hidden = false;
    document.querySelector('#toast').classList.add('on');
    document.querySelector('#vkl').classList.add('vk-spin');
    document.querySelector('#drop').classList.add('over');
  });
}

const moving = page => page.evaluate(() => {
  const out = [];
  for (const el of document.querySelectorAll('*')) {
    for (const pseudo of [null, '::before']) {
      const cs = getComputedStyle(el, pseudo);
      const tr = cs.transitionDuration.split(',').some(d => parseFloat(d) > 0);
      if (cs.animationName !== 'none' || tr) out.push(`${el.tagName.toLowerCase()}.${el.className}${pseudo || ''}`);
    }
  }
  return out;
});

test('reduced motion switches off every animation and transition', async () => {
  const normal = await openCollector(h, { state: { docs: [doc('a')] } });
  await setEverythingMoving(normal.page);
  const running = await moving(normal.page);
  for (const want of ['div.ov', 'div.dlg', 'div.toast on', 'span.flip', 'i.', 'button.mbtn', 'label.drop over']) {
    assert.ok(running.includes(want), `${want} moves without the preference (${running.join(' ')})`);
  }
  await normal.context.close();

  const { context, page } = await openReduced({ state: { docs: [doc('a')] } });
  await setEverythingMoving(page);
  assert.deepEqual(await moving(page), []);
  // Without its animation the logo keeps the word, the symbol stays transparent, the bar stays empty.
  assert.equal((await style(page, '#vkl .word', ['opacity'])).opacity, '1');
  assert.equal((await style(page, '#vkl .mark', ['opacity'])).opacity, '0');
  assert.equal((await style(page, '.splash .pg i', ['width'])).width, '0px');
  await context.close();
});

test('at 820 px and below the row loses source and month and the navigation moves below', async () => {
  const cases = [
    { width: 820, hidden: true, navOrder: '2', navDir: 'row' },
    { width: 821, hidden: false, navOrder: '0', navDir: 'column' },
  ];
  for (const c of cases) {
    const { context, page } = await openCollector(h, { state: { docs: [doc('a')] }, viewport: { width: c.width, height: 700 } });
    const seen = await page.$$eval('.doc .c-src, .doc .c-mon, .brand b, .brand .sep, nav .lab, nav .foot',
      els => els.map(el => getComputedStyle(el).display === 'none'));
    assert.deepEqual(seen, Array(6).fill(c.hidden), `width ${c.width}`);
    const nav = await style(page, 'nav', ['order', 'flex-direction']);
    assert.deepEqual([nav.order, nav['flex-direction']], [c.navOrder, c.navDir], `width ${c.width}`);
    // The three remaining columns still fit: the delete button lies inside the row.
    const fits = await page.$eval('.doc', row => row.querySelector('[data-del]').getBoundingClientRect().right <= row.getBoundingClientRect().right);
    assert.equal(fits, true, `width ${c.width}`);
    if (c.hidden) {
      const below = await page.evaluate(() => document.querySelector('nav').getBoundingClientRect().top >= document.querySelector('main').getBoundingClientRect().bottom);
      assert.equal(below, true, 'navigation below the content');
    }
    await context.close();
  }
});

test('state classes change the look they stand for', async () => {
  const { context, page } = await openReduced({ state: { docs: [doc('a'), doc('b', { status: 'done' })] } });
  const probe = (html, sel, prop, pseudo = null) => page.evaluate(([html, sel, prop, pseudo]) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    document.querySelector('#main .page').append(box);
    const v = getComputedStyle(box.querySelector(sel), pseudo).getPropertyValue(prop);
    box.remove();
    return v;
  }, [html, sel, prop, pseudo]);
  const red = 'rgb(255, 107, 107)', amber = 'rgb(251, 191, 36)', green = 'rgb(74, 222, 128)';
  const cases = [
    ['<i class="lamp r"></i>', '.lamp', 'background-color', red],
    ['<i class="lamp y"></i>', '.lamp', 'background-color', amber],
    ['<i class="lamp g"></i>', '.lamp', 'background-color', green],
    ['<span class="pill ok"></span>', '.pill', 'color', green],
    ['<span class="pill miss"></span>', '.pill', 'color', amber],
    ['<span class="pill info"></span>', '.pill', 'color', 'rgb(212, 181, 254)'],
    ['<button class="st open"></button>', '.st', 'color', amber],
    ['<button class="st done"></button>', '.st', 'color', green],
    ['<div class="chips"><button class="chip"></button></div>', '.chip', 'border-top-color', 'rgba(255, 255, 255, 0.1)'],
    ['<div class="chips"><button class="chip on"></button></div>', '.chip', 'border-top-color', 'rgb(180, 156, 224)'],
    ['<label class="drop"></label>', '.drop', 'border-top-color', 'rgba(255, 255, 255, 0.18)'],
    ['<label class="drop over"></label>', '.drop', 'border-top-color', 'rgb(180, 138, 247)'],
    ['<div class="vb"></div>', '.vb', 'background-color', 'rgb(255, 255, 255)'],
    ['<div class="vb none"></div>', '.vb', 'background-color', 'rgba(0, 0, 0, 0)'],
  ];
  for (const [html, sel, prop, want] of cases) assert.equal(await probe(html, sel, prop), want, html);
  const dots = [['<div class="ch"><span class="k"></span></div>', 'rgb(180, 156, 224)'],
    ['<div class="ch y"><span class="k"></span></div>', amber], ['<div class="ch g"><span class="k"></span></div>', green]];
  for (const [html, want] of dots) assert.equal(await probe(html, '.k', 'background-color', '::before'), want, html);

  // The frame's own elements in their states.
  assert.equal((await style(page, '[data-p=belege] svg', ['stroke'])).stroke, 'rgb(180, 156, 224)');
  assert.equal((await style(page, '[data-p=quellen] svg', ['stroke'])).stroke, 'rgb(203, 203, 201)');
  assert.deepEqual(await style(page, '#toast', ['opacity', 'pointer-events']), { opacity: '0', 'pointer-events': 'none' });
  await page.evaluate(() => document.querySelector('#toast').classList.add('on'));
  assert.deepEqual(await style(page, '#toast', ['opacity', 'pointer-events']), { opacity: '1', 'pointer-events': 'auto' });
  await page.evaluate(() => { const s = document.querySelector('#splash'); s.hidden = false; s.classList.add('out'); });
  assert.deepEqual(await style(page, '#splash', ['opacity', 'pointer-events']), { opacity: '0', 'pointer-events': 'none' });
  await context.close();
});

test('a long file name is cut with an ellipsis while its size keeps its full width', async () => {
  const name = 'rechnung_' + 'sehr-lang_'.repeat(40) + '2026-03.pdf';
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', { name })] }, viewport: { width: 1100, height: 700 } });
  const cut = await page.$eval('.doc .nm', nm => {
    const b = nm.querySelector('button'), small = nm.querySelector('small');
    return { cut: b.scrollWidth > b.clientWidth, ellipsis: getComputedStyle(b).textOverflow, oneLine: b.getBoundingClientRect().height < 25,
      sizeWhole: small.scrollWidth <= small.clientWidth, inside: small.getBoundingClientRect().right <= nm.getBoundingClientRect().right };
  });
  assert.deepEqual(cut, { cut: true, ellipsis: 'ellipsis', oneLine: true, sizeWhole: true, inside: true });
  await page.click('.doc [data-view]');
  await page.waitForSelector('.viewer');
  const head = await page.$eval('.viewer .hd', hd => {
    const span = hd.querySelector('span'), btn = hd.querySelector('[data-x]');
    return { cut: span.scrollWidth > span.clientWidth, buttonInside: btn.getBoundingClientRect().right <= hd.getBoundingClientRect().right };
  });
  assert.deepEqual(head, { cut: true, buttonInside: true });
  await context.close();
});

test('a dialog taller than the window scrolls inside its box', async () => {
  const name = 'beleg '.repeat(600) + '.pdf';
  const { context, page } = await openCollector(h, { state: { docs: [doc('a', { name })] }, viewport: { width: 1000, height: 320 } });
  await page.click('.doc [data-del]');
  await page.waitForSelector('.dlg');
  const box = await page.$eval('.dlg', dlg => {
    const r = dlg.getBoundingClientRect();
    return { scrolls: dlg.scrollHeight > dlg.clientHeight, top: r.top >= 0, bottom: r.bottom <= innerHeight };
  });
  assert.deepEqual(box, { scrolls: true, top: true, bottom: true });
  await page.$eval('.dlg', dlg => { dlg.scrollTop = dlg.scrollHeight; });
  assert.equal(await page.isVisible('.dlg [data-ok]'), true);
  assert.equal(await page.$eval('.ov', ov => ov.getBoundingClientRect().top), 0, 'the backdrop stays in place');
  await context.close();
});

test('the logo turns to the symbol on hover and back when the pointer leaves', async () => {
  const { context, page } = await openCollector(h);
  const cls = () => page.getAttribute('#vkl', 'class');
  const flipAnimations = () => page.$eval('#vkl .flip', f => f.getAnimations().map(a => [a.animationName, a.currentTime]));
  const finish = () => page.evaluate(() => document.getAnimations().forEach(a => a.finish()));
  const faces = () => page.$eval('#vkl', v => ['.word', '.mark'].map(s => getComputedStyle(v.querySelector(s)).opacity));

  assert.equal(await cls(), 'vkl');
  assert.deepEqual(await faces(), ['1', '0']);
  await page.hover('#vkl');
  assert.equal(await cls(), 'vkl vk-spin');
  await finish();
  assert.deepEqual(await faces(), ['0', '1'], 'after the forward turn the symbol stays');

  // The turn back has run no longer than the time since the pointer left, however slow the machine.
  const left = await page.evaluate(() => performance.now());
  await page.mouse.move(600, 400);
  assert.equal(await cls(), 'vkl vk-unspin');
  const [[name, time]] = await flipAnimations();
  const since = await page.evaluate(start => performance.now() - start, left);
  assert.equal(name, 'vkspinBack');
  assert.ok(time <= since + 50, `the turn back starts from its beginning (${time} ms after ${since} ms)`);
  await finish();
  assert.deepEqual(await faces(), ['1', '0'], 'after the turn back the word shows');

  // Entering again starts a new forward turn; leaving while not turned forward changes nothing.
  await page.hover('#vkl');
  assert.equal(await cls(), 'vkl vk-spin');
  assert.equal((await flipAnimations())[0][0], 'vkspin');
  await page.$eval('#vkl', v => v.dispatchEvent(new MouseEvent('mouseenter')));
  assert.equal(await cls(), 'vkl vk-spin');
  await page.mouse.move(600, 400);
  await page.$eval('#vkl', v => v.dispatchEvent(new MouseEvent('mouseleave')));
  assert.equal(await cls(), 'vkl vk-unspin');
  await context.close();
});

test('the list draws a line between every two rows and none above the first, with or without the examples note', async () => {
  const rows = Array.from({ length: 60 }, (_, i) => doc('r' + i, { added: i }));
  for (const docs of [rows, []]) {
    const { context, page } = await openCollector(h, { state: { docs } });
    const lines = await page.$$eval('#main .doc', els => els.map(el => [el.getBoundingClientRect().top, getComputedStyle(el).borderTopWidth]));
    assert.equal(lines[0][1], '0px');
    for (let i = 1; i < lines.length; i++) {
      assert.equal(lines[i][1], '1px', `row ${i}`);
      assert.ok(lines[i][0] > lines[i - 1][0], `row ${i} below the one before`);
    }
    await context.close();
  }
});
