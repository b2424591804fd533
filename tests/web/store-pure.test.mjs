// The collector's pure functions, imported straight from the sources: recognition, month keys,
// size labels, ids, entry names, required-source lists, escaping, the viewer's choice of view, and
// loading and saving the state record against a stand-in localStorage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as store from '../../web/src/store.js';
import { guessSource, guessMonth, ymAdd, ymLabel, storableMonth, kb, uidA, SRC, SOURCES, DEF, KEY } from '../../web/src/store.js';
import { entryName, exportFileName, exportMessage, nothingExportedMessage, leftOutNames } from '../../web/src/export.js';
import { nextReq } from '../../web/src/connections.js';
import { esc } from '../../web/src/dom.js';
import { listDocs } from '../../web/src/receipts.js';
import { viewerKind, decodeText, unreadableText } from '../../web/src/viewer.js';
import { intakeMessage, leftOverMessage } from '../../web/src/intake.js';
import { missingCount } from '../../web/src/frame.js';

test('guessSource: specific sources before the broad E-Mail keys, letter case ignored', () => {
  const cases = [
    ['amazon_2026-10-12.pdf', 'amazon'], ['Rechnung_SumUp_2026-03.pdf', 'sumup'], ['invoice-amzn.pdf', 'amazon'],
    ['DUO_Auswertung.pdf', 'datev'], ['score-card.pdf', 'mail'], ['foto.jpg', 'other'],
    ['Revolut-Rechnung.pdf', 'revolut'], ['OSTREL export.zip', 'ostrel'], ['datev-mail.pdf', 'datev'],
    ['Gmail.pdf', 'mail'], ['', 'other'],
  ];
  for (const [name, want] of cases) assert.equal(guessSource(name), want, name);
});

test('guessMonth: first year-month pair, then day-month-year, else the fallback', () => {
  const cases = [
    ['amazon_2026-10-12.pdf', '2026-10'], ['beleg_2026_3.pdf', '2026-03'], ['15.03.2026.pdf', '2026-03'],
    ['rechnung-2026-101.pdf', '2026-10'], ['1999-05.pdf', 'FB'], ['2026-13_2026-04.pdf', 'FB'],
    ['scan.pdf', 'FB'], ['12026-05.pdf', '2026-05'], ['1.2.2027 quittung.jpg', '2027-02'],
    ['2026.00.pdf', 'FB'], ['31_13_2026.pdf', 'FB'], ['2099-12', '2099-12'], ['2100-01.pdf', 'FB'],
  ];
  for (const [name, want] of cases) assert.equal(guessMonth(name, 'FB'), want, name);
});

test('ymAdd crosses year ends both ways; ymLabel names the month in German', () => {
  const adds = [['2026-01', -1, '2025-12'], ['2026-12', 1, '2027-01'], ['2026-05', 25, '2028-06'],
    ['2026-05', 0, '2026-05'], ['2026-03', -27, '2023-12']];
  for (const [k, n, want] of adds) assert.equal(ymAdd(k, n), want, `${k} ${n}`);
  assert.equal(ymLabel('2026-03'), 'März 2026');
  assert.equal(ymLabel('2027-12'), 'Dezember 2027');
  assert.equal(ymLabel('2025-01'), 'Januar 2025');
});

test('storableMonth: month keys of the years 2000 to 2099 only', () => {
  const cases = [['2026-12', true], ['2000-01', true], ['2099-12', true], ['', false], ['0027-12', false],
    ['0002-12', false], ['1999-12', false], ['2100-01', false], ['2026-00', false], ['2026-13', false],
    ['2026-1', false], ['2026-12 ', false], ['20261-12', false], [undefined, false]];
  for (const [value, want] of cases) assert.equal(storableMonth(value), want, JSON.stringify(value));
});

test('ymNow is the local month', () => {
  const d = new Date();
  assert.equal(store.ymNow(), `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`);
});

test('kb: whole KB up to 1 MiB, one decimal with a comma above', () => {
  const cases = [[0, '1 KB'], [500, '1 KB'], [1536, '2 KB'], [1048576, '1024 KB'], [1048577, '1,0 MB'],
    [1572864, '1,5 MB'], [10 * 1048576, '10,0 MB']];
  for (const [n, want] of cases) assert.equal(kb(n), want, String(n));
});

