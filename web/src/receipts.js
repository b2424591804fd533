// Receipts page ("Belege"): month bar, monthly check, drop zone and the month's list.
import { $, esc, toast } from './dom.js';
import { S, ui, save, SOURCES, SRC, ymNow, ymAdd, ymLabel, kb, examples, exampleDocs, shownDocs } from './store.js';
import { delFile } from './files.js';
import { render, confirmBox, missingCount } from './frame.js';
import { exportMonth } from './export.js';
import { onReqChange } from './connections.js';
import { I } from './icons.js';
import { viewDoc } from './viewer.js';

// The source options of a row, one string per selected source, made once.
const OPTIONS = Object.fromEntries(SOURCES.map(sel => [sel.id, SOURCES.map(s =>
  `<option value="${s.id}"${s.id === sel.id ? ' selected' : ''}>${s.name}</option>`).join('')]));
const OPTIONS_NONE = SOURCES.map(s => `<option value="${s.id}">${s.name}</option>`).join('');

// Filter by source, then search the file name, newest first (a stable sort keeps equal ones).
export function listDocs(md, src, q) {
  const needle = q.toLowerCase();
  return md
    .filter(d => (src === 'all' || d.src === src) && (!needle || String(d.name).toLowerCase().includes(needle)))
    .sort((a, b) => (b.added - a.added) || 0);
}

function tile(id, md) {
  const s = SRC(id), n = md.filter(d => d.src === id).length;
  return `<button class="cq" data-src="${esc(id)}"><i class="dot" style="background:${s.color}"></i>` +
    `<span><b>${s.name}</b><small>${n} ${n === 1 ? 'Beleg' : 'Belege'}</small></span>` +
    `<span class="pill ${n ? 'ok' : 'miss'}">${n ? 'da' : 'fehlt'}</span></button>`;
}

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

// A month of ordinary size is rebuilt whole. Only a month of very many receipts is laid out in
// slices, so that a keystroke stays instant: it rebuilds the first screenful of rows, and further rows are added as the
// list scrolls into view. A render for the same month, filter and search keeps as many rows as were
// shown, so an edit far down the list keeps its place.
const ROWS_ALL = 400, ROWS_FIRST = 12, ROWS_STEP = 40;
let list = [], shown = 0, listKey = '', moreObserver = null;

function moreMark() {
  return shown < list.length ? '<div class="more" data-more></div>' : '';
}

function showMore(mark) {
  const from = shown;
  shown = Math.min(list.length, shown + ROWS_STEP);
  mark.insertAdjacentHTML('beforebegin', list.slice(from, shown).map(row).join(''));
  if (shown >= list.length) {
    moreObserver?.disconnect();
    mark.remove();
  } else if (moreObserver) {
    // Observing anew reports the mark's state now, in case it is still near the view.
    moreObserver.unobserve(mark);
    moreObserver.observe(mark);
  }
}

export function pDocs() {
  const ex = examples(), md = shownDocs(), req = S.settings.req;
  const have = req.length - missingCount(req, md);
  const open = md.filter(d => d.status === 'open').length;
  list = listDocs(md, ui.src, ui.q);
  const key = [ui.ym, ui.src, ui.q].join('\n');
  if (key !== listKey) { listKey = key; shown = 0; }
  shown = md.length <= ROWS_ALL ? list.length : Math.min(list.length, Math.max(shown, ROWS_FIRST));
  const rows = list.slice(0, shown).map(row).join('') + moreMark();
  const chips = [['all', 'Alle'], ...SOURCES.map(s => [s.id, s.name])].map(([v, label]) =>
    `<button class="chip${ui.src === v ? ' on' : ''}" data-chip="${v}">${label}</button>`).join('');
  return `<div class="mbar">` +
    `<button id="mPrev" class="ib box" aria-label="Vormonat">${I.left}</button>` +
    `<div class="mon">${esc(ymLabel(ui.ym).toLowerCase())}</div>` +
    `<button id="mNext" class="ib box" aria-label="Nächster Monat">${I.right}</button>` +
    (ui.ym !== ymNow() ? '<button id="mToday" class="btn ghost">Aktueller Monat</button>' : '') +
    `<div class="sp"></div>` +
    `<button id="addBtn" class="btn">${I.plus}Belege hinzufügen</button>` +
    `<button id="zipBtn" class="mbtn">${I.dl}Monat für Ostrel exportieren</button></div>` +
    `<div class="grid">` +
    `<div class="card"><div class="ch ${have === req.length ? 'g' : 'y'}"><span class="k">Monats-Check</span>` +
    `<span class="n">${have} von ${req.length} Quellen da</span></div>` +
    `<div class="chkgrid">${req.map(id => tile(id, md)).join('')}</div></div>` +
    `<label id="drop" class="drop" for="fileIn"><b>Rechnungen hier reinziehen</b> oder klicken – PDF, JPG, PNG, XML.<br>` +
    `Quelle und Monat erkennt Quilvo Accounting am Dateinamen, z. B. „amazon_2026-10-12.pdf“.</label>` +
    `<div class="card"><div class="ch"><span class="k">Belege</span>` +
    `<span class="n">${md.length} im Monat · ${open} noch nicht an Ostrel</span>` +
    `<div class="rt"><input type="text" id="q" class="in q" placeholder="Suchen …" value="${esc(ui.q)}" style="height:30px;width:200px"></div></div>` +
    `<div class="filters" style="margin-bottom:8px"><div class="chips">${chips}</div></div>` +
    (ex ? '<div class="muted" style="font-size:calc(11px * var(--fs));margin-bottom:6px">So sieht es aus, sobald Belege drin sind. ' +
      'Die Beispiele verschwinden mit dem ersten echten Beleg.</div>' : '') +
    (rows || `<div class="empty">Für ${esc(ymLabel(ui.ym))} ist hier noch nichts. Zieh Rechnungen einfach oben rein.</div>`) +
    `</div></div>`;
}

