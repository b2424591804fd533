// The intake's journal: before a batch stores its first file, the records it is about to make are
// noted beside the state, so an intake cut short (closing, quitting, a crash, a kill) is accounted
// for at the next start: a noted file whose bytes were kept gets its record, the others are named.
import { KEY, S, save } from './store.js';
import { isKept } from './files.js';

export const JOURNAL_KEY = KEY + '-intake';

// The records of the batches under way, and those a previous run left noted until they are settled.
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

// Notes a batch's records; returns the handle that endBatch takes.
export function noteBatch(records) {
  noted = noted.concat(records);
  writeJournal();
  return new Set(records.map(d => d.id));
}

// Once a batch's records are saved, its notes go.
export function endBatch(ids) {
  noted = noted.filter(d => !ids.has(d.id));
  writeJournal();
}

// A receipt removed by the user is not one that went missing.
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

const CHECKS_AT_ONCE = 8;

// Settles what a previous run left noted: resolves with the records added back and the names of
// the files that were not kept. Nothing stored is ever removed here, whatever the journal holds.
export async function recoverIntake() {
  if (!previous.length) return { added: [], lost: [] };  // the usual start: nothing was cut short
  const known = new Set(S.docs.map(d => d.id));
  const open = previous.filter(d => isNote(d) && !known.has(d.id));
  const kept = new Array(open.length);
  let next = 0;
  const checker = async () => {
    while (next < open.length) {
      const i = next++;
      kept[i] = await isKept(open[i].id, open[i].size);
    }
  };
  await Promise.all(Array.from({ length: CHECKS_AT_ONCE }, checker));
  const added = open.filter((d, i) => kept[i]).map(noteAsRecord);
  S.docs.push(...added);
  if (added.length) save(true);
  previous = [];
  writeJournal();
  return { added, lost: open.filter((d, i) => !kept[i]).map(d => d.name) };
}