test('uidA: time in base 36 followed by up to six random base-36 digits, all different', () => {
  const before = Date.now();
  const ids = Array.from({ length: 500 }, uidA);
  assert.equal(new Set(ids).size, ids.length);
  for (const id of ids) {
    assert.match(id, /^[0-9a-z]+$/);
    const time = parseInt(id.slice(0, before.toString(36).length), 36);
    assert.ok(time >= before && time <= Date.now() + 1, id);
    assert.ok(id.length <= before.toString(36).length + 6);
  }
});

test('SRC falls back to Sonstiges; the table keeps its order', () => {
  assert.deepEqual(SOURCES.map(s => s.name), ['DATEV', 'Ostrel', 'E-Mail', 'Amazon', 'SumUp', 'Revolut', 'Sonstiges']);
  assert.equal(SRC('mail').name, 'E-Mail');
  for (const id of ['nope', '', undefined, 'Amazon']) assert.equal(SRC(id).id, 'other', String(id));
});

test('DEF gives a fresh record every time', () => {
  const a = DEF(), b = DEF();
  a.docs.push(1);
  a.settings.req.push('ostrel');
  assert.deepEqual(b, { v: 1, docs: [], settings: { view: 'belege', welcomed: false, req: ['datev', 'mail', 'amazon', 'sumup', 'revolut'] } });
});

test('entryName counts per folder before the last extension', () => {
  const run = (names, folder = 'E-Mail') => {
    const used = new Set();
    return names.map(n => { const e = entryName(n, folder, used); used.add(folder + '/' + e); return e; });
  };
  assert.deepEqual(run(['rechnung.pdf', 'rechnung.pdf', 'rechnung.pdf']), ['rechnung.pdf', 'rechnung (2).pdf', 'rechnung (3).pdf']);
  assert.deepEqual(run(['a.b.pdf', 'a.b.pdf']), ['a.b.pdf', 'a.b (2).pdf']);
  assert.deepEqual(run(['scan', 'scan']), ['scan', 'scan (2)']);
  assert.deepEqual(run(['scan.', 'scan.']), ['scan.', 'scan (2).']);
  assert.deepEqual(run(['.pdf', '.pdf']), ['.pdf', ' (2).pdf']);
  assert.deepEqual(run(['x.pdf', 'x.pdf', 'x (2).pdf']), ['x.pdf', 'x (2).pdf', 'x (2) (2).pdf']);
  assert.deepEqual(run(['R.pdf', 'r.pdf']), ['R.pdf', 'r.pdf']);
  const used = new Set(['DATEV/r.pdf']);
  assert.equal(entryName('r.pdf', 'Amazon', used), 'r.pdf');
});

test('export file name and messages: every receipt left out is told by what its read found', () => {
  assert.equal(exportFileName('2026-10'), 'Quilvo Accounting 2026-10.zip');
  const out = (state, ...names) => names.map(name => ({ name, state }));
  const cases = [
    [[], 'Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt'],
    [out('missing', 'a.pdf'), 'Export gespeichert – a.pdf hat keine Datei und fehlt im Export'],
    [out('missing', 'a', 'b', 'c', 'd'), 'Export gespeichert – 4 Belege ohne Datei fehlen im Export: a, b, c und 1 weitere'],
    [out('damaged', 'k.pdf'), 'Export gespeichert – k.pdf ist beschädigt und fehlt im Export'],
    [out('unreadable', 'u.pdf'), 'Export gespeichert – u.pdf konnte nicht gelesen werden und fehlt im Export'],
    [out('unreadable', 'u', 'v'), 'Export gespeichert – 2 Belege konnten nicht gelesen werden und fehlen im Export: u, v'],
    [[...out('unreadable', 'u'), ...out('missing', 'm'), ...out('damaged', 'd1', 'd2')],
      'Export gespeichert – 2 beschädigte Belege fehlen im Export: d1, d2 · m hat keine Datei und fehlt im Export · ' +
      'u konnte nicht gelesen werden und fehlt im Export'],
  ];
  for (const [leftOut, want] of cases) assert.equal(exportMessage(leftOut), want);
  const mixed = [...out('unreadable', 'u'), ...out('missing', 'm'), ...out('damaged', 'd')];
  assert.deepEqual(leftOutNames(mixed), ['d', 'm', 'u'], 'the names in the order the message tells them');
  assert.equal(nothingExportedMessage(out('missing', 'a', 'b')), 'Keine Dateien gefunden – nichts exportiert');
  assert.equal(nothingExportedMessage(mixed), 'Nichts exportiert – d ist beschädigt und fehlt im Export · ' +
    'm hat keine Datei und fehlt im Export · u konnte nicht gelesen werden und fehlt im Export');
});

