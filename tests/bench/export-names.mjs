// Benchmark: the names of a month's receipts in the ZIP when every receipt has the same file name
// (the worst case for "(2)", "(3)" …), at 2,000 and 20,000 receipts; naming stays linear when the
// time per name does not grow with the count. Paired rounds, medians.
import { entryName } from '../../web/src/export.js';
import { median } from '../support/bench.mjs';

const name = n => {
  const used = new Set(), next = new Map();
  const t0 = performance.now();
  for (let i = 0; i < n; i++) used.add('E-Mail/' + entryName('rechnung.pdf', 'E-Mail', used, next));
  return (performance.now() - t0) / n;
};

const small = [], large = [];
for (let round = 0; round < 7; round++) {
  small.push(name(2000));
  large.push(name(20000));
}
const [a, b] = [median(small), median(large)];
console.log(`export names, one file name repeated: ${(a * 1000).toFixed(2)} µs per name at 2,000, ` +
  `${(b * 1000).toFixed(2)} µs at 20,000: ratio ${(b / a).toFixed(2)}x (linear: <= about 1x; quadratic would be 10x)`);
