// The intake's journal: before a batch stores its first file, the records it is about to make are
// noted, so an intake cut short (closing, quitting, a crash, a kill) is accounted for at a later
// start: a noted file that is there gets its record, the others are named. In the desktop window
// the shell keeps the notes beside the receipts' files, on disk before the first byte is stored;
// in a plain browser localStorage keeps them beside the state.
import { KEY, S, save } from './store.js';
import { checkFile, inShell } from './files.js';
import { storeCommand } from './shell-store.js';
import { MISSING, UNREADABLE } from './read-state.js';

export const JOURNAL_KEY = KEY + '-intake';

// The browser's journal: the records of the batches under way, and those an earlier run left noted
// until they are settled. In the window only one an older version left behind is ever read here.
let noted = [];
let previous = readJournal() || [];

function readJournal() {
  try {
    const list = JSON.parse(localStorage.getItem(JOURNAL_KEY));
    return Array.isArray(list) ? list : null;
  } catch {
    return null;
  }
}

// Kept as long as anything is noted; a failing write leaves the intake going, as nothing better is left.
function writeJournal() {
  const all = previous.concat(noted);
  try {
    if (all.length) localStorage.setItem(JOURNAL_KEY, JSON.stringify(all));
    else localStorage.removeItem(JOURNAL_KEY);
  } catch {
    // storage full or unavailable
  }
}

// Notes a batch's records; resolves, once they are noted, with the handle that endBatch takes. In
// the window the note stays after the batch: the records reach the disk later than the files, so
// only a later start, which finds them there, settles it. A note the shell could not write leaves
// the batch going: a refusal to store would lose the very files the note is for.
export async function noteBatch(records) {
  if (inShell()) {
    try {
      await storeCommand('store_note', { records });
    } catch {
      // the disk refused the note; the puts will say what they find
    }
    return null;
  }
  noted = noted.concat(records);
  writeJournal();
  return new Set(records.map(d => d.id));
}

// Once a batch's records are saved, its notes go from the browser's journal.
export function endBatch(ids) {
  if (!ids) return;
  noted = noted.filter(d => !ids.has(d.id));
  writeJournal();
}

// A receipt removed by the user is not one that went missing (the shell's delete drops it from
// its notes by itself).
export function forgetNoted(id) {
  if (!noted.some(d => d.id === id) && !previous.some(d => d.id === id)) return;
  noted = noted.filter(d => d.id !== id);
  previous = previous.filter(d => d.id !== id);
  writeJournal();
}

const isText = x => typeof x === 'string';
const isNote = d => d !== null && typeof d === 'object' && isText(d.id) && /^[0-9a-z]{8,15}$/.test(d.id) &&
  isText(d.name) && Number.isSafeInteger(d.size) && d.size > 0;

// The record as the intake makes it, members in their order.
const noteAsRecord = d => ({
  id: d.id, name: d.name, src: isText(d.src) ? d.src : 'other', month: isText(d.month) ? d.month : '',
  status: 'open', type: isText(d.type) ? d.type : '', size: d.size, added: Number(d.added) || Date.now(),
});

// The shell's notes from before this page loaded: [{ note, records }].
async function shellNotes() {
  try {
    const list = await storeCommand('store_notes', {});
    return Array.isArray(list) ? list.filter(n => n && isText(n.note) && Array.isArray(n.records)) : [];
  } catch {
    return [];
  }
}

// Keeps of each note only the records whose id is in stay (note null: the browser's journal).
async function keepNoted(notes, stay) {
  for (const { note, records } of notes) {
    const ids = [...new Set(records.filter(d => stay.has(d?.id)).map(d => d.id))];
    if (ids.length === records.length) continue;
    if (note === null) {
      previous = previous.filter(d => stay.has(d?.id));
      writeJournal();
    } else {
      await storeCommand('store_note_keep', { note, ids }).catch(() => {});
    }
  }
}

const CHECKS_AT_ONCE = 8;

async function checkAll(list) {
  const states = new Array(list.length);
  let next = 0;
  const checker = async () => {
    while (next < list.length) {
      const i = next++;
      states[i] = (await checkFile(list[i].id, list[i].size)).state;
    }
  };
  await Promise.all(Array.from({ length: CHECKS_AT_ONCE }, checker));
  return states;
}

// Settles what earlier runs left noted: resolves with the records added back and the names of the
// files that were not kept. A noted id whose receipt is already known is settled; one whose file is
// there (whole or not) gets its record back and stays noted until a later start finds that record
// on disk; one with no file is named and settled; one whose file cannot be read stays noted for a
// later start, unnamed. Each id counts once, however often it was noted. Nothing stored is ever
// removed here, whatever the notes hold.
export async function recoverIntake() {
  const notes = inShell() ? await shellNotes() : [];
  if (previous.length) notes.push({ note: null, records: previous });
  if (!notes.length) return { added: [], lost: [] };  // the usual start: nothing was cut short
  const known = new Set(S.docs.map(d => d.id));
  const open = new Map();
  for (const { records } of notes) {
    for (const d of records) if (isNote(d) && !known.has(d.id) && !open.has(d.id)) open.set(d.id, d);
  }
  const list = [...open.values()];
  const states = await checkAll(list);
  const added = [], lost = [], stay = new Set();
  list.forEach((d, i) => {
    if (states[i] === MISSING) lost.push(d.name);
    else if (states[i] === UNREADABLE) stay.add(d.id);
    else {
      added.push(noteAsRecord(d));
      stay.add(d.id);
    }
  });
  S.docs.push(...added);
  if (added.length) save(true);
  await keepNoted(notes, stay);
  return { added, lost };
}
