// Application frame: page switching and the render cycle, the title-bar status, dialogs, the
// welcome splash, the keyboard shortcuts and the navigation.
import { $, esc, setHtml, setText } from './dom.js';
import { S, ui, save, ymNow, shownDocs } from './store.js';
import { applyMagic } from './magic.js';

export let view = 'belege';

// The pages register here; they call render themselves, so the frame must not import them.
// `update` brings a change onto the shown receipts page in place and says whether it could.
const pages = { belege: () => '', quellen: () => '', bind: () => {}, update: () => false };

export function setPages(belege, quellen, bind, update) {
  Object.assign(pages, { belege, quellen, bind, update });
}

export function go(p) {
  view = p;
  S.settings.view = p;
  save();
  for (const b of document.querySelectorAll('#nav [data-p]')) b.classList.toggle('on', b.dataset.p === p);
  build();
  $('#main').scrollTop = 0;
}

// A page switch builds the page whole; any other change updates the shown receipts page in place,
// with the same result.
export function render() {
  if (view === 'belege' && pages.update()) updStatus();
  else build();
}

function build() {
  const main = $('#main');
  main.innerHTML = `<div class="page">${view === 'quellen' ? pages.quellen() : pages.belege()}</div>`;
  pages.bind();
  applyMagic(main);
  updStatus();
}

export function missingCount(req, docs) {
  const have = new Set(docs.map(d => d.src));
  return req.filter(id => !have.has(id)).length;
}

export function updStatus() {
  const miss = missingCount(S.settings.req, shownDocs());
  const open = S.docs.filter(d => d.status === 'open').length;
  const missText = miss === 0 ? 'Monat komplett' : miss === 1 ? '1 Quelle fehlt' : miss + ' Quellen fehlen';
  const html = `<span><i class="lamp ${miss ? 'y' : 'g'}"></i>${missText}</span>` +
    `<span><i class="lamp ${open ? 'r' : 'g'}"></i>${open} offen</span>`;
  const bar = $('#barStat'), badge = $('#navCnt'), title = open ? `(${open}) Quilvo Accounting` : 'Quilvo Accounting';
  setHtml(bar, html);
  setText(badge, String(open));
  if (badge.hidden !== (open === 0)) badge.hidden = open === 0;
  if (document.title !== title) document.title = title;
}

export function dialog(html, onMount, cls) {
  const ov = document.createElement('div');
  ov.className = 'ov';
  ov.innerHTML = `<div class="dlg${cls ? ' ' + cls : ''}">${html}</div>`;
  document.body.appendChild(ov);
  const onKey = e => { if (e.key === 'Escape') close(); };
  const close = () => {
    ov.remove();
    document.removeEventListener('keydown', onKey);
  };
  document.addEventListener('keydown', onKey);
  ov.addEventListener('mousedown', e => { if (e.target === ov) close(); });
  if (onMount) onMount(ov, close);
  applyMagic(ov);
}

export function confirmBox(title, text, okText, ok) {
  dialog(
    `<div class="hd">${esc(title)}</div>` +
    `<div class="bd"><div class="muted">${esc(text)}</div></div>` +
    `<div class="ft"><button class="btn" data-x>Abbrechen</button><button class="btn w" data-ok>${esc(okText)}</button></div>`,
    (ov, close) => {
      $('[data-x]', ov).addEventListener('click', close);
      $('[data-ok]', ov).addEventListener('click', () => { close(); ok(); });
    });
}

export function splash() {
  const el = $('#splash');
  el.hidden = false;
  const close = () => {
    if (el.hidden || el.classList.contains('out')) return;
    el.classList.add('out');
    setTimeout(() => { el.hidden = true; }, 500);
    S.settings.welcomed = true;
    save();
  };
  el.addEventListener('click', close);
  // Timed from the first frame that shows it: a first start can take seconds to paint, and the
  // welcome must still stay its full time. The second frame callback runs once that one is painted.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(close, 2900)));
}

function onKey(e) {
  if ($('.ov') || !(e.ctrlKey || e.metaKey)) return;
  if (e.key === '1' || e.key === '2') {
    e.preventDefault();
    go(e.key === '1' ? 'belege' : 'quellen');
  } else if (e.key.toLowerCase() === 'n') {
    e.preventDefault();
    $('#fileIn').click();
  }
}

// Bound once at start-up; the page wrapper below is rebuilt by every page build.
export function bindFrame() {
  $('#barStat').addEventListener('click', () => {
    ui.ym = ymNow();
    go('belege');
  });
  $('#nav').addEventListener('click', e => {
    const b = e.target.closest('button[data-p]');
    if (b) go(b.dataset.p);
  });
  document.addEventListener('keydown', onKey);
}
