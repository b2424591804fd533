// The real window's half of shell-search.sh: writes the seeded state and the page script, starts the
// shell's end-to-end build with them and summarizes what the page measured.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { SIZES, TYPED, CLICKED, SCROLLED, benchState, measureInPage, summarize } from '../../support/receipts-bench.mjs';

const ROUNDS = Number(process.env.QUILVO_BENCH_ROUNDS || 3);
const shell = process.argv[2];
const dir = mkdtempSync(join(tmpdir(), 'quilvo-bench-'));
try {
  const args = { sizes: SIZES, typed: TYPED, clicked: CLICKED, scrolled: SCROLLED, rounds: ROUNDS, word: 'rechnung' };
  writeFileSync(join(dir, 'state.json'), JSON.stringify(benchState()));
  // The collector opens its file store after loading; its first render follows. The samples come
  // back as JSON text, which the web view hands over whatever their size.
  writeFileSync(join(dir, 'script.js'), `
    while (!document.querySelector('#main > .page')) await new Promise(r => setTimeout(r, 50));
    try {
      return JSON.stringify(await (${measureInPage})(${JSON.stringify(args)}));
    } catch (e) {
      return JSON.stringify({ error: String(e), stack: String(e && e.stack) });
    }`);
  for (const d of ['data', 'cache', 'config']) rmSync(join(dir, d), { recursive: true, force: true });
  const run = spawnSync(shell, [], {
    encoding: 'utf8', maxBuffer: 1 << 26,
    env: {
      ...process.env, XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache'), XDG_CONFIG_HOME: join(dir, 'config'),
      QUILVO_E2E_SCRIPT: join(dir, 'script.js'), QUILVO_E2E_STATE: join(dir, 'state.json'), QUILVO_E2E_TIMEOUT: '1800',
    },
  });
  const line = run.stdout.split('\n').find(l => l.startsWith('E2E-RESULT '));
  if (!line) throw new Error(`no result from the shell:\n${run.stdout}\n${run.stderr}`);
  const samples = JSON.parse(JSON.parse(line.slice('E2E-RESULT '.length)));
  if (samples.error) throw new Error(`the page failed: ${samples.error}\n${samples.stack}`);
  summarize('webkitgtk', samples);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
