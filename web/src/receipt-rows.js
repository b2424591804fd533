// The rows of the receipts list. A page build writes them as HTML; every later change keeps each
// row's element for as long as its receipt looks the same, so a keystroke or an edit only adds,
// removes or replaces the rows it concerns, and the list ends up as a fresh build would make it.
import { $, esc } from './dom.js';
import { SOURCES, SRC, kb, ymLabel } from './store.js';
import { I } from './icons.js';

// The source options of a row, one string per selected source, made once.
const OPTIONS = Object.fromEntries(SOURCES.map(sel => [sel.id, SOURCES.map(s =>
  `<option value="${s.id}"${s.id === sel.id ? ' selected' : ''}>${s.name}</option>`).join('')]));
const OPTIONS_NONE = SOURCES.map(s => `<option value="${s.id}">${s.name}</option>`).join('');

function row(d) {
  const lock = d.ex ? ' disabled title="Beispiel"' : '';
  const done = d.status === 'done';
  return `<div class="doc" data-id="${esc(d.id)}"><div class="nm"><i class="dot" style="background:${SRC(d.src).color}"></i>` +
    `<button data-view title="Ansehen">${esc(d.name)}</button>` +
    (d.ex ? '<span class="ex">Beispiel</span>' : `<small>${kb(d.size || 0)}</small>`) + '</div>' +
    `<select class="in c-src" data-set="src" aria-label="Quelle"${lock}>${OPTIONS[d.src] || OPTIONS_NONE}</select>` +
    `<input type="month" class="in c-mon" data-set="month" aria-label="Monat" value="${esc(d.month)}"${lock}>` +
    `<button data-st class="st ${esc(d.status)}"${lock}>${done ? 'An Ostrel ✓' : 'Offen'}</button>` +
    `<button class="ib del" data-del aria-label="Entfernen"${lock || ' title="Entfernen"'}>${I.del}</button></div>`;
}

// Everything a row shows; its element is kept while none of these changes.
const ROW_FIELDS = ['id', 'name', 'src', 'month', 'status', 'size', 'ex'];

const emptyNote = ym => `<div class="empty">Für ${esc(ymLabel(ym))} ist hier noch nichts. Zieh Rechnungen einfach oben rein.</div>`;

// A short month shows every row. A longer one is laid out in slices, since the engine takes a
// good part of a millisecond for every row that comes in (its fields are small documents of their
// own): a first slice that fills the list's view and the observer's margin below it, even with the
// list at the top of the view (a smaller one would have the next slice follow in the same frame,
// after every keystroke), further rows as the list scrolls into view. A change for the same month,
// filter and search keeps as many rows as were shown, so an edit far down the list keeps its place.
// Each slice adds at least a quarter of the rows already shown, so that scrolling to the end takes
// a number of slices that grows with the logarithm of the rows, not with the rows.
const ROWS_ALL = 60, ROWS_STEP = 40, MARGIN = 300;
// A row's height in the style sheet: its 30 px fields, 9 px padding above and below, 1 px line.
const ROW_HEIGHT = 49;
// The window's height stands for the list's view: reading it needs no layout, where the view's own
// height would lay out the half-updated page in the middle of a change.
const firstSlice = () => Math.ceil((innerHeight + MARGIN) / ROW_HEIGHT);
// The shown rows stand in groups of this many. The engine lays out every child of a box whose
// content changed, so one long run of rows would make a status click or a keystroke cost time for
// every shown row; in groups, it costs one group and a step past each of the others.
const GROUP = 50;
let rowList = [], rowsShown = 0, rowsKey = '', rowsMonth = '', moreObserver = null;
// Row elements by receipt record, with the values they show; for the viewed month only.
let rowEls = new Map();

function sliceFor(list, key, monthSize) {
  rowList = list;
  if (key !== rowsKey) { rowsKey = key; rowsShown = 0; }
  rowsShown = monthSize <= ROWS_ALL ? list.length : Math.min(list.length, Math.max(rowsShown, firstSlice()));
}

const MORE = '<div class="more" data-more></div>';

// The list part of a page build: the shown rows in their groups, then the mark for more, or the
// empty note.
export function rowsHtml(list, ym, key, monthSize) {
  rowsMonth = ym;
  sliceFor(list, key, monthSize);
  if (!list.length) return emptyNote(ym);
  let html = '';
  for (let i = 0; i < rowsShown; i += GROUP) {
    html += `<div class="rows">${list.slice(i, Math.min(i + GROUP, rowsShown)).map(row).join('')}</div>`;
  }
  return html + (rowsShown < list.length ? MORE : '');
}

function remember(d, el) {
  rowEls.set(d, { el, values: ROW_FIELDS.map(f => d[f]) });
  return el;
}

