// The window's record of real input against real keys and clicks on the display, under a window
// manager: Enter held on from confirming a file in the chooser opens nothing however its repeats
// reach the page, while a fresh press afterwards opens once; a click held long opens once.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// A button that opens a file input, an outside link and a button whose click sends two opener
// commands. Once a file is chosen, every Enter the page sees sends an opener command: one for each
// repeat while the key is held, "fresh" once it has been let go. Ends at F8.
const std::string BOARD_PAGE = BOARD_STEPS + std::string(R"js(
  const answers = {};
  const invoke = (url) => {
    answers[url] = 'pending';
    window.quilvo.invoke('opener.open_url', { url }).then(() => { answers[url] = 'opened'; }, (e) => { answers[url] = String(e); });
  };
  const input = document.createElement('input');
  input.type = 'file';
  input.hidden = true;
  board.append(input);
  let chosen = false, letGo = false, held = 0, ended = false;
  input.addEventListener('change', () => { chosen = true; });
  const button = (text, onclick) => {
    const b = document.createElement('button');
    b.textContent = text; b.onclick = onclick;
    return b;
  };
  place(button('Datei wählen', () => input.click()), 0);
  const link = document.createElement('a');
  link.href = 'https://example.com/slow/link'; link.textContent = 'langsamer Klick';
  place(link, 1);
  place(button('langsamer Knopf', () => {
    invoke('https://example.com/slow/button');
    invoke('https://example.com/slow/button/again');
  }), 2);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'F8') ended = true;
    if (e.key !== 'Enter' || !chosen) return;
    e.preventDefault();
    invoke(letGo ? 'https://example.com/fresh' : `https://example.com/held/${++held}`);
  }, true);
  document.addEventListener('keyup', (e) => { if (e.key === 'Enter' && chosen) letGo = true; }, true);
  window.webkit.messageHandlers.e2eSay.postMessage('board');
  for (let i = 0; i < 900 && !ended; i++) await sleep(100);
  await sleep(500);
  return { chosen, held, answers };
)js");

// Positions are the board's, in the window's own coordinates.
const char* const PERSON = R"sh(
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  wait_for "E2E-SAY board"
  win=$(xdotool search --name 'Quilvo Accounting$' | head -n 1)
  xdotool windowactivate --sync $win; sleep 0.5
  xdotool mousemove --window $win 150 250 click 1
  wait_for E2E-CHOOSER
  sleep 2  # the click that opened the chooser is long over; the chooser has its file
  xdotool keydown Return; sleep 3; xdotool keyup Return
  sleep 0.5
  xdotool key Return;                                                          wait_for E2E-OPEN 1
  xdotool mousemove --window $win 410 250 mousedown 1; sleep 1.5; xdotool mouseup 1; wait_for E2E-OPEN 2
  xdotool mousemove --window $win 670 250 mousedown 1; sleep 1.5; xdotool mouseup 1; wait_for E2E-OPEN 3
  sleep 1
  xdotool key F8
  wait_for E2E-RESULT
  kill $wm; wait $wm
)sh";

TEST(RealInputE2E, EnterHeldFromTheChooserOpensNothingAndASlowClickOpensOnce) {
  Profile profile;
  const auto picked = profile.root() / "beleg_2026-03.pdf";
  std::ofstream(picked) << "%PDF-1.4\n%e2e\n";
  ShellRun run = run_with_driver(profile, BOARD_PAGE, PERSON,
                                 {{"QUILVO_E2E_PICK", picked.string()}, {"QUILVO_E2E_CHOOSER", "person"}});
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  ASSERT_EQ(seen["chosen"], true) << "Enter confirmed the file in the chooser\n" << run.out;
  EXPECT_GT(seen["held"].get<int>(), 0) << "the held key's repeats reached the page";

  EXPECT_EQ(run.lines("E2E-OPEN "), (std::vector<std::string>{
                                         "https://example.com/fresh",
                                         "https://example.com/slow/link",
                                         "https://example.com/slow/button",
                                     }))
      << run.out;
  for (const auto& [url, answer] : seen["answers"].items()) {
    SCOPED_TRACE(url);
    const bool opens = url == "https://example.com/fresh" || url == "https://example.com/slow/button";
    if (opens) EXPECT_EQ(answer, "opened");
    else EXPECT_NE(answer.get<std::string>().find("needs the user's click or key press"), std::string::npos) << answer;
  }
}

}  // namespace