test('an unreadable file is told with its reason in German; the files an intake did not keep are named', () => {
  const cases = [['not permitted', 'keine Berechtigung'], ['disk error', 'Lesefehler des Datenträgers'],
    ['not a regular file', 'keine gewöhnliche Datei'], ['Stale file handle', 'unbekannter Fehler'], ['', 'unbekannter Fehler']];
  for (const [reason, words] of cases) assert.equal(unreadableText(reason), `Die Datei konnte nicht gelesen werden – ${words}.`);
  assert.equal(leftOverMessage(['a.pdf']), 'a.pdf wurde nicht abgelegt');
  assert.equal(leftOverMessage(['a', 'b', 'c', 'd']), '4 Dateien wurden nicht abgelegt: a, b, c und 1 weitere');
});

test('intake messages: stored count, and the files not kept by name with why', () => {
  const full = (...names) => names.map(name => ({ name, why: 'Speicher voll' }));
  const cases = [[1, [], '1 Beleg abgelegt'], [4, undefined, '4 Belege abgelegt'],
    [0, [], 'Datei konnte nicht gelesen werden'],
    [0, full('a.pdf'), 'a.pdf konnte nicht gespeichert werden – Speicher voll'],
    [4, full('a.pdf', 'b.pdf'), '4 Belege abgelegt · 2 Dateien konnten nicht gespeichert werden – Speicher voll: a.pdf, b.pdf'],
    [0, full('a', 'b', 'c', 'd', 'e'), '5 Dateien konnten nicht gespeichert werden – Speicher voll: a, b, c und 2 weitere'],
    [1, [...full('a'), { name: 'b', why: 'Fehler beim Speichern' }],
      '1 Beleg abgelegt · a konnte nicht gespeichert werden – Speicher voll · b konnte nicht gespeichert werden – Fehler beim Speichern']];
  for (const [n, failed, want] of cases) assert.equal(intakeMessage(n, failed), want);
});

test('nextReq: checking restores table order and drops strangers, unchecking removes every copy', () => {
  const def = ['datev', 'mail', 'amazon', 'sumup', 'revolut'];
  assert.deepEqual(nextReq(def, 'ostrel', true), ['datev', 'ostrel', 'mail', 'amazon', 'sumup', 'revolut']);
  assert.deepEqual(nextReq(['mail', 'x', 'mail', 'datev'], 'mail', false), ['x', 'datev']);
  assert.deepEqual(nextReq(['mail', 'x', 'mail', 'datev'], 'other', true), ['datev', 'mail', 'other']);
  assert.deepEqual(nextReq(['datev'], 'datev', false), []);
});

test('missingCount counts required ids without a receipt', () => {
  const docs = [{ src: 'mail' }, { src: 'datev' }];
  assert.equal(missingCount(['datev', 'mail'], docs), 0);
  assert.equal(missingCount(['datev', 'mail', 'amazon'], docs), 1);
  assert.equal(missingCount([], []), 0);
});

