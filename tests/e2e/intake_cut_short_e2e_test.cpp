// An intake of 300 files cut short in the real window, by closing it (Alt+F4 under a window manager,
// or SIGTERM as at logging out) or by killing the shell and the engine: at the next start every
// stored file has its record, every record its whole file, and the files not taken in are named.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int FILES = 300;

// Picks 300 files of 64 KiB to 2 MiB, every 10th of 20 MiB (three parts), and returns their names
// once the pick is handed over; the intake goes on until the shell ends.
const std::string PICK_MANY = std::string(RECEIPT_STEPS) + R"js(
  const files = [];
  for (let i = 0; i < )js" + std::to_string(FILES) + R"js(; i++) {
    const size = i % 10 === 9 ? 20 << 20 : (64 << 10) + ((i * 7919) % 1984) * 1024 + i;
    files.push(new File([receiptBytes(i, size)], `beleg-${String(i).padStart(3, '0')}_2026-03.pdf`, { type: 'application/pdf' }));
  }
  pickFiles(files);
  return files.map((f) => f.name);
)js";

// Runs before the next start's page: what it finds stored, before it settles anything, and every
// text its message pill shows.
const char* const AT_START = R"js(
  const stored = (key, none) => { try { return JSON.parse(localStorage.getItem(key)) ?? none; } catch { return none; } };
  window.e2eAtStart = { records: (stored('quilvo-accounting', {}).docs || []).length,
                        noted: stored('quilvo-accounting-intake', []).length, pills: [] };
  new MutationObserver(() => {
    const text = document.querySelector('#toast.on span')?.textContent;
    if (text && text !== window.e2eAtStart.pills.at(-1)) window.e2eAtStart.pills.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
)js";

// Once the notes are settled: the records, and what the start found before. With a snapshot folder,
// the window as the person sees it then, to be looked at.
const std::string AFTER_RESTART = std::string(RECEIPT_STEPS) + R"js(
  await until(() => localStorage.getItem('quilvo-accounting-intake') === null);
  await sleep(500);
  await window.webkit.messageHandlers.e2eSnapshot.postMessage('intake-cut-short').catch(() => {});
  return { atStart: window.e2eAtStart,
           docs: JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => ({ id: d.id, name: d.name, size: d.size })) };
)js";

// The shell takes the 300 files in; once 40 are stored and a second has passed since the pick (so
// the batch's notes have reached the disk), it is ended as $end says; then the engine's processes
// are killed and the shell starts again.
const char* const CUT_SHORT = R"sh(
  out=$2/shell.out
  stored() { ls "$folder" 2> /dev/null | grep -vc '\.part$'; }
  under() { for kid in $(ps -o pid= --ppid $1); do echo $kid; under $kid; done; }
  [ "$end" = alt+F4 ] && { openbox --sm-disable > /dev/null 2>&1 & wm=$!; }
  QUILVO_E2E_STAY=1 QUILVO_E2E_TIMEOUT=200 "$1" > "$out" 2>&1 & shell=$!
  for i in $(seq 1800); do grep -q E2E-RESULT "$out" && break; sleep 0.1; done
  picked=$(date +%s%N)
  for i in $(seq 6000); do
    [ "$(stored)" -ge 40 ] && [ $(( $(date +%s%N) - picked )) -ge 1000000000 ] && break
    sleep 0.02
  done
  engine=$(under $shell)
  case $end in
    # This shell's window alone (other tests' windows may share the display), then the key as typed:
    # a key chained after the search would be sent to the window, which the window manager never sees.
    alt+F4) xdotool search --pid $shell --onlyvisible --name '^Quilvo Accounting$' windowactivate --sync
            xdotool key --delay 0 alt+F4 ;;
    TERM) kill -TERM $shell ;;
    KILL) kill -KILL $shell $engine ;;
  esac
  wait $shell
  kill -KILL $engine 2> /dev/null
  for kid in $engine; do for i in $(seq 300); do kill -0 $kid 2> /dev/null || break; sleep 0.1; done; done
  [ -n "$wm" ] && kill $wm
  QUILVO_E2E_SCRIPT=$2/restart.js QUILVO_E2E_EARLY_SCRIPT=$2/at-start.js QUILVO_E2E_TIMEOUT=100 "$1" >> "$out" 2>&1
  cat "$out"
)sh";

