// The sizes the page and the window's receipt store must agree on: the page's (web/src/limits.js)
// checked against the shell's own header, read as its source says them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import * as page from '../../web/src/limits.js';

const HEADER = new URL('../../store/store_limits.hpp', import.meta.url);

// A constant of the header: a decimal literal or `std::uint64_t{N} << M` (with digit separators).
function shellLimit(source, name) {
  const m = new RegExp(`\\b${name}\\s*(?:=|\\{)\\s*(?:std::uint64_t\\{([\\d']+)\\}\\s*<<\\s*([\\d']+)|([\\d']+)(?:u|U|ull|ULL|ul|UL)?)`).exec(source);
  if (!m) throw new Error(`${name} not found in store/store_limits.hpp`);
  const n = s => Number(s.replace(/'/g, ''));
  return m[3] !== undefined ? n(m[3]) : n(m[1]) * 2 ** n(m[2]);
}

test('reading the shell\'s limits: both forms of a constant', () => {
  const src = "inline constexpr std::uint64_t MAX_STORE_PART = std::uint64_t{16} << 20;\nconstexpr std::size_t RECEIPT_READS_IN_ONE = 64;\n" +
    "constexpr auto RECEIPT_READ_BUDGET = 8'388'608;";
  assert.equal(shellLimit(src, 'MAX_STORE_PART'), 16 << 20);
  assert.equal(shellLimit(src, 'RECEIPT_READS_IN_ONE'), 64);
  assert.equal(shellLimit(src, 'RECEIPT_READ_BUDGET'), 8 << 20);
  assert.throws(() => shellLimit(src, 'NOT_THERE'));
});

test('the page\'s limits fit the shell\'s', async (t) => {
  const source = await readFile(HEADER, 'utf8').catch(() => null);
  if (source === null) {
    t.skip('store/store_limits.hpp is not in this tree: the shell\'s limits cannot be checked');
    return;
  }
  const part = shellLimit(source, 'MAX_STORE_PART');
  const budget = shellLimit(source, 'RECEIPT_READ_BUDGET');
  const readsInOne = shellLimit(source, 'RECEIPT_READS_IN_ONE');
  assert.ok(page.PART <= part, `a put's part ${page.PART} within the shell's ${part}`);
  assert.ok(page.READ_PART <= budget, `a read part ${page.READ_PART} within the read budget ${budget}`);
  assert.ok(page.READS_IN_ONE * page.SMALL_READ <= budget, 'the small reads of one request within the read budget');
  assert.ok(page.SMALL_BATCH <= budget, 'a batch of small reads within the read budget');
  assert.equal(page.READS_IN_ONE, readsInOne, 'as many reads in one request as the shell takes');
  assert.equal(page.READ_AHEAD, page.READS_IN_ONE, 'the export reads ahead what one request takes');
});
