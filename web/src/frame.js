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

// The open dialogs, the newest last. While one is open the page behind is out of the keyboard's
// reach as it is out of the pointer's: the focus moves into the newest dialog, Tab and Shift+Tab go
// round inside it (an edge at each end of the overlay turns them back, also out of a framed file),
// and once the last one closes the focus goes back to where it was before the first one opened.
const openDialogs = [];
const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"])';
const EDGE = '<span tabindex="0" data-edge></span>';

function focusInto({ box }, last = false) {
  const all = [...box.querySelectorAll(FOCUSABLE)].filter(el => el.getClientRects().length);
  (last ? all.at(-1) : all[0] || box).focus();
}

function keepFocus(e) {
  const top = openDialogs.at(-1);
  // A warning that stays lies above every dialog; its close button may take the focus.
  if (!top || e.target.closest?.('#toast')) return;
  if (e.target.hasAttribute?.('data-edge') && top.ov.contains(e.target)) focusInto(top, e.target === top.ov.firstChild);
  else if (!top.ov.contains(e.target)) focusInto(top);
}

export function dialog(html, onMount, cls) {
  const ov = document.createElement('div');
  ov.className = 'ov';
  ov.innerHTML = `${EDGE}<div class="dlg${cls ? ' ' + cls : ''}" tabindex="-1">${html}</div>${EDGE}`;
  const entry = { ov, box: ov.children[1], back: openDialogs.length ? openDialogs[0].back : document.activeElement };
  document.body.appendChild(ov);
  const onKey = e => { if (e.key === 'Escape') close(); };
  const close = () => {
    const i = openDialogs.indexOf(entry);
    if (i < 0) return;
    openDialogs.splice(i, 1);
    const active = document.activeElement, hadFocus = !active || active === document.body || ov.contains(active);
    document.removeEventListener('keydown', onKey);
    if (!openDialogs.length) document.removeEventListener('focusin', keepFocus);
    // The focus moves before the overlay goes: a framed file that held it would hand it to the
    // page's body only once its frame is gone, after the focus had been put back.
    if (hadFocus && openDialogs.length) focusInto(openDialogs.at(-1));
    else if (hadFocus && entry.back?.isConnected) entry.back.focus();
    ov.remove();
  };
  if (!openDialogs.length) document.addEventListener('focusin', keepFocus);
  openDialogs.push(entry);
  document.addEventListener('keydown', onKey);
  // A press on the backdrop closes the dialog, unless it is the second of a double click whose
  // first click opened the dialog; it never takes the focus away from the dialog.
  ov.addEventListener('mousedown', e => {
    if (e.target !== ov) return;
    e.preventDefault();
    if (e.detail < 2) close();
  });
  if (onMount) onMount(ov, close);
  applyMagic(ov);
  focusInto(entry);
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