// The elements of these receipts' rows: kept ones as they are, new or changed ones made in one go.
function rowElements(docs) {
  const els = new Array(docs.length), fresh = [];
  docs.forEach((d, i) => {
    const kept = rowEls.get(d);
    if (kept && ROW_FIELDS.every((f, k) => Object.is(kept.values[k], d[f]))) els[i] = kept.el;
    else fresh.push(i);
  });
  if (fresh.length) {
    const t = document.createElement('template');
    t.innerHTML = fresh.map(i => row(docs[i])).join('');
    const made = [...t.content.children];
    fresh.forEach((i, k) => { els[i] = remember(docs[i], made[k]); });
  }
  return els;
}

// After a page build: the rows in the list card are the shown part of the list, in order.
export function bindRows(page) {
  stopMore();
  rowEls = new Map();
  if (!page) return;
  const els = page.querySelectorAll('.doc');
  for (let i = 0; i < els.length; i++) remember(rowList[i], els[i]);
  const mark = $('[data-more]', page);
  if (mark) watchMore(mark);
}

function stopMore() {
  moreObserver?.disconnect();
  moreObserver = null;
}

function watchMore(mark) {
  if (!moreObserver) {
    moreObserver = new IntersectionObserver(entries => {
      const near = entries.find(e => e.isIntersecting && e.target.isConnected);
      if (near) showMore(near.target);
    }, { root: $('#main'), rootMargin: `${MARGIN}px 0px` });
  }
  // Observing anew reports the mark's state now, in case it is still near the view.
  moreObserver.unobserve(mark);
  moreObserver.observe(mark);
}

// The groups of rows in the list card, in order: the card's last children before the closing note
// or mark. Only the card's own children are walked: a search through its whole subtree would cost
// far more than the rows.
function groupsOf(card) {
  let tail = card.lastElementChild;
  if (tail && !tail.matches('.empty, .more')) tail = null;
  const groups = [];
  for (let el = tail ? tail.previousElementSibling : card.lastElementChild; el?.classList.contains('rows');
    el = el.previousElementSibling) groups.push(el);
  return { groups: groups.reverse(), tail };
}

// Puts these row elements into the card's groups, GROUP to a group, in order: rows that stay where
// they are are not touched, so only the groups whose rows change are laid out again.
function placeRows(card, groups, before, want) {
  let g = 0;
  for (let from = 0; from < want.length; from += GROUP, g++) {
    if (g === groups.length) {
      const made = document.createElement('div');
      made.className = 'rows';
      card.insertBefore(made, before);
      groups.push(made);
    }
    placeGroup(groups[g], want.slice(from, from + GROUP));
  }
  for (; g < groups.length; g++) groups[g].remove();
}

function placeGroup(group, want) {
  const wanted = new Set(want);
  for (let el = group.firstElementChild, next; el; el = next) {
    next = el.nextElementSibling;
    if (!wanted.has(el)) el.remove();
  }
  let at = group.firstElementChild;
  for (const el of want) {
    if (el === at) at = at.nextElementSibling;
    else group.insertBefore(el, at);
  }
}

function showMore(mark) {
  const from = rowsShown;
  rowsShown = Math.min(rowList.length, rowsShown + Math.max(ROWS_STEP, rowsShown >> 2));
  const card = mark.parentElement, { groups } = groupsOf(card);
  // The groups before the last full one keep their rows; only the last may take more.
  const kept = Math.floor(from / GROUP);
  placeRows(card, groups.slice(kept), mark, rowElements(rowList.slice(kept * GROUP, rowsShown)));
  if (rowsShown >= rowList.length) {
    stopMore();
    mark.remove();
  } else {
    watchMore(mark);
  }
}

// Brings the rows of the list card up to date for this list: rows that are no longer wanted leave,
// kept rows stay where they are, new and changed ones go in at their places.
export function updateRows(card, list, ym, key, monthSize) {
  if (ym !== rowsMonth) { rowsMonth = ym; rowEls = new Map(); }
  sliceFor(list, key, monthSize);
  const found = groupsOf(card);
  let tail = found.tail;
  const more = rowsShown < list.length, note = list.length ? '' : emptyNote(ym);
  if (tail && (tail.classList.contains('more') ? !more : tail.outerHTML !== note)) {
    if (tail.classList.contains('more')) stopMore();
    tail.remove();
    tail = null;
  }
  placeRows(card, found.groups, tail, rowElements(list.slice(0, rowsShown)));
  if (note && !tail) card.insertAdjacentHTML('beforeend', note);
  if (more) {
    if (!tail) card.insertAdjacentHTML('beforeend', MORE);
    watchMore(card.lastElementChild);
  }
}
