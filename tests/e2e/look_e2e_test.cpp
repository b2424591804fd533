// End-to-end checks of the look in the real window: the display face is loaded and draws its own
// umlauts and ß, the add-on names this build's system, and at the window's sizes the month label
// stays whole while the two actions keep together at the bar's right end.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Both Benzin weights are loaded for the umlaut text, and the script lists every FontFace of that
// family. It then measures the same text in a span with a Benzin-first stack and with the fallback
// stack alone. Equal widths at a weight would mean the face drew none of its own glyphs.
TEST(LookE2E, TheDisplayFaceIsLoadedAndDrawsUmlautsAndSharpS) {
  Profile profile;
  // Before measuring, the script polls for the month label every 100ms, for at most 30 seconds.
  Json seen = page(profile, R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 300 && !document.querySelector('.mbar .mon'); i++) await sleep(100);
    const fallback = '"Helvetica Neue", Arial, sans-serif';
    await Promise.all([document.fonts.load('800 19px Benzin', 'ÄÖÜäöüß'), document.fonts.load('400 9px Benzin', 'ÄÖÜ')]);
    const faces = [...document.fonts].filter((f) => f.family === 'Benzin').map((f) => [f.weight, f.status]);
    const span = document.createElement('span');
    span.style.cssText = 'position:absolute;white-space:pre;font-size:40px';
    document.body.append(span);
    const width = (weight, family) => {
      span.style.fontWeight = weight; span.style.fontFamily = family; span.textContent = 'ÄÖÜäöüß';
      return span.getBoundingClientRect().width;
    };
    const differs = [400, 800].map((w) => width(w, 'Benzin, ' + fallback) !== width(w, fallback));
    span.remove();
    return { faces, differs, check: document.fonts.check('800 19px Benzin', 'ÄÖÜäöüß'),
             family: getComputedStyle(document.querySelector('.mbar .mon')).fontFamily };
  )js");
  // Exactly two faces are expected, 400 and 800, both loaded and listed in this order. An extra
  // face or any other status fails the test.
  EXPECT_EQ(seen["faces"], Json::parse(R"([["400","loaded"],["800","loaded"]])")) << seen.dump();
  EXPECT_EQ(seen["differs"], Json::parse("[true,true]")) << "a glyph the face lacked would take the fallback's width";
  EXPECT_EQ(seen["check"], true);
  // The label's computed family must be Benzin followed by exactly the fallback stack written in
  // the script.
  EXPECT_EQ(seen["family"], R"(Benzin, "Helvetica Neue", Arial, sans-serif)");
}

// Two paragraphs carrying the macOS wording are appended, and one timer turn is awaited so that
// whatever rewrites them has run. Their texts are then read back.
TEST(LookE2E, TheAddOnNamesTheSystemOfThisBuild) {
  Profile profile;
  Json seen = page(profile, R"js(
    const texts = ['Browser-Version', 'Version 2.0 · Web · macOS'];
    const ps = texts.map((text) => {
      const p = document.createElement('p');
      p.textContent = text;
      document.body.append(p);
      return p;
    });
    await new Promise((r) => setTimeout(r, 0));
    const seen = ps.map((p) => p.textContent);
    ps.forEach((p) => p.remove());
    return seen;
  )js");
  // QUILVO_PLATFORM is a compile-time string macro. The first expected text replaces "Browser"
  // with it, and the second puts it in place of "macOS".
  const std::string platform = QUILVO_PLATFORM;
  // The second through two rules: the one that drops "· macOS" reads the word the first wrote.
  EXPECT_EQ(seen, Json::array({platform + "-Version", "Version 2.0 · " + platform}));
}

