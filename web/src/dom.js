// Small page helpers every module shares: element lookup, HTML escaping and the message pill with
// its warnings.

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

// The message pill. A passing message replaces another passing one at once; a warning replaces
// nothing: it is shown for its full time, or until the person closes it when it stays, and those
// that come meanwhile wait their turn in order. Of the passing messages only the newest waits.
const PILL_SHOWN_FOR = 2200;
const pillWaiting = [];  // { msg, names, kind: 'toast' | 'warn' | 'stay' }
let pillShown = null;
let pillTimer = 0;
let pillFocusBefore = null;  // where the focus was before it went to the pill's close button

let pillBound = false;

function thePill() {
  const pill = $('#toast');
  if (!pillBound) {
    pillBound = true;
    pill.addEventListener('focusin', e => {
      if (!pill.contains(e.relatedTarget)) pillFocusBefore = e.relatedTarget;
    });
  }
  return pill;
}

function showPill(m) {
  pillShown = m;
  const pill = thePill(), stays = m.kind === 'stay';
  pill.setAttribute('role', m.kind === 'toast' ? 'status' : 'alert');
  pill.classList.toggle('stay', stays);
  pill.replaceChildren(pill.firstElementChild);
  pill.firstElementChild.textContent = m.msg;
  if (stays) {
    if (m.names.length) {
      const list = document.createElement('ul');
      list.className = 'names';
      list.tabIndex = 0;  // scrolls by keyboard when long
      list.setAttribute('aria-label', m.names.length === 1 ? '1 Datei' : `${m.names.length} Dateien`);
      for (const name of m.names) list.appendChild(document.createElement('li')).textContent = name;
      pill.append(list);
    }
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'btn';
    close.textContent = 'Schließen';
    close.addEventListener('click', closeStayingWarning);
    pill.append(close);
    addEventListener('keydown', onPillEscape, true);
  }
  pill.classList.add('on');
  clearTimeout(pillTimer);
  if (!stays) pillTimer = setTimeout(showNextPill, PILL_SHOWN_FOR);
}

function showNextPill() {
  pillShown = null;
  const next = pillWaiting.shift();
  if (next) showPill(next);
  else $('#toast').classList.remove('on');
}

// Escape closes the staying warning before anything under it: it is the newest thing on the screen.
function onPillEscape(e) {
  if (e.key !== 'Escape') return;
  e.preventDefault();
  e.stopImmediatePropagation();
  closeStayingWarning();
}

function closeStayingWarning() {
  if (pillShown?.kind !== 'stay') return;
  removeEventListener('keydown', onPillEscape, true);
  const pill = $('#toast'), hadFocus = pill.contains(document.activeElement);
  if (hadFocus && pillFocusBefore?.isConnected) pillFocusBefore.focus();
  else if (hadFocus) document.activeElement.blur();
  pillFocusBefore = null;
  showNextPill();
}

// A passing message on its own gives way at once; anything else waits behind what is waiting.
function queuePill(m) {
  if (!pillShown || (pillShown.kind === 'toast' && !pillWaiting.length)) showPill(m);
  else pillWaiting.push(m);
}

// A passing message: it never hides a warning, shown or waiting.
export function toast(msg) {
  const older = pillWaiting.findIndex(m => m.kind === 'toast');
  if (older >= 0) pillWaiting.splice(older, 1);
  queuePill({ msg, names: [], kind: 'toast' });
}

// A failure the person must see even when the action that caused it reports its own result at once.
// The same words again while they are shown or last in line tell nothing new: one action whose delayed
// and immediate saves both fail is told once.
export function warn(msg) {
  const latest = pillWaiting.length ? pillWaiting[pillWaiting.length - 1] : pillShown;
  if (latest?.kind === 'warn' && latest.msg === msg) return;
  queuePill({ msg, names: [], kind: 'warn' });
}

// A warning that stays until the person closes it (its button or Escape), with every name it is
// about listed under it.
export function warnStay(msg, names = []) {
  queuePill({ msg, names: [...names].map(String), kind: 'stay' });
}
