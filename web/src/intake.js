// Intake: turns picked or dropped files into stored receipts. In the desktop window several files
// are on their way to the shell's store at once; their records still appear in the order picked.
import { $, toast, warnStay } from './dom.js';
import { S, ui, save, saveSoon, guessSource, guessMonth, uidA, someNames } from './store.js';
import { putFile, inShell } from './files.js';
import { SOURCE_UNREADABLE, LEFT, FAILED } from './shell-store.js';
import { PART } from './limits.js';
import { noteBatch, endBatch } from './intake-journal.js';
import { view, go, render } from './frame.js';

// failed: the files whose bytes were not kept, each with why ({ name, why }); they are named, grouped
// by reason, a long list cut after three names.
export function intakeMessage(n, failed = []) {
  const parts = n > 0 ? [`${n} Beleg${n === 1 ? '' : 'e'} abgelegt`] : failed.length ? [] : ['Datei konnte nicht gelesen werden'];
  for (const why of new Set(failed.map(f => f.why))) {
    const names = failed.filter(f => f.why === why).map(f => f.name);
    if (names.length === 1) { parts.push(`${names[0]} konnte nicht gespeichert werden – ${why}`); continue; }
    parts.push(`${names.length} Dateien konnten nicht gespeichert werden – ${why}: ${someNames(names)}`);
  }
  return parts.join(' · ');
}

// The files of an intake cut short (by closing, a crash or a kill) whose bytes were not kept, as a
// later start names them.
export function leftOverMessage(names) {
  if (names.length === 1) return `${names[0]} wurde nicht abgelegt`;
  return `${names.length} Dateien wurden nicht abgelegt: ${someNames(names)}`;
}

// Once the page is about to go, no batch starts another file, and a large file stops between two
// parts; leaveIntake waits for the files on their way at that moment until their records are in S,
// so every receipt whose bytes were kept has its record.
let pageLeaving = false;
const batchesStoring = new Set();

export async function leaveIntake() {
  pageLeaving = true;
  await Promise.all(batchesStoring);
}

// Each request to the shell's store waits for the window's main thread, which an animation keeps
// busy: files stored one after the other would each pay that wait, overlapped they share it. The
// bodies on their way are bounded, a large file counting one part.
const PUTS_AT_ONCE = 16;
const BYTES_ON_THE_WAY = 16 << 20;

function recordFor(f, added) {
  return {
    id: uidA(), name: f.name, src: guessSource(f.name), month: guessMonth(f.name, ui.ym),
    status: 'open', type: f.type || '', size: f.size, added,
  };
}

// Stores every file, at most `lanes` at once; calls done(i, why) as each one ends ('' when kept).
async function storeFiles(list, records, lanes, done) {
  const puts = new Set();
  let bytes = 0;
  for (let i = 0; i < list.length; i++) {
    const cost = Math.min(list[i].size, PART);
    while (puts.size && (puts.size >= lanes || bytes + cost > BYTES_ON_THE_WAY)) await Promise.race(puts);
    if (pageLeaving) {
      for (let j = i; j < list.length; j++) done(j, LEFT);
      break;
    }
    bytes += cost;
    const put = putFile(records[i].id, list[i], () => pageLeaving)
      .catch(() => FAILED)
      .then(why => {
        bytes -= cost;
        puts.delete(put);
        done(i, why);
      });
    puts.add(put);
  }
  await Promise.all(puts);
}

export async function addFiles(files) {
  // Copied before the first wait: the file input is cleared right after this call.
  const list = Array.from(files || []).filter(f => f instanceof File && f.size > 0);
  if (!list.length) return;
  const batch = storeBatch(list);
  batchesStoring.add(batch);
  await batch;
  batchesStoring.delete(batch);
}

async function storeBatch(list) {
  const now = Date.now();
  const records = list.map((f, i) => recordFor(f, now + i));
  // Noted before the first byte is stored, so a cut-short batch is accounted for at a later start.
  const noted = await noteBatch(records);
  let n = 0, last = null, next = 0;
  const failed = [], outcome = new Array(list.length);
  // A record joins S only once its bytes are kept, and only after those of the files picked before it.
  const settle = (i, why) => {
    outcome[i] = why;
    for (; next < list.length && outcome[next] !== undefined; next++) {
      const d = records[next], whyNot = outcome[next];
      if (!whyNot) {
        S.docs.push(d);
        last = d;
        n++;
        saveSoon();
      } else if (whyNot !== SOURCE_UNREADABLE && whyNot !== LEFT) {
        failed.push({ name: d.name, why: whyNot });
      }
    }
  };
  await storeFiles(list, records, inShell() ? PUTS_AT_ONCE : 1, settle);
  save(true);
  // A batch cut short by the page going stays noted: the next start accounts for its files.
  if (!pageLeaving) endBatch(noted);
  if (last && last.month !== ui.ym) ui.ym = last.month;
  if (view !== 'belege') go('belege');
  else render();
  // Files that were not kept stay named until the person has seen them, every one of them.
  if (failed.length) warnStay(intakeMessage(n, failed), failed.map(f => f.name));
  else toast(intakeMessage(n));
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
