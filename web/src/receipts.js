// Receipts page ("Belege"): month bar, monthly check, drop zone and the month's list.
import { $, esc, toast, warn, setHtml, setText } from './dom.js';
import { S, ui, save, SOURCES, SRC, ymNow, ymAdd, ymLabel, examples, exampleDocs, shownDocs, storableMonth } from './store.js';
import { delFile } from './files.js';
import { forgetNoted } from './intake-journal.js';
import { render, confirmBox, missingCount } from './frame.js';
import { exportMonth } from './export.js';
import { onReqChange } from './connections.js';
import { I } from './icons.js';
import { viewDoc } from './viewer.js';
import { rowsHtml, bindRows, updateRows } from './receipt-rows.js';

// A receipt shows when its source is the chosen one and its lower-case name holds the search.
const matches = (d, src, needle, lowName) => (src === 'all' || d.src === src) && (!needle || lowName.includes(needle));

// Filter by source, then search the file name, newest first (a stable sort keeps equal ones).
export function listDocs(md, src, q) {
  const needle = q.toLowerCase();
  return md
    .filter(d => matches(d, src, needle, String(d.name).toLowerCase()))
    .sort((a, b) => (b.added - a.added) || 0);
}

function tile(id, md) {
  const s = SRC(id), n = md.filter(d => d.src === id).length;
  return `<button class="cq" data-src="${esc(id)}"><i class="dot" style="background:${s.color}"></i>` +
    `<span><b>${s.name}</b><small>${n} ${n === 1 ? 'Beleg' : 'Belege'}</small></span>` +
    `<span class="pill ${n ? 'ok' : 'miss'}">${n ? 'da' : 'fehlt'}</span></button>`;
}

const TODAY = '<button id="mToday" class="btn ghost">Aktueller Monat</button>';
const EXAMPLES_NOTE = '<div class="muted" style="font-size:calc(11px * var(--fs));margin-bottom:6px">So sieht es aus, sobald Belege drin sind. ' +
  'Die Beispiele verschwinden mit dem ersten echten Beleg.</div>';

// The month's receipts newest first, with their names in lower case: a search filters these
// without sorting again. Set by every build and update of the page; records change only there.
let byAge = [], lowNames = [];

// What the page shows for the current state, apart from the rows themselves.
function pageState() {
  const ex = examples(), md = shownDocs(), req = S.settings.req;
  byAge = listDocs(md, 'all', '');
  lowNames = byAge.map(d => String(d.name).toLowerCase());
  const have = req.length - missingCount(req, md);
  return {
    ex,
    checkClass: `ch ${have === req.length ? 'g' : 'y'}`,
    checkNote: `${have} von ${req.length} Quellen da`,
    tiles: req.map(id => tile(id, md)).join(''),
    listNote: `${md.length} im Monat · ${md.filter(d => d.status === 'open').length} noch nicht an Ostrel`,
  };
}

function shownList() {
  const needle = ui.q.toLowerCase(), src = ui.src;
  return byAge.filter((d, i) => matches(d, src, needle, lowNames[i]));
}

const listKey = () => [ui.ym, ui.src, ui.q].join('\n');

export function pDocs() {
  const p = pageState();
  const rows = rowsHtml(shownList(), ui.ym, listKey(), byAge.length);
  const chips = [['all', 'Alle'], ...SOURCES.map(s => [s.id, s.name])].map(([v, label]) =>
    `<button class="chip${ui.src === v ? ' on' : ''}" data-chip="${v}">${label}</button>`).join('');
  return `<div class="mbar">` +
    `<button id="mPrev" class="ib box" aria-label="Vormonat">${I.left}</button>` +
    `<div class="mon">${esc(ymLabel(ui.ym).toLowerCase())}</div>` +
    `<button id="mNext" class="ib box" aria-label="Nächster Monat">${I.right}</button>` +
    (ui.ym !== ymNow() ? TODAY : '') +
    `<div class="sp"></div><div class="acts">` +
    `<button id="addBtn" class="btn">${I.plus}Belege hinzufügen</button>` +
    `<button id="zipBtn" class="mbtn">${I.dl}Monat für Ostrel exportieren</button></div></div>` +
    `<div class="grid">` +
    `<div class="card"><div class="${p.checkClass}"><span class="k">Monats-Check</span>` +
    `<span class="n">${p.checkNote}</span></div>` +
    `<div class="chkgrid">${p.tiles}</div></div>` +
    `<label id="drop" class="drop" for="fileIn"><b>Rechnungen hier reinziehen</b> oder klicken – PDF, JPG, PNG, XML.<br>` +
    `Quelle und Monat erkennt Quilvo Accounting am Dateinamen, z. B. „amazon_2026-10-12.pdf“.</label>` +
    `<div class="card"><div class="ch"><span class="k">Belege</span>` +
    `<span class="n">${p.listNote}</span>` +
    `<div class="rt"><input type="text" id="q" class="in q" placeholder="Suchen …" value="${esc(ui.q)}" style="height:30px;width:200px"></div></div>` +
    `<div class="filters" style="margin-bottom:8px"><div class="chips">${chips}</div></div>` +
    (p.ex ? EXAMPLES_NOTE : '') + rows + `</div></div>`;
}

