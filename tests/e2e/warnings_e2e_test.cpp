// The message pill's warnings in the real window: two that come at one start are each shown, in
// turn; a warning that stays lists every name and waits until it is closed, by its button or Escape.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Json = nlohmann::json;

const std::string SAVE_FAILED = "Speichern fehlgeschlagen – Speicher voll?";
const std::string DROP_LOST = "Die abgelegten Dateien konnten nicht übernommen werden – bitte erneut ablegen.";

// Before the page's own script: the first write of the collector's state fails, as on a full disk.
const char* const FIRST_SAVE_FAILS = R"js(
  const setItem = Storage.prototype.setItem;
  let failed = false;
  Storage.prototype.setItem = function (key, value) {
    if (key === 'quilvo-accounting' && !failed) { failed = true; throw new DOMException('full', 'QuotaExceededError'); }
    return setItem.call(this, key, value);
  };
)js";

// A drop the shell could not hand over comes in the same start as the failed save. Once both have
// been shown, the pill's own module (loaded once more, as the page's is out of reach) shows a
// warning that stays, with a warning queued behind it.
std::string warnings_page(const std::string& pill_module) {
  return R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms = 30000) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (test()) return true;
    throw new Error('timed out waiting for ' + test);
  };
  const toast = document.querySelector('#toast');
  const shownText = () => toast.classList.contains('on') ? toast.querySelector('span').textContent : '';
  const seen = [];
  const note = () => { const t = shownText(); if (t !== (seen.at(-1) ?? '')) seen.push(t); };
  new MutationObserver(note).observe(toast, { subtree: true, childList: true, characterData: true, attributes: true });
  note();
  window.__quilvoDesktopDrop(JSON.stringify({ phase: 'lost', token: 'e2e' }));
  await until(() => document.querySelector('#main > .page'));
  if (!document.getElementById('splash').hidden) document.getElementById('splash').click();
  await until(() => seen.filter((t) => t).length >= 2 && !shownText());
  const atStart = seen.filter((t) => t);

  const source = )js" + Json(pill_module).dump() + R"js(;
  const pill = await import(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  const names = Array.from({ length: 50 }, (_, i) => `beleg-${String(i + 1).padStart(2, '0')}_2026-03.pdf`);
  pill.warnStay('50 Dateien wurden nicht abgelegt.', names);
  pill.warn('danach');
  await sleep(3000);
  const list = toast.querySelector('.names');
  const staying = {
    shown: shownText(), role: toast.getAttribute('role'),
    names: [...list.children].map((li) => li.textContent),
    scrolls: list.scrollHeight > list.clientHeight,
  };
  await window.webkit.messageHandlers.e2eSnapshot.postMessage('warn-stay');
  toast.querySelector('button').click();
  const afterButton = shownText();
  pill.warnStay('noch eine', ['x.pdf']);
  const queued = shownText();
  await sleep(2500);
  document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  const afterEscape = shownText();
  return { atStart, staying, afterButton, queued, afterEscape };
)js";
}

TEST(WarningsE2E, TwoWarningsAtOneStartAreBothShownAndOneThatStaysIsClosedByItsButtonOrEscape) {
  Profile profile;
  std::filesystem::create_directories(QUILVO_E2E_SNAPSHOTS);
  std::ofstream(profile.root() / "first-save-fails.js") << FIRST_SAVE_FAILS;
  ShellRun run = profile.run(warnings_page(read_file(QUILVO_WEB_DOM_MODULE)),
                             {{"QUILVO_E2E_EARLY_SCRIPT", (profile.root() / "first-save-fails.js").string()},
                              {"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  Json at_start = seen["atStart"];
  std::sort(at_start.begin(), at_start.end());
  EXPECT_EQ(at_start, Json::array({DROP_LOST, SAVE_FAILED})) << "each shown once, neither replaced: " << seen["atStart"];

  const Json& staying = seen["staying"];
  EXPECT_EQ(staying["shown"], "50 Dateien wurden nicht abgelegt.") << "still there past the pill's time";
  EXPECT_EQ(staying["role"], "alert");
  ASSERT_EQ(staying["names"].size(), 50u);
  EXPECT_EQ(staying["names"][0], "beleg-01_2026-03.pdf");
  EXPECT_EQ(staying["names"][49], "beleg-50_2026-03.pdf");
  EXPECT_EQ(staying["scrolls"], true);
  EXPECT_EQ(seen["afterButton"], "danach") << "the queued warning follows the closed one";
  EXPECT_EQ(seen["queued"], "danach") << "a new warning that stays waits its turn";
  EXPECT_EQ(seen["afterEscape"], "") << "Escape closes the warning that stays";
}

}  // namespace
