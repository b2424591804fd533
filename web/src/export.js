// Month export: the viewed month's stored files as one ZIP archive, one folder per source.
import { toast, warn } from './dom.js';
import { ui, save, monthDocs, SRC, ymLabel, someNames } from './store.js';
import { getFile } from './files.js';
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

// damaged: the names of the receipts whose stored file is not their size, left out of the archive.
export function damagedMessage(damaged) {
  if (damaged.length === 1) return `${damaged[0]} ist beschädigt und fehlt im Export`;
  return `${damaged.length} beschädigte Belege fehlen im Export: ${someNames(damaged)}`;
}

export function exportMessage(left, damaged = []) {
  if (!left && !damaged.length) return 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt';
  const parts = [];
  if (left) parts.push(`${left} ${left === 1 ? 'Beleg ohne Datei bleibt offen' : 'Belege ohne Datei bleiben offen'}`);
  if (damaged.length) parts.push(damagedMessage(damaged));
  return `Export gespeichert – ${parts.join(' · ')}`;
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

// As many as the window's store reads in one request when they are small; at most 16 MiB ahead.
const READ_AHEAD = 64;
const READ_AHEAD_BYTES = 16 << 20;

async function exportOnce() {
  const list = monthDocs(), ym = ui.ym;
  if (!list.length) { toast(`In ${ymLabel(ym)} sind noch keine echten Belege.`); return; }
  if (typeof JSZip === 'undefined') { toast('ZIP-Export gerade nicht verfügbar'); return; }
  const zip = new JSZip(), used = new Set(), next = new Map(), packed = [], missing = [], damaged = [];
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
    const { bytes: buf, have } = await reads.get(i);
    reads.delete(i);
    // A file cut short or grown on disk is not the receipt: it is left out and named.
    if (have !== undefined) { damaged.push(d); continue; }
    if (!buf) { missing.push(d); continue; }
    const folder = SRC(d.src).name;
    const name = entryName(d.name, folder, used, next);
    used.add(folder + '/' + name);
    zip.folder(folder).file(name, buf);
    packed.push(d);
  }
  // Only what is in the archive counts as handed over; a receipt without its file stays open.
  if (!packed.length) {
    if (damaged.length) warn(`Nichts exportiert – ${damagedMessage(damaged.map(d => d.name))}`);
    else toast('Keine Dateien gefunden – nichts exportiert');
    return;
  }
  let bytes;
  try { bytes = await zip.generateAsync({ type: 'arraybuffer' }); } catch { return; }
  const saved = await saveBinary(exportFileName(ym), bytes);
  // Nothing was handed over: every receipt keeps its status.
  if (!saved.ok) { warn(exportFailedMessage(saved.reason)); return; }
  // A receipt without its file that was handed over before is not one that stays open.
  const left = missing.filter(d => d.status === 'open').length;
  for (const d of packed) d.status = 'done';
  save(true);
  render();
  (damaged.length ? warn : toast)(exportMessage(left, damaged.map(d => d.name)));
}
