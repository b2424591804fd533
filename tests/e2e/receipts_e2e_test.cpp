// The receipts page in the real window: typing a search filters the list in place, keeps the field
// with its focus and caret, and leaves the page as building it whole does.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

namespace {

using Json = nlohmann::json;

// A month of 60 receipts, one in three a "Rechnung", all in the month the collector opens on.
std::string month_state() {
  // Takes the year and month from local time, so the state lands in the month the collector opens
  // on; "%Y-%m" such as "2026-03" is seven characters plus the terminator, which fills the
  // eight-byte buffer.
  const std::time_t now = std::time(nullptr);
  char month[8];
  std::strftime(month, sizeof month, "%Y-%m", std::localtime(&now));
  Json docs = Json::array();
  for (int i = 0; i < 60; ++i) {
    // Every third index gets the "Rechnung_" prefix: 0, 3, …, 57 makes 20 such names, and the
    // other 40 are "scan_" names.
    const std::string name = (i % 3 == 0 ? "Rechnung_" : "scan_") + std::to_string(i) + ".pdf";
    // "added" is the index itself, so a higher index counts as newer. With newest first, row 0 is
    // r59 and row 55 is r4.
    docs.push_back({{"id", "r" + std::to_string(i)}, {"name", name}, {"src", "mail"}, {"month", month},
                    {"status", "open"}, {"type", "application/pdf"}, {"size", 2048}, {"added", i}});
  }
  return Json{{"v", 1}, {"docs", docs}, {"settings", {{"welcomed", true}}}}.dump();
}

// Runs the page script on that month, once its rows are shown; `frame` waits for the next frame.
ShellRun run_on_month(const Profile& profile, const std::string& script) {
  // The state file goes into the profile's root before the run and reaches the shell through
  // QUILVO_E2E_STATE. The page script then polls every 50 ms until a row exists, so the test's
  // script starts on a built list.
  const auto state = profile.root() / "state.json";
  std::ofstream(state) << month_state();
  return profile.run(R"js(
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    while (!document.querySelector('#main .doc')) await new Promise((r) => setTimeout(r, 50));
  )js" + script, {{"QUILVO_E2E_STATE", state.string()}});
}

TEST(ReceiptsE2E, TypingASearchFiltersTheListInPlace) {
  Profile profile;
  // The typed sequence passes through "rech_", which no name holds, and then back to "rech". The
  // filter therefore empties the list and refills it, and the rows that come back must still be
  // the original elements.
  ShellRun run = run_on_month(profile, R"js(
    const rows = () => [...document.querySelectorAll('#main .doc')];
    const ids = () => rows().map((r) => r.dataset.id);
    const q = document.querySelector('#q');
    const before = rows();
    q.focus();
    for (const text of ['r', 're', 'rec', 'rech', 'rech_', 'rech']) {
      q.value = text;
      q.setSelectionRange(text.length, text.length);
      q.dispatchEvent(new InputEvent('input', { bubbles: true, data: text.slice(-1) }));
      await frame();
    }
    const typed = {
      ids: ids(), sameField: document.querySelector('#q') === q, focused: document.activeElement === q,
      caret: q.selectionStart, keptRows: rows().every((r) => before.includes(r)),
    };
    const html = document.querySelector('#main').innerHTML;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', ctrlKey: true, bubbles: true }));
    await frame();  // the effect's new canvas takes its size in the next frame
    const wholeBuild = document.querySelector('#main').innerHTML === html;
    const field = document.querySelector('#q');
    field.value = '';
    field.dispatchEvent(new InputEvent('input', { bubbles: true }));
    await frame();
    return { typed, wholeBuild, all: rows().length, shown: rows().every((r) => r.getBoundingClientRect().height > 0) };
  )js");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  Json expected = Json::array();
  // The expected ids run from r57 down to r0 in steps of three, which is the 20 "Rechnung"
  // receipts in newest-first order.
  for (int i = 57; i >= 0; i -= 3) expected.push_back("r" + std::to_string(i));
  EXPECT_EQ(seen["typed"]["ids"], expected) << "newest first, only the names holding \"rech\"";
  EXPECT_EQ(seen["typed"]["sameField"], true);
  EXPECT_EQ(seen["typed"]["focused"], true);
  // A caret of 4 is the length of the last text, "rech", so the cursor stayed at its end through
  // every rebuild.
  EXPECT_EQ(seen["typed"]["caret"], 4);
  EXPECT_EQ(seen["typed"]["keptRows"], true) << "the matching rows stay the elements they were";
  EXPECT_EQ(seen["wholeBuild"], true) << "building the page whole gives the same page";
  // Clearing the field brings back all 60 rows.
  EXPECT_EQ(seen["all"], 60);
  EXPECT_EQ(seen["shown"], true);
}

TEST(ReceiptsE2E, AStatusClickReplacesOnlyItsRowAndEveryRowKeepsItsLine) {
  Profile profile;
  // Row 55 is r4, a "scan_" receipt. Clicking its status must rebuild only that row, and a Ctrl+1
  // rebuild afterwards must give the same HTML.
  ShellRun run = run_on_month(profile, R"js(
    const rows = () => [...document.querySelectorAll('#main .doc')];
    const before = rows();
    before[55].querySelector('[data-st]').click();
    await frame();
    const after = rows();
    const replaced = after.map((r, i) => r !== before[i]).flatMap((changed, i) => (changed ? [i] : []));
    const lines = after.map((r) => getComputedStyle(r).borderTopWidth);
    const tops = after.map((r) => r.getBoundingClientRect().top);
    const html = document.querySelector('#main').innerHTML;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', ctrlKey: true, bubbles: true }));
    await frame();
    return {
      replaced, status: after[55].querySelector('[data-st]').textContent, lines,
      descending: tops.every((t, i) => i === 0 || t > tops[i - 1]),
      wholeBuild: document.querySelector('#main').innerHTML === html,
    };
  )js");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["replaced"], Json::array({55})) << "only the clicked row is made anew";
  EXPECT_EQ(seen["status"], "An Ostrel ✓");
  // The first row has no line (0px) and each of the other 59 has a 1px top line, giving 60 entries
  // to compare.
  Json lines = Json::array({"0px"});
  for (int i = 1; i < 60; ++i) lines.push_back("1px");
  EXPECT_EQ(seen["lines"], lines) << "a line above every row but the first, also where a group of rows begins";
  EXPECT_EQ(seen["descending"], true);
  EXPECT_EQ(seen["wholeBuild"], true) << "building the page whole gives the same page";
}

}  // namespace