// The message the next start shows for the files it finds neither stored nor recorded.
std::string left_over_message(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0] + " wurde beim letzten Schließen nicht abgelegt";
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, names.size()); ++i) shown += (i ? ", " : "") + names[i];
  if (names.size() > 3) shown += " und " + std::to_string(names.size() - 3) + " weitere";
  return std::to_string(names.size()) + " Dateien wurden beim letzten Schließen nicht abgelegt: " + shown;
}

TEST(IntakeCutShortE2E, EveryStoredFileHasItsRecordAndTheFilesNotTakenInAreNamed) {
  struct Case {
    const char* end;
    bool orderly;  // the page's close hook ran: it saved every record itself
  };
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  for (const Case& c : {Case{"alt+F4", true}, Case{"TERM", true}, Case{"KILL", false}}) {
    SCOPED_TRACE(c.end);
    Profile profile;
    std::map<std::string, std::string> env = {{"QUILVO_E2E_TIMEOUT", "400"}};
    if (c.end == std::string_view("alt+F4")) env["QUILVO_E2E_SNAPSHOTS"] = QUILVO_E2E_SNAPSHOTS;
    std::ofstream(profile.root() / "at-start.js") << AT_START;
    std::ofstream(profile.root() / "restart.js") << AFTER_RESTART;
    ShellRun run = profile.run_sh("end=" + std::string(c.end) + " folder=" + profile.receipt_store().string() + CUT_SHORT,
                                  PICK_MANY, env);
    const std::vector<std::string> results = run.lines("E2E-RESULT ");
    ASSERT_EQ(results.size(), 2u) << run.out << run.err;
    const Json picked = Json::parse(results[0]), restarted = Json::parse(results[1]);
    ASSERT_TRUE(restarted.contains("docs") && restarted.contains("atStart")) << results[1];

    std::map<std::string, std::uintmax_t> recorded;
    std::set<std::string> names;
    for (const Json& d : restarted["docs"]) {
      recorded[d["id"].get<std::string>()] = d["size"].get<std::uintmax_t>();
      names.insert(d["name"].get<std::string>());
    }
    EXPECT_EQ(stored_receipts(profile), recorded) << "every stored file has its record, every record its whole file";
    EXPECT_EQ(names.size(), recorded.size()) << "no file twice";
    EXPECT_GE(recorded.size(), 40u);
    EXPECT_LT(recorded.size(), static_cast<std::size_t>(FILES)) << "the intake was cut short";

    const Json& at_start = restarted["atStart"];
    EXPECT_EQ(at_start["noted"], FILES) << "the cut batch stays noted for the next start";
    std::vector<std::string> not_taken;
    for (const Json& name : picked) {
      if (!names.contains(name.get<std::string>())) not_taken.push_back(name.get<std::string>());
    }
    EXPECT_EQ(not_taken.size() + recorded.size(), static_cast<std::size_t>(FILES));
    EXPECT_EQ(at_start["pills"], Json::array({left_over_message(not_taken)}));
    const auto saved = at_start["records"].get<std::size_t>();
    if (c.orderly) {
      EXPECT_EQ(saved, recorded.size()) << "closing saved the record of every file stored";
    } else {
      EXPECT_LT(saved, recorded.size()) << "the kill came before the last records were saved; the notes gave them back";
    }
    for (const auto& entry : fs::directory_iterator(profile.receipt_store())) {
      EXPECT_NE(entry.path().extension(), ".part") << "a file stopped on its way is gone after the next start";
    }
  }
}

}  // namespace
