// Small page helpers every module shares: element lookup, HTML escaping and the message pill.

export function $(s, r = document) {
  return r.querySelector(s);
}

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every file name and user text goes through this before it becomes page HTML.
export function esc(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, c => ENTITIES[c]);
}

let toastTimer = 0;

// One pill: a new message replaces the shown one and gets its own full 2.2 s.
export function toast(msg) {
  const pill = $('#toast');
  pill.firstElementChild.textContent = msg;
  pill.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => pill.classList.remove('on'), 2200);
}
