// Intakes cut short in the real window: 300 files by closing it (Alt+F4 under a window manager, or
// SIGTERM as at logging out) or by killing the shell and the engine, and small and large batches by a
// kill of the whole app at moments from 0.02 s after the pick on. At the next start every stored file
// has its record, every record its whole file, and the files not taken in are named.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int FILES = 300;

// Picks count files made by size(i) and returns their names once the pick is handed over; the
// intake goes on until the shell ends.
std::string pick_script(int count, const std::string& size) {
  return std::string(RECEIPT_STEPS) + R"js(
  const files = [];
  for (let i = 0; i < )js" + std::to_string(count) + R"js(; i++) {
    const size = )js" + size + R"js(;
    files.push(new File([receiptBytes(i, size)], `beleg-${String(i).padStart(3, '0')}_2026-03.pdf`, { type: 'application/pdf' }));
  }
  pickFiles(files);
  return files.map((f) => f.name);
)js";
}

// 300 files of 64 KiB to 2 MiB, every 10th of 20 MiB (three parts).
const std::string PICK_MANY = pick_script(FILES, "i % 10 === 9 ? 20 << 20 : (64 << 10) + ((i * 7919) % 1984) * 1024 + i");

// Runs before the next start's page: how many records it finds stored, before it settles anything,
// and every text its message pill shows, with the names a warning that stays lists.
const char* const AT_START = R"js(
  const stored = (key, none) => { try { return JSON.parse(localStorage.getItem(key)) ?? none; } catch { return none; } };
  window.e2eAtStart = { records: (stored('quilvo-accounting', {}).docs || []).length, pills: [], named: [] };
  new MutationObserver(() => {
    const text = document.querySelector('#toast.on span')?.textContent;
    if (text && text !== window.e2eAtStart.pills.at(-1)) {
      window.e2eAtStart.pills.push(text);
      window.e2eAtStart.named = [...document.querySelectorAll('#toast.stay.on .names li')].map((li) => li.textContent);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
)js";

// Once the notes are settled (the shell's script puts in how many files the batch noted: each gets
// its record or is named), the records and what the start found before. With a snapshot folder,
// the window as the person sees it then, to be looked at.
const std::string AFTER_RESTART = std::string(RECEIPT_STEPS) + R"js(
  const noted = Number('@NOTED@');
  const records = () => JSON.parse(localStorage.getItem('quilvo-accounting') || '{"docs":[]}').docs;
  if (noted > 0) await until(() => records().length + window.e2eAtStart.named.length >= noted, 30000).catch(() => {});
  await sleep(noted > 0 ? 500 : 1500);
  // The warning naming the files has faded in, when there is one (the page's first pill takes the
  // software-drawn window up to a second).
  const pill = document.getElementById('toast');
  await until(() => !window.e2eAtStart.named.length || getComputedStyle(pill).opacity === '1', 5000).catch(() => {});
  await window.webkit.messageHandlers.e2eSnapshot.postMessage('intake-cut-short').catch(() => {});
  return { atStart: window.e2eAtStart, docs: records().map((d) => ({ id: d.id, name: d.name, size: d.size })) };
)js";

// The shell takes the files in and is ended as $end says: $after seconds after the batch's note is
// on disk, or, without $after, once 40 are stored and a second has passed since the pick. Then the engine's processes are killed,
// the records the batch's notes hold are counted (E2E-NOTED), and the shell starts again.
const char* const CUT_SHORT = R"sh(
  out=$2/shell.out
  stored() { ls "$folder" 2> /dev/null | grep -vc '\.'; }
  under() { for kid in $(ps -o pid= --ppid $1); do echo $kid; under $kid; done; }
  [ "$end" = alt+F4 ] && { openbox --sm-disable > /dev/null 2>&1 & wm=$!; }
  QUILVO_E2E_STAY=1 QUILVO_E2E_TIMEOUT=200 "$1" > "$out" 2>&1 & shell=$!
  if [ -n "$after" ]; then
    # The moment of the pick as the disk sees it: the batch's note, written before its first byte
    # (the page's answer reaches the output only once the shell's main thread gets to it). The
    # engine is found first, so the kill itself comes as close to its moment as it can.
    for i in $(seq 36000); do ls "$folder"/*.note > /dev/null 2>&1 && break; sleep 0.005; done
    picked=$(date +%s%N)
    engine=$(under $shell)
    sleep $(awk "BEGIN { d = $after - ($(date +%s%N) - $picked) / 1e9; print (d > 0 ? d : 0) }")
  else
    for i in $(seq 18000); do grep -q E2E-RESULT "$out" && break; sleep 0.01; done
    picked=$(date +%s%N)
    for i in $(seq 6000); do
      [ "$(stored)" -ge 40 ] && [ $(( $(date +%s%N) - picked )) -ge 1000000000 ] && break
      sleep 0.02
    done
    engine=$(under $shell)
  fi
  case $end in
    # This shell's window alone (other tests' windows may share the display), then the key as typed:
    # a key chained after the search would be sent to the window, which the window manager never sees.
    alt+F4) xdotool search --pid $shell --onlyvisible --name '^Quilvo Accounting$' windowactivate --sync
            xdotool key --delay 0 alt+F4 ;;
    TERM) kill -TERM $shell ;;
    KILL) kill -KILL $shell $engine ;;
  esac
  echo "E2E-ENDED $(( ($(date +%s%N) - picked) / 1000000 )) ms after the pick, $(stored) files stored" >> "$out"
  wait $shell
  kill -KILL $engine 2> /dev/null
  for kid in $engine; do for i in $(seq 300); do kill -0 $kid 2> /dev/null || break; sleep 0.1; done; done
  [ -n "$wm" ] && kill $wm
  noted=$(cat "$folder"/*.note 2> /dev/null | grep -o '"id":' | wc -l)
  echo "E2E-NOTED $noted" >> "$out"
  sed -i "s/@NOTED@/$noted/" $2/restart.js
  QUILVO_E2E_SCRIPT=$2/restart.js QUILVO_E2E_EARLY_SCRIPT=$2/at-start.js QUILVO_E2E_TIMEOUT=100 "$1" >> "$out" 2>&1
  cat "$out"
)sh";

// The message the next start shows for the files it finds neither stored nor recorded.
std::string left_over_message(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0] + " wurde nicht abgelegt";
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, names.size()); ++i) shown += (i ? ", " : "") + names[i];
  if (names.size() > 3) shown += " und " + std::to_string(names.size() - 3) + " weitere";
  return std::to_string(names.size()) + " Dateien wurden nicht abgelegt: " + shown;
}

// What one cut-short run left: the names picked, the records at the next start (id: size), their
// names, the files the start named as not added, how many records the notes held, and what the
// start found before it settled anything.
struct CutShort {
  std::vector<std::string> picked;
  std::map<std::string, std::uintmax_t> recorded;
  std::set<std::string> recorded_names;
  std::vector<std::string> named;
  std::size_t noted = 0;
  Json at_start;
};

CutShort cut_short(const Profile& profile, const std::string& end, const std::string& after, const std::string& pick,
                   std::map<std::string, std::string> env) {
  std::ofstream(profile.root() / "at-start.js") << AT_START;
  std::ofstream(profile.root() / "restart.js") << AFTER_RESTART;
  ShellRun run = profile.run_sh("end=" + end + " after=" + after + " folder=" + profile.receipt_store().string() + CUT_SHORT,
                                pick, env);
  CutShort seen;
  const std::vector<std::string> results = run.lines("E2E-RESULT ");
  const std::vector<std::string> noted = run.lines("E2E-NOTED ");
  for (const std::string& ended : run.lines("E2E-ENDED ")) std::printf("ended %s\n", ended.c_str());
  EXPECT_EQ(results.size(), 2u) << run.out << run.err;
  if (results.size() != 2 || noted.size() != 1) return seen;
  const Json picked = Json::parse(results[0]), restarted = Json::parse(results[1]);
  EXPECT_TRUE(restarted.contains("docs") && restarted.contains("atStart")) << results[1];
  if (!restarted.contains("docs") || !restarted.contains("atStart")) return seen;
  seen.picked = picked.get<std::vector<std::string>>();
  for (const Json& d : restarted["docs"]) {
    seen.recorded[d["id"].get<std::string>()] = d["size"].get<std::uintmax_t>();
    seen.recorded_names.insert(d["name"].get<std::string>());
  }
  seen.at_start = restarted["atStart"];
  seen.named = seen.at_start["named"].get<std::vector<std::string>>();
  seen.noted = std::stoul(noted[0]);
  return seen;
}

// Every stored file has its record and every record its whole file; no file is recorded twice; no
// part of a file stopped on its way is left; the files of the batch without a record are the ones
// the start named, in the order picked, and the one warning says so.
void expect_accounted_for(const Profile& profile, const CutShort& seen) {
  EXPECT_EQ(stored_receipts(profile), seen.recorded) << "every stored file has its record, every record its whole file";
  EXPECT_EQ(seen.recorded_names.size(), seen.recorded.size()) << "no file twice";
  std::vector<std::string> not_taken;
  for (const std::string& name : seen.picked) {
    if (!seen.recorded_names.contains(name)) not_taken.push_back(name);
  }
  EXPECT_EQ(seen.named, not_taken) << "every file of the batch without a record is named";
  if (not_taken.empty()) {
    EXPECT_EQ(seen.at_start["pills"], Json::array());
  } else {
    EXPECT_EQ(seen.at_start["pills"], Json::array({left_over_message(not_taken)}));
  }
  for (const auto& entry : fs::directory_iterator(profile.receipt_store())) {
    EXPECT_NE(entry.path().extension(), ".part") << "a file stopped on its way is gone after the next start";
  }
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
    const CutShort seen = cut_short(profile, c.end, "", PICK_MANY, env);
    ASSERT_EQ(seen.picked.size(), static_cast<std::size_t>(FILES));
    expect_accounted_for(profile, seen);
    EXPECT_GE(seen.recorded.size(), 40u);
    EXPECT_LT(seen.recorded.size(), static_cast<std::size_t>(FILES)) << "the intake was cut short";
    EXPECT_EQ(seen.noted, static_cast<std::size_t>(FILES)) << "the cut batch stays noted for the next start";
    const auto saved = seen.at_start["records"].get<std::size_t>();
    if (c.orderly) {
      EXPECT_EQ(saved, seen.recorded.size()) << "closing saved the record of every file stored";
    } else {
      EXPECT_LE(saved, seen.recorded.size()) << "what the kill cut off, the notes gave back";
    }
  }
}

// A kill of the whole app (shell and engine) at any moment after a pick, from the first hundredths
// of a second on, before the page's records can have reached the disk: at the next start every
// stored file has its record and every file of the batch without one is named. A kill before the
// batch's note is on disk finds nothing stored and nothing to name.
TEST(IntakeCutShortE2E, AKillAtAnyMomentAfterAPickLeavesNothingUnaccountedFor) {
  struct Case {
    const char* files;
    int count;
    const char* size;
    std::vector<const char*> moments;  // seconds after the batch's note is on disk
  };
  const Case kinds[] = {{"120 small", 120, "(64 << 10) + i * 531", {"0.02", "0.05", "0.1", "0.2", "0.4", "1"}},
                        {"4 large", 4, "(40 << 20) + i", {"0.02", "0.3", "1", "2", "4"}}};
  int with_stored_files = 0, with_named_files = 0;
  for (const Case& kind : kinds) {
    const std::string pick = pick_script(kind.count, kind.size);
    for (const char* after : kind.moments) {
      SCOPED_TRACE(std::string(kind.files) + " files, killed " + after + " s after the pick");
      Profile profile;
      const CutShort seen = cut_short(profile, "KILL", after, pick, {{"QUILVO_E2E_TIMEOUT", "200"}});
      ASSERT_EQ(seen.picked.size(), static_cast<std::size_t>(kind.count));
      expect_accounted_for(profile, seen);
      if (seen.noted == 0) {
        EXPECT_TRUE(seen.recorded.empty() && seen.named.empty()) << "nothing noted, nothing stored";
      } else {
        EXPECT_EQ(seen.noted, static_cast<std::size_t>(kind.count)) << "a batch is noted whole";
      }
      std::printf("%s files, killed %s s after the pick: %zu noted, %zu recorded, %zu named\n", kind.files, after,
                  seen.noted, seen.recorded.size(), seen.named.size());
      with_stored_files += seen.recorded.empty() ? 0 : 1;
      with_named_files += seen.named.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(with_stored_files, 0) << "some kill came after files were stored";
  EXPECT_GT(with_named_files, 0) << "some kill came before the batch was stored whole";
}

}  // namespace