// A change on the shown receipts page, brought in place: only the parts whose content changes are
// touched, and the page ends up as pDocs would build it. The search field and the main button stay,
// so typing keeps the field and its caret, and the sparks go on.
export function updateDocs() {
  const page = $('#main > .page'), q = page && $('#q', page);
  if (!q) return false;
  const p = pageState();
  setText($('.mon', page), ymLabel(ui.ym).toLowerCase());
  const today = $('#mToday', page);
  if (ui.ym !== ymNow()) { if (!today) $('#mNext', page).insertAdjacentHTML('afterend', TODAY); } else today?.remove();
  const check = $('.grid > .card > .ch', page);
  if (check.className !== p.checkClass) check.className = p.checkClass;
  setText($('.n', check), p.checkNote);
  setHtml($('.chkgrid', page), p.tiles);
  const card = q.closest('.card');
  setText($('.ch > .n', card), p.listNote);
  if (q.getAttribute('value') !== ui.q) q.setAttribute('value', ui.q);
  const filters = $('.filters', card);
  for (const chip of $('.chips', filters).children) chip.classList.toggle('on', chip.dataset.chip === ui.src);
  const note = filters.nextElementSibling?.classList.contains('muted') ? filters.nextElementSibling : null;
  if (p.ex && !note) filters.insertAdjacentHTML('afterend', EXAMPLES_NOTE);
  else if (!p.ex) note?.remove();
  updateRows(card, shownList(), ui.ym, listKey(), byAge.length);
  return true;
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

// The receipts whose bytes are being deleted.
const removing = new Set();

function confirmDelete(d) {
  confirmBox('Beleg entfernen?', d.name + ' wird aus Quilvo Accounting entfernt. Die Originaldatei auf deinem Rechner bleibt.',
    'Entfernen', async () => {
      // Already removed, or being removed, through another confirmation.
      if (!S.docs.includes(d) || removing.has(d)) return;
      removing.add(d);
      const why = await delFile(d.id);
      removing.delete(d);
      // The record goes only with its bytes: a receipt the disk keeps stays in sight.
      if (why) { warn(`${d.name} konnte nicht entfernt werden – ${why}`); return; }
      const i = S.docs.indexOf(d);
      if (i >= 0) S.docs.splice(i, 1);
      forgetNoted(d.id);
      save(true);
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
  else if (storableMonth(t.value)) d.month = t.value;
  else {
    // The field reports every keystroke, so a year is "0002" and "0020" on its way to "2026": it
    // shows the receipt's month again only once it is left, and at once when it is not being typed in.
    if (document.activeElement !== t) t.value = d.month;
    return;
  }
  save();
  render();
}

// A month field left with a month that was not stored shows the receipt's month again.
function onFocusOut(e) {
  const t = e.target;
  if (t.dataset?.set !== 'month') return;
  const d = recordOf(t);
  if (d && !d.ex && t.value !== d.month) t.value = d.month;
}

// Typing changes only the rows: the field itself stays, with its focus and caret.
function onInput(e) {
  const q = e.target;
  if (q.id !== 'q') return;
  ui.q = q.value;
  q.setAttribute('value', ui.q);
  updateRows(q.closest('.card'), shownList(), ui.ym, listKey(), byAge.length);
}

// One set of listeners on the fresh page wrapper serves both pages.
export function bindPage() {
  const page = $('#main > .page');
  bindRows(page && $('#q', page) ? page : null);
  if (!page) return;
  page.addEventListener('click', onClick);
  page.addEventListener('change', onChange);
  page.addEventListener('input', onInput);
  page.addEventListener('focusout', onFocusOut);
}
