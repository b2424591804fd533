// End-to-end checks of the look in the real window: the display face is loaded and draws its own
// umlauts and ß, the add-on names this build's system, and at the smallest window the month bar keeps
// its buttons on one line while the receipt names keep the room their rows give them.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::json;

TEST(LookE2E, TheDisplayFaceIsLoadedAndDrawsUmlautsAndSharpS) {
  Profile profile;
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
  EXPECT_EQ(seen["faces"], Json::parse(R"([["400","loaded"],["800","loaded"]])")) << seen.dump();
  EXPECT_EQ(seen["differs"], Json::parse("[true,true]")) << "a glyph the face lacked would take the fallback's width";
  EXPECT_EQ(seen["check"], true);
  EXPECT_EQ(seen["family"], R"(Benzin, "Helvetica Neue", Arial, sans-serif)");
}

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
  const std::string platform = QUILVO_PLATFORM;
  // The second through two rules: the one that drops "· macOS" reads the word the first wrote.
  EXPECT_EQ(seen, Json::array({platform + "-Version", "Version 2.0 · " + platform}));
}

TEST(LookE2E, AtTheSmallestWindowTheMonthBarKeepsItsButtonsOnOneLine) {
  Profile profile;
  ShellRun run = profile.run(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 300 && (innerWidth !== 960 || !document.getElementById('mPrev')); i++) await sleep(100);
    document.getElementById('mPrev').click();  // a month other than the current one
    await document.fonts.ready;
    await sleep(300);
    const box = (el) => el.getBoundingClientRect();
    const bar = box(document.querySelector('.mbar'));
    const parts = ['#mPrev', '.mbar .mon', '#mNext', '#mToday', '#addBtn', '#zipBtn'].map((s) => box(document.querySelector(s)));
    const middles = parts.map((r) => r.top + r.height / 2);
    const mon = document.querySelector('.mbar .mon');
    const nm = document.querySelector('.doc .nm');
    const name = box(nm.querySelector('button')), size = box(nm.querySelector('small, .ex'));
    return {
      viewport: [innerWidth, innerHeight],
      oneLine: Math.max(...middles) - Math.min(...middles) < 2,
      inOrder: parts.every((r, i) => i === 0 || r.left >= parts[i - 1].right),
      inside: parts.every((r) => r.left >= bar.left && r.right <= bar.right + 0.5),
      together: parts[5].left - parts[4].right,
      title: { cut: mon.scrollWidth > mon.clientWidth, overflow: getComputedStyle(mon).textOverflow,
               width: box(mon).width, threeLetters: (() => {
                 const copy = Object.assign(mon.cloneNode(), { textContent: mon.textContent.slice(0, 3) + '…' });
                 copy.style.cssText = 'position:absolute;min-width:0';
                 mon.after(copy);
                 const w = box(copy).width;
                 copy.remove();
                 return w;
               })() },
      // The name ends where the gap before its size label begins: it has all the room of its cell.
      nameRoom: box(nm).right - size.width - 10 - name.right,
    };
  )js", {{"QUILVO_E2E_SIZE", "960x600"}});
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["viewport"], Json::parse("[960,600]"));
  EXPECT_EQ(seen["oneLine"], true) << seen.dump();
  EXPECT_EQ(seen["inOrder"], true) << seen.dump();
  EXPECT_EQ(seen["inside"], true) << seen.dump();
  EXPECT_NEAR(seen["together"].get<double>(), 10, 0.5) << "the two main buttons stand side by side";
  EXPECT_EQ(seen["title"]["overflow"], "ellipsis");
  EXPECT_EQ(seen["title"]["cut"], true) << "at 960 px the month label gives way to the buttons";
  EXPECT_GE(seen["title"]["width"].get<double>(), seen["title"]["threeLetters"].get<double>())
      << "the cut label still names its month: " << seen.dump();
  EXPECT_NEAR(seen["nameRoom"].get<double>(), 0, 1) << seen.dump();
}

}  // namespace
