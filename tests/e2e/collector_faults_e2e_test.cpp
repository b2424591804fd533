// The collector's handling of failures and of its own frames in the real window: a failed save is
// seen, the export names every receipt it leaves out, stored entries that are no record do not blank the
// page, the splash stays its full time on screen, and the sparks stop while the window is minimized.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Shared steps of the page scripts below: wait for the collector, close the splash, pick files the
// way the file input hands them over, and wait for a condition with a generous limit.
const std::string STEPS = PICK_PDFS + std::string(R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, what) => {
    for (let i = 0; i < 600; i++) { if (test()) return; await sleep(50); }
    throw new Error('timed out waiting for ' + what);
  };
  const ready = async () => {
    await until(() => document.getElementById('zipBtn'), 'the collector');
    document.getElementById('splash').click();
  };
  // Every text the message pill shows, in order.
  const messages = [];
  new MutationObserver(() => messages.push(document.querySelector('#toast span').textContent))
    .observe(document.querySelector('#toast span'), { childList: true, characterData: true, subtree: true });
)js");

TEST(CollectorE2E, AFailedSaveIsSeenBeforeTheActionsOwnMessage) {
  Profile profile;
  Json seen = page(profile, STEPS + R"js(
    await ready();
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    // The second file's bytes are kept half a second after the first's, so the save that follows
    // the first record fails while the batch is still running, as on a busy machine.
    const plain = window.fetch;
    let puts = 0;
    window.fetch = async (url, init) => {
      if (String(url).includes('/.store/') && puts++ > 0) await sleep(500);
      return plain(url, init);
    };
    pickPdfs('a_2026-10.pdf', 'b_2026-10.pdf');
    await until(() => messages.length >= 2, 'two messages');
    window.fetch = plain;
    pickPdfs('c_2026-10.pdf');
    await until(() => messages.length >= 4, 'four messages');
    return messages;
  )js");
  // One batch whose saves fail twice is told once.
  EXPECT_EQ(seen, Json::array({"Speichern fehlgeschlagen – Speicher voll?", "2 Belege abgelegt",
                               "Speichern fehlgeschlagen – Speicher voll?", "1 Beleg abgelegt"}));
}

TEST(CollectorE2E, TheExportNamesEveryReceiptItLeavesOutWhateverItsStatus) {
  Profile profile;
  Json seen = page(profile, STEPS + R"js(
    await ready();
    // The receipt store's key, as the collector's own puts carry it.
    let key = null;
    const plain = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).includes('/.store/')) key = init.headers['X-Quilvo-Store'];
      return plain(url, init);
    };
    pickPdfs('a_2026-10.pdf', 'b_2026-10.pdf', 'c_2026-10.pdf');
    await until(() => document.querySelectorAll('#main .doc').length === 3, 'three rows');
    window.fetch = plain;
    const ids = JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => d.id);
    // b was handed over before and c was not; neither has its file any more.
    document.querySelector(`.doc[data-id="${ids[1]}"] [data-st]`).click();
    for (const id of [ids[1], ids[2]]) await fetch('/.store/' + id, { method: 'DELETE', headers: { 'X-Quilvo-Store': key } });
    document.getElementById('zipBtn').click();
    await until(() => messages.some((m) => m.startsWith('Export')), 'the export message');
    return { message: messages.find((m) => m.startsWith('Export')),
             names: [...document.querySelectorAll('#toast.stay.on .names li')].map((li) => li.textContent),
             statuses: JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => d.status) };
  )js");
  // b was handed over before: left out all the same, and named with c.
  EXPECT_EQ(seen["message"], "Export gespeichert – 2 Belege ohne Datei fehlen im Export: b_2026-10.pdf, c_2026-10.pdf");
  EXPECT_EQ(seen["names"], Json::array({"b_2026-10.pdf", "c_2026-10.pdf"})) << "every name, in a warning that stays";
  EXPECT_EQ(seen["statuses"], Json::array({"done", "done", "open"}));
}

TEST(CollectorE2E, StoredEntriesThatAreNoRecordDoNotBlankThePage) {
  Profile profile;
  // Written behind the collector's back; its own writes are stopped so they cannot replace it.
  Json stored = page(profile, R"js(
    const rec = { id: 'a', name: 'a.pdf', src: 'mail', month: '2026-10', status: 'open', type: 'application/pdf',
                  size: 4, added: 1, note: 'eigenes Feld' };
    localStorage.setItem('quilvo-accounting', JSON.stringify({ docs: [null, rec, 42, 'beleg.pdf'],
                                                               settings: { welcomed: true } }));
    Storage.prototype.setItem = () => {};
    return true;
  )js");
  ASSERT_EQ(stored, true);
  Json seen = page(profile, R"js(
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (let i = 0; i < 300 && !document.querySelector('#main .page'); i++) await frames();
    return { page: !!document.querySelector('#main .page'), open: document.getElementById('navCnt').textContent };
  )js");
  EXPECT_EQ(seen["page"], true);
  EXPECT_EQ(seen["open"], "1") << "the one record is there";
}

TEST(CollectorE2E, TheSplashStaysItsFullTimeAfterItIsPainted) {
  Profile profile;
  Json seen = page(profile, R"js(
    const splash = document.getElementById('splash');
    const out = splash.classList.contains('out') ? performance.now()
      : await new Promise((resolve) => new MutationObserver(() => {
          if (splash.classList.contains('out')) resolve(performance.now());
        }).observe(splash, { attributes: true }));
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return { painted: paint ? paint.startTime : null, out };
  )js");
  ASSERT_TRUE(seen["painted"].is_number()) << seen;
  EXPECT_GE(seen["out"].get<double>() - seen["painted"].get<double>(), 2900.0) << seen;
}

// A window manager minimizes a window by unmapping it; the test does the same with xdotool, once the
// page has drawn sparks and said so with a download (the shell reports each one).
TEST(CollectorE2E, TheSparksAskForNoFramesWhileTheWindowIsMinimized) {
  Profile profile;
  std::string body = R"sh(
    QUILVO_E2E_SCRIPT="$2/sparks.js" "$1" > "$2/shell.out" 2>&1 & shell=$!
    for i in $(seq 600); do grep -q E2E-DOWNLOAD "$2/shell.out" && break; sleep 0.1; done
    window=$(xdotool search --pid "$shell" --onlyvisible --name 'Quilvo Accounting' | head -n1)
    xdotool windowunmap --sync "$window"
    sleep 4
    xdotool windowmap --sync "$window"
    wait $shell
  )sh";
  std::ofstream(profile.root() / "sparks.js") << STEPS << R"js(
    await ready();
    let frames = 0, discs = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => { frames++; return request(cb); };
    const arc = CanvasRenderingContext2D.prototype.arc;
    CanvasRenderingContext2D.prototype.arc = function (...a) { discs++; return arc.apply(this, a); };
    await until(() => discs > 0, 'sparks drawn');
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['minimize now']));
    a.download = 'signal.txt';
    document.body.appendChild(a); a.click(); a.remove();
    await until(() => document.visibilityState === 'hidden', 'the window reported hidden');
    await sleep(300);
    frames = 0; discs = 0;
    await sleep(2000);
    const hidden = { frames, discs };
    await until(() => document.visibilityState === 'visible', 'the window shown again');
    discs = 0;
    await until(() => discs > 0, 'sparks drawn again');
    return hidden;
  )js";
  profile.run_sh(body, "return null;");
  ShellRun shell;
  shell.out = read_file(profile.root() / "shell.out");
  EXPECT_EQ(shell.result(), Json({{"frames", 0}, {"discs", 0}})) << shell.out;
}

}  // namespace