function recordOf(el) {
  const id = el.closest('.doc')?.dataset.id;
  if (id == null) return null;
  return S.docs.find(d => d.id === id) || exampleDocs().find(d => d.id === id) || null;
}

function onClick(e) {
  const t = e.target.closest('button');
  if (!t) return;
  if (t.id === 'mPrev' || t.id === 'mNext' || t.id === 'mToday') {
    ui.ym = t.id === 'mToday' ? ymNow() : ymAdd(ui.ym, t.id === 'mPrev' ? -1 : 1);
    render();
  } else if (t.id === 'addBtn') {
    e.preventDefault();
    $('#fileIn').click();
  } else if (t.id === 'zipBtn') {
    exportMonth();
  } else if (t.dataset.chip != null) {
    ui.src = t.dataset.chip;
    render();
  } else if (t.dataset.src != null) {
    ui.src = ui.src === t.dataset.src ? 'all' : t.dataset.src;
    render();
  } else {
    const d = recordOf(t);
    if (!d) return;
    if (t.hasAttribute('data-view')) viewDoc(d);
    else if (d.ex) return;
    else if (t.hasAttribute('data-st')) {
      d.status = d.status === 'done' ? 'open' : 'done';
      save();
      render();
    } else if (t.hasAttribute('data-del')) confirmDelete(d);
  }
}

function confirmDelete(d) {
  confirmBox('Beleg entfernen?', d.name + ' wird aus Quilvo Accounting entfernt. Die Originaldatei auf deinem Rechner bleibt.',
    'Entfernen', async () => {
      const i = S.docs.indexOf(d);
      if (i >= 0) S.docs.splice(i, 1);
      save(true);
      await delFile(d.id);
      render();
      toast('Beleg entfernt');
    });
}

function onChange(e) {
  const t = e.target;
  if (t.dataset.req != null) { onReqChange(t); return; }
  const field = t.dataset.set;
  if (!field) return;
  const d = recordOf(t);
  if (!d || d.ex) return;
  if (field === 'src') d.src = t.value;
  else if (field === 'month' && t.value) d.month = t.value;
  else return;
  save();
  render();
}

// Typing rebuilds the whole page; the new field gets the focus and the caret back.
function onInput(e) {
  if (e.target.id !== 'q') return;
  ui.q = e.target.value;
  const caret = e.target.selectionStart;
  render();
  const q = $('#q');
  q.focus();
  q.setSelectionRange(caret, caret);
}

// One set of listeners on the fresh page wrapper serves both pages.
export function bindPage() {
  moreObserver?.disconnect();
  moreObserver = null;
  const page = $('#main > .page');
  if (!page) return;
  page.addEventListener('click', onClick);
  page.addEventListener('change', onChange);
  page.addEventListener('input', onInput);
  const mark = $('[data-more]', page);
  if (mark) {
    moreObserver = new IntersectionObserver(entries => {
      if (entries.some(e => e.isIntersecting)) showMore(mark);
    }, { root: $('#main'), rootMargin: '300px 0px' });
    moreObserver.observe(mark);
  }
}
