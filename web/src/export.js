// Month export: the viewed month's stored files as one ZIP archive, one folder per source.
import { toast, warn, warnStay } from './dom.js';
import { S, ui, save, monthDocs, SRC, ymLabel, someNames } from './store.js';
import { getFile } from './files.js';
import { WHOLE, DAMAGED, MISSING, UNREADABLE } from './read-state.js';
import { READ_AHEAD, READ_AHEAD_BYTES } from './limits.js';
import { downloadOutcome } from './download-outcome.js';
import { render } from './frame.js';

export const exportFileName = ym => `Quilvo Accounting ${ym}.zip`;

// The first free name in the folder: the name itself, else "(2)", "(3)" … before its last extension.
// `next` remembers per name where its count stopped (names only ever become used), so many copies
// of one name are numbered in linear time.
export function entryName(name, folder, used, next = new Map()) {
  const free = c => !used.has(folder + '/' + c);
  if (free(name)) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot < 0 ? name : name.slice(0, dot);
  const ext = dot < 0 ? '' : name.slice(dot);
  const key = folder + '/' + name;
  for (let i = next.get(key) || 2; ; i++) {
    const c = `${stem} (${i})${ext}`;
    if (free(c)) { next.set(key, i + 1); return c; }
  }
}

// Why receipts were left out of the archive, by the state their read found: one receipt's words
// and several's, in the order the message tells them.
const LEFT_OUT = [
  [DAMAGED, name => `${name} ist beschädigt und fehlt im Export`, (n, names) => `${n} beschädigte Belege fehlen im Export: ${names}`],
  [MISSING, name => `${name} hat keine Datei und fehlt im Export`, (n, names) => `${n} Belege ohne Datei fehlen im Export: ${names}`],
  [UNREADABLE, name => `${name} konnte nicht gelesen werden und fehlt im Export`,
    (n, names) => `${n} Belege konnten nicht gelesen werden und fehlen im Export: ${names}`],
];

// leftOut: { name, state } of every receipt left out.
const namesIn = (leftOut, state) => leftOut.filter(r => r.state === state).map(r => r.name);

// The names grouped as the message tells them.
export function leftOutNames(leftOut) {
  return LEFT_OUT.flatMap(([state]) => namesIn(leftOut, state));
}

export function leftOutMessage(leftOut) {
  const parts = [];
  for (const [state, one, several] of LEFT_OUT) {
    const names = namesIn(leftOut, state);
    if (names.length === 1) parts.push(one(names[0]));
    else if (names.length) parts.push(several(names.length, someNames(names)));
  }
  return parts.join(' · ');
}

export function exportMessage(leftOut = []) {
  if (!leftOut.length) return 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt';
  return `Export gespeichert – ${leftOutMessage(leftOut)}`;
}

// Nothing went into the archive: no file at all, or every file there left out.
export function nothingExportedMessage(leftOut) {
  if (leftOut.every(r => r.state === MISSING)) return 'Keine Dateien gefunden – nichts exportiert';
  return `Nichts exportiert – ${leftOutMessage(leftOut)}`;
}

// The failure's reason as the shell names it: no room, or a Downloads folder that takes no file.
const FAILURE_REASONS = { space: 'Speicher voll?', unwritable: 'Downloads-Ordner nicht beschreibbar' };

export function exportFailedMessage(reason) {
  const why = FAILURE_REASONS[reason];
  return 'Export konnte nicht gespeichert werden' + (why ? ` – ${why}` : '');
}

// Resolves with { ok, reason } once it is known whether the archive was saved (downloadOutcome).
export function saveBinary(name, buf) {
  const url = URL.createObjectURL(new Blob([buf], { type: 'application/zip' }));
  const outcome = downloadOutcome(url);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
  return outcome;
}

// A click while an export is being made starts no second one.
let exporting = false;

export async function exportMonth() {
  if (exporting) return;
  exporting = true;
  try {
    await exportOnce();
  } finally {
    exporting = false;
  }
}

async function exportOnce() {
  const list = monthDocs(), ym = ui.ym;
  if (!list.length) { toast(`In ${ymLabel(ym)} sind noch keine echten Belege.`); return; }
  if (typeof JSZip === 'undefined') { toast('ZIP-Export gerade nicht verfügbar'); return; }
  const zip = new JSZip(), used = new Set(), next = new Map(), packed = [], leftOut = [];
  const reads = new Map();
  const read = i => { if (!reads.has(i)) reads.set(i, getFile(list[i].id, list[i].size)); };
  for (let i = 0; i < list.length; i++) {
    const d = list[i];
    read(i);
    // Small receipts are read a few ahead: each read waits a round trip to the window's store, and
    // the archive keeps every file's bytes anyway. Large ones are not, so the reads in flight stay small.
    for (let k = i + 1, ahead = 0; k < Math.min(list.length, i + 1 + READ_AHEAD); k++) {
      if ((ahead += list[k].size || 0) > READ_AHEAD_BYTES) break;
      read(k);
    }
    const got = await reads.get(i);
    reads.delete(i);
    // A file missing, cut short or grown on disk, or one that cannot be read, is not the receipt:
    // it is left out and named, and the receipt keeps its status.
    if (got.state !== WHOLE) { leftOut.push({ d, name: d.name, state: got.state }); continue; }
    const folder = SRC(d.src).name;
    const name = entryName(d.name, folder, used, next);
    used.add(folder + '/' + name);
    zip.folder(folder).file(name, got.bytes);
    packed.push(d);
  }
  // A receipt removed while the export ran is no longer the month's: neither counted nor named.
  const stillThere = r => S.docs.includes(r.d);
  if (!packed.length) {
    const named = leftOut.filter(stillThere);
    if (named.length) warnStay(nothingExportedMessage(named), leftOutNames(named));
    else toast('Keine Dateien gefunden – nichts exportiert');
    return;
  }
  let bytes;
  try { bytes = await zip.generateAsync({ type: 'arraybuffer' }); } catch { return; }
  const saved = await saveBinary(exportFileName(ym), bytes);
  // Nothing was handed over: every receipt keeps its status.
  if (!saved.ok) { warn(exportFailedMessage(saved.reason)); return; }
  // Only what is in the archive counts as handed over.
  for (const d of packed) d.status = 'done';
  save(true);
  render();
  const named = leftOut.filter(stillThere);
  if (named.length) warnStay(exportMessage(named), leftOutNames(named));
  else toast(exportMessage());
}
