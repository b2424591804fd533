// Receipt store: the state record and its persistence, the view state, month keys, the source
// table and the recognition of a receipt's source and month from its file name.
import { warn } from './dom.js';

export const KEY = 'quilvo-accounting';

export const DEF = () => ({
  v: 1,
  docs: [],
  settings: { view: 'belege', welcomed: false, req: ['datev', 'mail', 'amazon', 'sumup', 'revolut'] },
});

export let S = DEF();

// What the user looks at; not persisted, so every start shows the current month unfiltered.
export const ui = { ym: ymNow(), src: 'all', q: '' };

const isRecord = x => x !== null && typeof x === 'object' && !Array.isArray(x);

// Lays the stored record over the defaults; unknown members are carried along (Object.assign keeps
// the default members first and appends the others in their stored order).
export async function load() {
  S = DEF();
  let text = null;
  try { text = localStorage.getItem(KEY); } catch { /* storage unavailable: first-start defaults */ }
  if (!text) return;
  let d;
  try { d = JSON.parse(text); } catch { return; }
  if (!isRecord(d)) return;
  const next = Object.assign(DEF(), d);
  // An entry that is no record (null, a number, a text) would stop every render; it is left out.
  next.docs = Array.isArray(d.docs) ? d.docs.filter(isRecord) : [];
  next.settings = Object.assign(DEF().settings, isRecord(d.settings) ? d.settings : {});
  if (!Array.isArray(next.settings.req)) next.settings.req = DEF().settings.req;
  S = next;
}

let saveTimer = 0;
let saveFailed = false;

// save() writes 200 ms after the last call, save(true) at once.
export function save(now) {
  clearTimeout(saveTimer);
  saveTimer = 0;
  if (now === true) write(true);
  else saveTimer = setTimeout(write, 200, false);
}

// A write at most 200 ms away that later calls do not put off: a long run of changes (a batch of
// receipts being taken in) is stored as it goes, not only once it has ended.
export function saveSoon() {
  if (!saveTimer) saveTimer = setTimeout(write, 200, false);
}

// The edits that save after the delay are told once per failing stretch (later saves keep trying
// and a success re-arms the message). A save at once follows an action that reports its own result
// right away (adding, deleting, exporting), so each of those is told that its changes were not kept.
function write(now) {
  saveTimer = 0;
  try {
    localStorage.setItem(KEY, JSON.stringify(S));
    saveFailed = false;
  } catch {
    if (now || !saveFailed) warn('Speichern fehlgeschlagen – Speicher voll?');
    saveFailed = true;
  }
}

export function pad(n) {
  return (n < 10 ? '0' : '') + n;
}

export const MON = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August', 'September',
  'Oktober', 'November', 'Dezember'];

export function ymNow() {
  const d = new Date();
  return d.getFullYear() + '-' + pad(d.getMonth() + 1);
}

export function ymLabel(k) {
  return MON[Number(k.slice(5)) - 1] + ' ' + k.slice(0, 4);
}

// A month a receipt can be moved to by hand: a month key of the years 2000 to 2099. A month field
// yields "0027-12" for a half-typed year and the empty text when cleared; neither can be meant.
export const storableMonth = v => /^20\d\d-(0[1-9]|1[0-2])$/.test(v);

export function ymAdd(k, n) {
  const d = new Date(Number(k.slice(0, 4)), Number(k.slice(5)) - 1 + n, 1);
  return d.getFullYear() + '-' + pad(d.getMonth() + 1);
}

export const SOURCES = [
  { id: 'datev', name: 'DATEV', color: '#38BDF8', keys: ['datev', 'duo'], hint: 'Auswertungen aus DATEV Unternehmen online' },
  { id: 'ostrel', name: 'Ostrel', color: '#F472B6', keys: ['ostrel'], hint: 'Belege aus Ostrel' },
  { id: 'mail', name: 'E-Mail', color: '#B48AF7', keys: ['mail', 'rechnung', 'invoice', 're-'], hint: 'Rechnungen aus dem Postfach' },
  { id: 'amazon', name: 'Amazon', color: '#FB923C', keys: ['amazon', 'amzn'], hint: 'Amazon-Rechnungen' },
  { id: 'sumup', name: 'SumUp', color: '#4ADE80', keys: ['sumup'], hint: 'Kassen- und Zahlungsbelege aus SumUp' },
  { id: 'revolut', name: 'Revolut', color: '#E2E8F0', keys: ['revolut'], hint: 'Kontoauszüge aus Revolut Business' },
  { id: 'other', name: 'Sonstiges', color: '#8F8F8D', keys: [], hint: 'Alles ohne erkannte Quelle' },
];

export function SRC(id) {
  return SOURCES.find(s => s.id === id) || SOURCES[SOURCES.length - 1];
}

// Recognition order differs from the table: the specific sources win over the broad E-Mail keys.
const GUESS_ORDER = ['sumup', 'revolut', 'amazon', 'datev', 'ostrel', 'mail'];

export function guessSource(name) {
  const n = String(name).toLowerCase();
  return GUESS_ORDER.find(id => SRC(id).keys.some(k => n.includes(k))) || 'other';
}

const YEAR_MONTH = /(20\d{2})[-_.](\d{1,2})/;
const DAY_MONTH_YEAR = /(\d{1,2})[-_.](\d{1,2})[-_.](20\d{2})/;

// Only the first match of each pattern counts; an impossible month falls through.
export function guessMonth(name, fallback) {
  const a = YEAR_MONTH.exec(name);
  if (a && a[2] >= 1 && a[2] <= 12) return a[1] + '-' + pad(Number(a[2]));
  const b = DAY_MONTH_YEAR.exec(name);
  if (b && b[2] >= 1 && b[2] <= 12) return b[3] + '-' + pad(Number(b[2]));
  return fallback;
}

export function uidA() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

export function kb(n) {
  if (n > 1048576) return (n / 1048576).toFixed(1).replace('.', ',') + ' MB';
  return Math.max(1, Math.round(n / 1024)) + ' KB';
}

// A long list of names: the first three, then how many more.
export function someNames(names) {
  return names.slice(0, 3).join(', ') + (names.length > 3 ? ` und ${names.length - 3} weitere` : '');
}

export function monthDocs() {
  return S.docs.filter(d => d.month === ui.ym);
}

export function examples() {
  return S.docs.length === 0;
}

// The four stand-ins of the viewed month while nothing is stored; built anew on every call.
export function exampleDocs() {
  const k = ui.ym, t = Date.now();
  return [
    ['Rechnung_Musterkunde_' + k + '-03.pdf', 'mail', 'done'],
    ['amazon_bestellung_' + k + '-12.pdf', 'amazon', 'open'],
    ['sumup_e-rechnung_' + k + '-15.pdf', 'sumup', 'done'],
    ['datev_auswertung_' + k + '.pdf', 'datev', 'open'],
  ].map(([name, src, status], i) => ({ id: 'ex' + i, name, src, month: k, status, ex: true, added: t - i }));
}

// The receipts that the month's page and status speak of.
export function shownDocs() {
  return examples() ? exampleDocs() : monthDocs();
}
