// Small page helpers every module shares: element lookup, HTML escaping and the message pill.

export function $(s, r = document) {
  return r.querySelector(s);
}

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every file name and user text goes through this before it becomes page HTML.
export function esc(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, c => ENTITIES[c]);
}

// Written only when they change, so an update restyles no more than it has to.
export const setText = (el, text) => { if (el.textContent !== text) el.textContent = text; };
export const setHtml = (el, html) => { if (el.innerHTML !== html) el.innerHTML = html; };

let toastTimer = 0;
// A warning keeps the pill for its full 2.2 s; messages that come meanwhile wait and follow it,
// every warning in turn, of the other messages only the newest.
let pillWarning = false;
let pillWaiting = null;
const warningsWaiting = [];

function showPill(msg) {
  const pill = $('#toast');
  pill.firstElementChild.textContent = msg;
  pill.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(pillTimeUp, 2200);
}

function pillTimeUp() {
  pillWarning = false;
  if (warningsWaiting.length) {
    pillWarning = true;
    showPill(warningsWaiting.shift());
    return;
  }
  const next = pillWaiting;
  pillWaiting = null;
  if (next !== null) showPill(next);
  else $('#toast').classList.remove('on');
}

// One pill: a new message replaces the shown one and gets its own full 2.2 s.
export function toast(msg) {
  if (pillWarning) pillWaiting = msg;
  else showPill(msg);
}

// A failure the user must see even when the action that caused it reports its own result at once.
export function warn(msg) {
  if (pillWarning) { warningsWaiting.push(msg); return; }
  pillWarning = true;
  showPill(msg);
}

// A warning that stays until it is dismissed, with every name it is about; the next waits for it.
const staying = [];

function showStaying() {
  const [msg, names] = staying[0];
  const box = document.createElement('div');
  box.className = 'stay';
  box.setAttribute('role', 'alertdialog');
  box.innerHTML = `<p>${esc(msg)}</p><ul>${names.map(n => `<li>${esc(n)}</li>`).join('')}</ul><button class="btn" data-stay-x>Schließen</button>`;
  const close = () => {
    box.remove();
    document.removeEventListener('keydown', onKey, true);
    staying.shift();
    if (staying.length) showStaying();
  };
  const onKey = e => {
    if (e.key !== 'Escape') return;
    e.stopImmediatePropagation();
    close();
  };
  box.querySelector('[data-stay-x]').addEventListener('click', close);
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(box);
}

export function warnStay(msg, names = []) {
  staying.push([msg, names]);
  if (staying.length === 1) showStaying();
}
