// Intake: turns picked or dropped files into stored receipts, one file after the other.
import { $, toast, warn } from './dom.js';
import { S, ui, save, saveSoon, guessSource, guessMonth, uidA } from './store.js';
import { putFile } from './files.js';
import { view, go, render } from './frame.js';

// failed: the files whose bytes were not kept, each with why ({ name, why }); they are named, grouped
// by reason, a long list cut after three names.
export function intakeMessage(n, failed = []) {
  const parts = n > 0 ? [`${n} Beleg${n === 1 ? '' : 'e'} abgelegt`] : failed.length ? [] : ['Datei konnte nicht gelesen werden'];
  for (const why of new Set(failed.map(f => f.why))) {
    const names = failed.filter(f => f.why === why).map(f => f.name);
    if (names.length === 1) { parts.push(`${names[0]} konnte nicht gespeichert werden – ${why}`); continue; }
    const shown = names.slice(0, 3).join(', ') + (names.length > 3 ? ` und ${names.length - 3} weitere` : '');
    parts.push(`${names.length} Dateien konnten nicht gespeichert werden – ${why}: ${shown}`);
  }
  return parts.join(' · ');
}

// Once the page is about to go, no batch stores another file; leaveIntake waits for the files being
// stored at that moment until their records are in S, so every receipt whose bytes were kept has
// its record.
let pageLeaving = false;
const filesBeingStored = new Set();

export async function leaveIntake() {
  pageLeaving = true;
  await Promise.all(filesBeingStored);
}

export async function addFiles(files) {
  // Copied before the first wait: the file input is cleared right after this call.
  const list = Array.from(files || []).filter(f => f instanceof File && f.size > 0);
  if (!list.length) return;
  let n = 0, last = null;
  const failed = [];
  for (const f of list) {
    if (pageLeaving) break;
    try {
      const buf = await f.arrayBuffer();
      const d = {
        id: uidA(), name: f.name, src: guessSource(f.name), month: guessMonth(f.name, ui.ym),
        status: 'open', type: f.type || '', size: f.size, added: Date.now() + n,
      };
      if (pageLeaving) break;
      // A receipt whose bytes were not kept would be reported as filed yet be missing later.
      const filed = putFile(d.id, buf).then(why => {
        if (!why) S.docs.push(d);
        return why;
      });
      filesBeingStored.add(filed);
      const why = await filed;
      filesBeingStored.delete(filed);
      if (why) { failed.push({ name: f.name, why }); continue; }
      last = d;
      n++;
      saveSoon();
    } catch {
      // unreadable: skipped, the batch goes on
    }
  }
  save(true);
  if (last && last.month !== ui.ym) ui.ym = last.month;
  if (view !== 'belege') go('belege');
  else render();
  // A file that was not kept stays in sight for the pill's full time, whatever comes next.
  (failed.length ? warn : toast)(intakeMessage(n, failed));
}

let dragN = 0;

const carriesFiles = e => Array.from(e.dataTransfer?.types || []).includes('Files');

export function bindIntake() {
  const input = $('#fileIn');
  input.addEventListener('change', () => {
    addFiles(input.files);
    input.value = '';
  });
  document.addEventListener('dragenter', e => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    dragN++;
    $('#drop')?.classList.add('over');
  });
  // Always cancelled, so a drop works anywhere and the web view never opens a file by itself.
  document.addEventListener('dragover', e => e.preventDefault());
  document.addEventListener('dragleave', () => {
    dragN = Math.max(0, dragN - 1);
    if (!dragN) $('#drop')?.classList.remove('over');
  });
  document.addEventListener('drop', e => {
    e.preventDefault();
    dragN = 0;
    $('#drop')?.classList.remove('over');
    const files = e.dataTransfer?.files;
    if (files && files.length) addFiles(files);
  });
}
