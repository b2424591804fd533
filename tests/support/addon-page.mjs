// Loads the desktop add-on into test pages the way the window does: before the page's own scripts,
// with a recording stand-in for the host's invoke function.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ZP_TEST = 'https://zp.example.test';
// The build fills in its own system's name; the tests use this one unless they pass another.
export const PLATFORM_TEST = 'Linux';
const ADDON = resolve(fileURLToPath(import.meta.url), '../../../addon/desktop_addon.js');

export function addonSource(platform = PLATFORM_TEST) {
  return readFileSync(ADDON, 'utf8').replace('@ZP_ORIGIN@', ZP_TEST).replace('@PLATFORM@', platform);
}

// The host stand-in: records every call in window.__calls and answers zp_fetch with
// window.__reply (a ZpFetchResponse), or rejects with window.__refusal when that is set.
const FAKE_HOST = `
  window.__calls = [];
  window.quilvo = Object.freeze({
    invoke(cmd, args) {
      window.__calls.push({ cmd, args });
      if (window.__refusal) return Promise.reject(window.__refusal);
      return Promise.resolve(cmd === 'zp_fetch' ? window.__reply : null);
    },
  });`;

export async function addAddon(page, { host = true, platform } = {}) {
  if (host) await page.addInitScript({ content: FAKE_HOST });
  await page.addInitScript({ content: addonSource(platform) });
}