// The month bar on the current month and on September (the widest label, with "Aktueller Monat"),
// each photographed into the snapshot folder to be looked at.
const char* MONTH_BAR_SCRIPT = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  for (let i = 0; i < 300 && (innerWidth !== size[0] || !document.getElementById('mPrev')); i++) await sleep(100);
  const splash = document.getElementById('splash');
  if (!splash.hidden) splash.click();
  for (let i = 0; i < 50 && !splash.hidden; i++) await sleep(100);
  await document.fonts.ready;
  const box = (el) => el.getBoundingClientRect();
  const middle = (r) => r.top + r.height / 2;
  const spread = (rs) => Math.max(...rs.map(middle)) - Math.min(...rs.map(middle));
  const measure = async (shot) => {
    await sleep(300);
    const bar = box(document.querySelector('.mbar'));
    const month = ['#mPrev', '.mbar .mon', '#mNext', '#mToday'].map((s) => document.querySelector(s)).filter(Boolean).map(box);
    const [add, zip] = ['#addBtn', '#zipBtn'].map((s) => box(document.querySelector(s)));
    const mon = document.querySelector('.mbar .mon');
    const copy = Object.assign(mon.cloneNode(true), { id: '' });
    copy.style.cssText = 'position:absolute;min-width:0';
    mon.after(copy);
    const natural = box(copy).width;
    copy.remove();
    const nm = document.querySelector('.doc .nm');
    await window.webkit.messageHandlers.e2eSnapshot.postMessage(shot);
    return {
      // The name ends where the gap before its size label begins: it has all the room of its cell.
      nameRoom: box(nm).right - box(nm.querySelector('small, .ex')).width - 10 - box(nm.querySelector('button')).right,
      label: mon.textContent, today: !!document.getElementById('mToday'),
      whole: mon.scrollWidth <= mon.clientWidth && box(mon).width >= natural - 0.5 && box(mon).width >= 190,
      actions: spread([...month, add]) < 2 ? 'beside' : add.top >= Math.max(...month.map((r) => r.bottom)) ? 'below' : 'astray',
      monthLine: spread(month) < 2, actionsLine: spread([add, zip]) < 2,
      together: Math.round(zip.left - add.right), rightEnd: Math.round(bar.right - zip.right),
    };
  };
  const current = await measure(`bar-${size[0]}-current`);
  for (let i = 0; i < 12 && !document.querySelector('.mbar .mon').textContent.startsWith('september'); i++) {
    document.getElementById('mPrev').click();
  }
  const september = await measure(`bar-${size[0]}-september`);
  return { viewport: [innerWidth, innerHeight], current, september };
)js";

// For each window size the test starts a fresh profile, runs the month-bar script with a prepended
// `const size = [w, h];` that the script reads, and passes the same size to the shell through
// QUILVO_E2E_SIZE; the script waits until innerWidth equals size[0], so the two must agree. Each
// run measures the bar twice, once on the current month and once on September.
TEST(LookE2E, TheMonthLabelStaysWholeAndTheActionsKeepTogetherAtEveryWindowSize) {
  // The shell writes its pictures through the e2eSnapshot handler, so the folder has to exist
  // before any run starts.
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  // Window size, then where the two actions stand on the current month and on September.
  struct Case {
    int width, height;
    const char* current;
    const char* september;
  };
  // Example: at 1024x768 the actions fit beside the current month's label, but September's wider
  // label pushes them below it. At 960 they sit below on both months, and from 1130 up they sit
  // beside on both.
  const Case cases[] = {
      {960, 600, "below", "below"}, {1024, 768, "beside", "below"}, {1130, 800, "beside", "beside"}, {1440, 900, "beside", "beside"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Profile profile;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ShellRun run = profile.run("const size = [" + std::to_string(c.width) + ", " + std::to_string(c.height) + "];\n" +
                                   MONTH_BAR_SCRIPT,
                               {{"QUILVO_E2E_SIZE", size}, {"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
    Json seen = run.result();
    // If the script returned no object, the shell's output and error streams are printed, and the
    // whole test stops, so the remaining sizes are skipped.
    ASSERT_TRUE(seen.is_object()) << run.out << run.err;
    // innerWidth and innerHeight must match the requested size exactly, not just approximately.
    EXPECT_EQ(seen["viewport"], Json::array({c.width, c.height}));
    for (const auto& [month, where] : {std::pair{"current", c.current}, std::pair{"september", c.september}}) {
      const Json& bar = seen[month];
      // Whole means three things: nothing scrolls inside the label, it is no narrower than an
      // unconstrained clone of itself (with half a pixel of slack), and it is at least 190px wide.
      EXPECT_EQ(bar["whole"], true) << month << " " << bar.dump();
      EXPECT_EQ(bar["actions"], where) << month << " " << bar.dump();
      // A together value of 10 means the two buttons are 10px apart after rounding. A rightEnd
      // value of 0 means the second button's right edge lies flush with the bar's right edge.
      EXPECT_EQ(Json::array({bar["monthLine"], bar["actionsLine"], bar["together"], bar["rightEnd"]}),
                Json::parse("[true,true,10,0]"))
          << month << ": the two actions stand together at the bar's right end " << bar.dump();
    }
    // The name's room is measured only at the narrowest window, where the name is cut. Its right
    // edge minus the size label, the 10px gap and the button's right edge must come to within 1px
    // of zero.
    if (c.width == 960) {
      EXPECT_NEAR(seen["current"]["nameRoom"].get<double>(), 0, 1) << "a cut name has all the room of its cell";
    }
    EXPECT_EQ(seen["september"]["today"], true);
    // The label is lowercase and followed by the year. Up to twelve clicks on the previous-month
    // button reach September from any starting month.
    EXPECT_TRUE(seen["september"]["label"].get<std::string>().starts_with("september ")) << seen.dump();
  }
}

}  // namespace
