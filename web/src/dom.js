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
// A warning keeps the pill for its full 2.2 s; a message that comes meanwhile waits and follows it.
let pillWarning = false;
let pillWaiting = null;

function showPill(msg) {
  const pill = $('#toast');
  pill.firstElementChild.textContent = msg;
  pill.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(pillTimeUp, 2200);
}

function pillTimeUp() {
  pillWarning = false;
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
  pillWarning = true;
  showPill(msg);
}