test('esc replaces the five HTML characters; null and absent give the empty text', () => {
  assert.equal(esc(`<a href="x">Tom & Jerry's</a>`), '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
  assert.equal(esc(null), '');
  assert.equal(esc(undefined), '');
  assert.equal(esc(0), '0');
});

test('viewerKind: every image type as an image, PDFs as they are, HTML, XML and the rest as pages of their own', () => {
  const cases = [['image/png', 'image'], ['IMAGE/JPEG', 'image'], ['application/pdf', 'pdf'],
    ['image/svg+xml', 'image'], ['text/html', 'html'], ['application/xhtml+xml', 'html'], ['application/xml', 'xml'],
    ['text/xml', 'xml'], ['application/vnd.ostrel+xml', 'xml'], ['text/plain', 'text'], ['', 'text'],
    ['application/octet-stream', 'text']];
  for (const [type, want] of cases) assert.equal(viewerKind(type), want, type);
  const named = [['', 'x-rechnung.XML', 'xml'], ['', 'mail.htm', 'html'], ['', 'notiz', 'text'],
    ['text/plain', 'falsch.xml', 'text'], ['', 'scan.pdf', 'pdf']];
  for (const [type, name, want] of named) assert.equal(viewerKind(type, name), want, name);
});

test('decodeText: marks and declared charsets first, else UTF-8, and older Western text without losing a letter', () => {
  const bytes = (...b) => new Uint8Array(b.flat());
  const utf8 = s => Array.from(new TextEncoder().encode(s));
  const cases = [
    ['UTF-8', bytes(utf8('für')), '', 'für'],
    ['UTF-8 with mark', bytes([0xEF, 0xBB, 0xBF], utf8('für')), 'iso-8859-1', 'für'],
    ['UTF-16 LE with mark', bytes([0xFF, 0xFE, 0x66, 0, 0xFC, 0, 0x72, 0]), '', 'für'],
    ['UTF-16 BE with mark', bytes([0xFE, 0xFF, 0, 0x66, 0, 0xFC, 0, 0x72]), '', 'für'],
    ['Latin-1 without declaration', bytes([0x66, 0xFC, 0x72]), '', 'für'],
    ['declared Latin-1', bytes([0x66, 0xFC, 0x72]), 'ISO-8859-1', 'für'],
    ['declared UTF-8 that is Latin-1', bytes([0x66, 0xFC, 0x72]), 'utf-8', 'für'],
    ['unknown charset', bytes(utf8('für')), 'x-nirgends', 'für'],
    ['empty', bytes([]), '', ''],
  ];
  for (const [name, b, declared, want] of cases) assert.equal(decodeText(b.buffer, declared), want, name);
});

test('listDocs: source filter, case-blind name search, newest first and stable', () => {
  const md = [
    { name: 'a.PDF', src: 'mail', added: 1 }, { name: 'b.pdf', src: 'datev', added: 3 },
    { name: 'c.jpg', src: 'mail', added: 3 }, { name: 'd.pdf', src: 'mail', added: 2 },
  ];
  assert.deepEqual(listDocs(md, 'all', '').map(d => d.name), ['b.pdf', 'c.jpg', 'd.pdf', 'a.PDF']);
  assert.deepEqual(listDocs(md, 'mail', 'pdf').map(d => d.name), ['d.pdf', 'a.PDF']);
  assert.deepEqual(listDocs(md, 'all', ' pdf').map(d => d.name), []);
  assert.deepEqual(listDocs(md, 'amazon', '').map(d => d.name), []);
});

// A stand-in localStorage for load and save.
function fakeStorage(initial) {
  const data = new Map(initial === undefined ? [] : [[KEY, initial]]);
  return {
    data,
    getItem: k => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => { data.set(k, String(v)); },
  };
}

test('load lays the stored record over the defaults and keeps unknown members in order', async () => {
  const cases = [
    { name: 'nothing stored', stored: undefined, want: DEF() },
    { name: 'not JSON', stored: '{oops', want: DEF() },
    { name: 'JSON null', stored: 'null', want: DEF() },
    { name: 'a number', stored: '42', want: DEF() },
    { name: 'docs not an array, req a text', stored: '{"docs":{"a":1},"settings":{"req":"datev"}}', want: DEF() },
    {
      name: 'extended record',
      stored: '{"extra":{"k":1},"settings":{"zoom":2,"req":["ostrel"],"view":"quellen"},"v":7,"docs":[{"id":"a"}]}',
      want: { v: 7, docs: [{ id: 'a' }], settings: { view: 'quellen', welcomed: false, req: ['ostrel'], zoom: 2 }, extra: { k: 1 } },
      saved: '{"v":7,"docs":[{"id":"a"}],"settings":{"view":"quellen","welcomed":false,"req":["ostrel"],"zoom":2},"extra":{"k":1}}',
    },
  ];
  for (const c of cases) {
    globalThis.localStorage = fakeStorage(c.stored);
    await store.load();
    assert.deepEqual(store.S, c.want, c.name);
    if (c.saved) {
      store.save(true);
      assert.equal(globalThis.localStorage.data.get(KEY), c.saved, c.name);
    }
  }
  globalThis.localStorage = { getItem() { throw new Error('denied'); } };
  await store.load();
  assert.deepEqual(store.S, DEF());
  delete globalThis.localStorage;
});

test('entryName with its memory numbers many copies of one name in order, past names already taken', () => {
  const used = new Set(['E-Mail/x (3).pdf']), next = new Map();
  const names = Array.from({ length: 6 }, () => {
    const e = entryName('x.pdf', 'E-Mail', used, next);
    used.add('E-Mail/' + e);
    return e;
  });
  assert.deepEqual(names, ['x.pdf', 'x (2).pdf', 'x (4).pdf', 'x (5).pdf', 'x (6).pdf', 'x (7).pdf']);
  assert.equal(entryName('x.pdf', 'DATEV', used, next), 'x.pdf', 'another folder counts on its own');
});
