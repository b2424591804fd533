// What the real window says about a receipt is what the disk holds: a file cut short or grown behind
// the app's back is called damaged and kept out of the export, a file with a second name is read
// whole and one that cannot be read is told so, a delete the file system refuses
// keeps the receipt, receipts moved out of IndexedDB read back whole, and a few hundred files picked
// at once arrive byte for byte.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Four receipts of March 2026, each with bytes of its own; the last travels in two parts.
const std::string PICK_MARCH = std::string(RECEIPT_STEPS) + R"js(
  const march = [['lieferant_2026-03.pdf', 3 << 20], ['amazon_2026-03-04.pdf', (1 << 20) + 17],
                 ['sumup_2026-03.pdf', 9 << 10], ['revolut_2026-03.pdf', (12 << 20) + 3]];
  const shas = {}, files = [];
  for (const [i, [name, size]] of march.entries()) {
    const bytes = receiptBytes(i, size);
    shas[name] = await sha(bytes);
    files.push(new File([bytes], name, { type: 'application/pdf' }));
  }
  pickFiles(files);
  const message = await until(() => pills.find((p) => /abgelegt/.test(p)));
  const docs = JSON.parse(localStorage.getItem('quilvo-accounting')).docs;
  return { message, shas, ids: Object.fromEntries(docs.map((d) => [d.name, d.id])) };
)js";

// Sets a file to size bytes: cut short, or grown by bytes appended as another program would.
void resize_to(const fs::path& file, std::uintmax_t size) {
  const std::uintmax_t now = fs::file_size(file);
  if (size <= now) return fs::resize_file(file, size);
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(size - now, 'x');
}

std::map<std::string, std::string> by_file_name(const std::map<std::string, std::string>& entries) {
  std::map<std::string, std::string> named;
  for (const auto& [path, sha] : entries) named[path.substr(path.rfind('/') + 1)] = sha;
  return named;
}

TEST(ReceiptDiskE2E, AReceiptWhoseFileIsNotItsSizeIsCalledDamagedAndLeftOutOfTheExportByName) {
  struct Damage {
    std::string name;
    std::uintmax_t size;  // what its file holds afterwards
    std::string viewer;   // what the viewer says
  };
  struct Case {
    const char* what;
    std::vector<Damage> damaged;
    std::string message;
  };
  const Case cases[] = {
      {"cut short", {{"lieferant_2026-03.pdf", 3 << 19, "Die Datei ist beschädigt – 1,5 MB von 3,0 MB vorhanden."}},
       "Export gespeichert – lieferant_2026-03.pdf ist beschädigt und fehlt im Export"},
      {"grown", {{"lieferant_2026-03.pdf", (3 << 20) + (100 << 10), "Die Datei ist beschädigt – 3,1 MB statt 3,0 MB vorhanden."}},
       "Export gespeichert – lieferant_2026-03.pdf ist beschädigt und fehlt im Export"},
      // Sizes whose labels read alike are told in bytes; a file emptied, or cut at a part's end.
      {"every one, nothing left to export",
       {{"lieferant_2026-03.pdf", (3 << 20) - 1, "Die Datei ist beschädigt – 3.145.727 Bytes von 3.145.728 Bytes vorhanden."},
        {"amazon_2026-03-04.pdf", 0, "Die Datei ist beschädigt – 0 KB von 1,0 MB vorhanden."},
        {"sumup_2026-03.pdf", (9 << 10) + 1, "Die Datei ist beschädigt – 9.217 Bytes statt 9.216 Bytes vorhanden."},
        {"revolut_2026-03.pdf", 8 << 20, "Die Datei ist beschädigt – 8,0 MB von 12,0 MB vorhanden."}},
       "Nichts exportiert – 4 beschädigte Belege fehlen im Export: lieferant_2026-03.pdf, amazon_2026-03-04.pdf, "
       "sumup_2026-03.pdf und 1 weitere"},
  };
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  bool snapshot_taken = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile profile;
    ShellRun picked = profile.run(PICK_MARCH);
    const Json taken = picked.result();
    ASSERT_TRUE(taken.is_object()) << picked.out << picked.err;
    ASSERT_EQ(taken["message"], "4 Belege abgelegt");
    Json damaged_names = Json::array();
    for (const Damage& d : c.damaged) {
      resize_to(profile.receipt_store() / taken["ids"][d.name].get<std::string>(), d.size);
      damaged_names.push_back(d.name);
    }

    // The first damaged receipt of the first case is also saved as a snapshot, to be looked at.
    const Json snapshot = snapshot_taken ? Json() : Json("receipt-damaged");
    ShellRun shown = profile.run(std::string(RECEIPT_STEPS) + "let snapshot = " + snapshot.dump() + ";" + R"js(
      await toMonth('2026-03');
      const viewer = {};
      for (const name of )js" + damaged_names.dump() + R"js() {
        rowOf(name).querySelector('[data-view]').click();
        viewer[name] = (await until(() => document.querySelector('#vb .empty'))).textContent;
        if (snapshot) {
          await sleep(1000);  // the dialog's entrance has played
          await window.webkit.messageHandlers.e2eSnapshot.postMessage(snapshot);
        }
        snapshot = null;
        document.querySelector('.ov [data-x]').click();
        await until(() => !document.querySelector('.ov'));
      }
      document.getElementById('zipBtn').click();
      const message = await until(() => pills.find((p) => /^(Export|Nichts exportiert)/.test(p)), 200000);
      const docs = JSON.parse(localStorage.getItem('quilvo-accounting')).docs;
      return { viewer, message, statuses: Object.fromEntries(docs.map((d) => [d.name, d.status])) };
    )js", {{"QUILVO_E2E_TIMEOUT", "240"}, {"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
    snapshot_taken = true;
    const Json seen = shown.result();
    ASSERT_TRUE(seen.is_object()) << shown.out << shown.err;

    Json statuses = Json::object();
    std::map<std::string, std::string> exported;
    for (auto& [name, sha] : taken["shas"].items()) {
      statuses[name] = "done";
      exported[name] = sha.get<std::string>();
    }
    for (const Damage& d : c.damaged) {
      EXPECT_EQ(seen["viewer"][d.name], d.viewer);
      statuses[d.name] = "open";
      exported.erase(d.name);
    }
    EXPECT_EQ(seen["message"], c.message);
    EXPECT_EQ(seen["statuses"], statuses) << "only what is in the archive counts as handed over";
    const fs::path archive = profile.downloads() / "Quilvo Accounting 2026-03.zip";
    if (exported.empty()) {
      EXPECT_FALSE(fs::exists(archive)) << "nothing to pack, no archive";
    } else {
      EXPECT_EQ(by_file_name(zip_entry_shas(archive)), exported) << "the whole receipts byte for byte, no damaged one";
    }
  }
}

// A receipt whose file has a second name (a backup made with `cp -al` on the same disk) is the
// receipt, shown and exported whole; one whose name holds something that cannot be read (here a
// folder) is told as unreadable, not as missing, stays open and is named by the export.
TEST(ReceiptDiskE2E, AFileWithASecondNameIsShownAndExportedWholeAndOneThatCannotBeReadIsToldSo) {
  Profile profile;
  ShellRun picked = profile.run(PICK_MARCH);
  const Json taken = picked.result();
  ASSERT_TRUE(taken.is_object()) << picked.out << picked.err;
  ASSERT_EQ(taken["message"], "4 Belege abgelegt");
  const fs::path store = profile.receipt_store(), backup = profile.root() / "backup";
  fs::create_directories(backup);
  const std::string linked = taken["ids"]["lieferant_2026-03.pdf"], unreadable = taken["ids"]["sumup_2026-03.pdf"];
  fs::create_hard_link(store / linked, backup / linked);
  fs::remove(store / unreadable);
  fs::create_directory(store / unreadable);

  ShellRun shown = profile.run(std::string(RECEIPT_STEPS) + R"js(
    await toMonth('2026-03');
    const view = async (name) => {
      rowOf(name).querySelector('[data-view]').click();
      const body = await until(() => document.querySelector('#vb iframe, #vb .empty'));
      const seen = body.matches('iframe') ? { sha: await sha(await (await fetch(body.src)).arrayBuffer()) }
                                          : { text: body.textContent };
      if (!body.matches('iframe')) {
        await sleep(1000);  // the dialog's entrance has played
        await window.webkit.messageHandlers.e2eSnapshot.postMessage('receipt-unreadable');
      }
      document.querySelector('.ov [data-x]').click();
      await until(() => !document.querySelector('.ov'));
      return seen;
    };
    const viewer = { unreadable: await view('sumup_2026-03.pdf'), linked: await view('lieferant_2026-03.pdf') };
    document.getElementById('zipBtn').click();
    const message = await until(() => pills.find((p) => /^Export/.test(p)));
    const named = [...document.querySelectorAll('#toast.stay.on .names li')].map((li) => li.textContent);
    const docs = JSON.parse(localStorage.getItem('quilvo-accounting')).docs;
    await sleep(1000);
    await window.webkit.messageHandlers.e2eSnapshot.postMessage('export-left-out');
    return { viewer, message, named, statuses: Object.fromEntries(docs.map((d) => [d.name, d.status])) };
  )js", {{"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
  const Json seen = shown.result();
  ASSERT_TRUE(seen.is_object()) << shown.out << shown.err;
  EXPECT_EQ(seen["viewer"]["linked"]["sha"], taken["shas"]["lieferant_2026-03.pdf"]) << "shown whole";
  EXPECT_EQ(seen["viewer"]["unreadable"]["text"], "Die Datei konnte nicht gelesen werden – keine gewöhnliche Datei.");
  EXPECT_EQ(seen["message"], "Export gespeichert – sumup_2026-03.pdf konnte nicht gelesen werden und fehlt im Export");
  EXPECT_EQ(seen["named"], Json::array({"sumup_2026-03.pdf"}));
  EXPECT_EQ(seen["statuses"], Json::parse(R"({"lieferant_2026-03.pdf": "done", "amazon_2026-03-04.pdf": "done",
                                              "sumup_2026-03.pdf": "open", "revolut_2026-03.pdf": "done"})"));
  std::map<std::string, std::string> exported;
  for (auto& [name, sha] : taken["shas"].items()) exported[name] = sha.get<std::string>();
  exported.erase("sumup_2026-03.pdf");
  EXPECT_EQ(by_file_name(zip_entry_shas(profile.downloads() / "Quilvo Accounting 2026-03.zip")), exported)
      << "the receipt with a second name exported byte for byte";
  EXPECT_EQ(fs::hard_link_count(store / linked), 2u) << "its backup left as it was";
}

// The immutable flag of a file (as `chattr +i` sets it) until it is cleared or this goes.
class Immutable {
 public:
  explicit Immutable(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY)) {
    int flags = 0;
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~Immutable() {
    clear();
    if (fd_ >= 0) ::close(fd_);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  bool set() const { return set_; }
  void clear() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags &= ~FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0)) {
      set_ = false;
    }
  }

 private:
  int fd_;
  bool set_ = false;
};

// Deletes a receipt as the user does (its row's button, then "Entfernen") and tells what followed.
const std::string DELETE_LIEFERANT = std::string(RECEIPT_STEPS) + R"js(
  await toMonth('2026-03');
  rowOf('lieferant_2026-03.pdf').querySelector('[data-del]').click();
  (await until(() => document.querySelector('.ov [data-ok]'))).click();
  const message = await until(() => pills.find((p) => /entfernt/.test(p)));
  await sleep(300);
  return { message, rows: [...document.querySelectorAll('#main .doc [data-view]')].map((b) => b.textContent),
           records: JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => d.name) };
)js";

TEST(ReceiptDiskE2E, ADeleteTheFileSystemRefusesKeepsTheReceiptAndSaysWhyUntilItCanGo) {
  Profile profile;
  ShellRun picked = profile.run(PICK_MARCH);
  const Json taken = picked.result();
  ASSERT_TRUE(taken.is_object()) << picked.out << picked.err;
  const fs::path file = profile.receipt_store() / taken["ids"]["lieferant_2026-03.pdf"].get<std::string>();
  Immutable immutable(file);
  if (!immutable.set()) GTEST_SKIP() << "setting a file immutable needs root and a file system that has the flag";

  Json refused = page(profile, DELETE_LIEFERANT);
  EXPECT_EQ(refused["message"], "lieferant_2026-03.pdf konnte nicht entfernt werden – Datei ist schreibgeschützt");
  EXPECT_EQ(refused["rows"].size(), 4u) << refused;
  EXPECT_EQ(refused["records"].size(), 4u) << "the record stays with its bytes: " << refused;
  EXPECT_EQ(fs::file_size(file), std::uintmax_t{3} << 20);

  immutable.clear();
  Json removed = page(profile, DELETE_LIEFERANT);
  EXPECT_EQ(removed["message"], "Beleg entfernt");
  const Json others = Json::parse(R"(["amazon_2026-03-04.pdf", "sumup_2026-03.pdf", "revolut_2026-03.pdf"])");
  EXPECT_EQ(removed["records"], others);
  EXPECT_EQ(removed["rows"].size(), 3u) << removed;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(stored_receipts(profile).size(), 3u) << "the other receipts' files stay";
}

// The bytes in the engine's IndexedDB folders of the profile.
std::uintmax_t indexeddb_bytes(const Profile& profile) {
  std::uintmax_t bytes = 0;
  std::error_code none;
  for (auto it = fs::recursive_directory_iterator(profile.root() / "data", none); it != fs::recursive_directory_iterator();
       it.increment(none)) {
    const std::string path = it->path().string();
    if (path.find("/IndexedDB/") != std::string::npos && it->is_regular_file(none)) bytes += it->file_size(none);
  }
  return bytes;
}

// Receipts an older version kept in IndexedDB (the e2e build's QUILVO_E2E_STORE=indexeddb makes the
// collector keep them there, as it did) move to the shell's store at the next start; then the
// database is deleted, its space comes back, and every receipt reads back whole in the month export.
TEST(ReceiptDiskE2E, ReceiptsMovedOutOfIndexedDbReadBackWholeAndTheDatabaseIsGone) {
  Profile profile;
  ShellRun seeded = profile.run(PICK_MARCH, {{"QUILVO_E2E_STORE", "indexeddb"}});
  const Json taken = seeded.result();
  ASSERT_TRUE(taken.is_object()) << seeded.out << seeded.err;
  ASSERT_EQ(taken["message"], "4 Belege abgelegt");
  ASSERT_TRUE(stored_receipts(profile).empty()) << "the bytes went to IndexedDB";
  const std::uintmax_t before = indexeddb_bytes(profile);
  ASSERT_GT(before, std::uintmax_t{15} << 20) << "the receipts' bytes are in the engine's IndexedDB folder";

  // The move is done once the database is gone; the engine's list is what is there then.
  Json moved = page(profile, std::string(RECEIPT_STEPS) + R"js(
    await until(async () => !(await indexedDB.databases()).some((d) => d.name === 'quilvo-accounting-files'), 100000);
    return { after: await indexedDB.databases() };
  )js");
  EXPECT_EQ(moved["after"], Json::array()) << moved;
  std::map<std::string, std::uintmax_t> stored = stored_receipts(profile);
  EXPECT_EQ(stored.size(), 4u);
  for (auto& [name, id] : taken["ids"].items()) EXPECT_TRUE(stored.contains(id.get<std::string>())) << name;
  EXPECT_LT(indexeddb_bytes(profile), before / 8) << "the database's space came back: " << before << " bytes before";

  ShellRun exported = profile.run(std::string(RECEIPT_STEPS) + R"js(
    await toMonth('2026-03');
    document.getElementById('zipBtn').click();
    const message = await until(() => pills.find((p) => /^(Export|Nichts exportiert)/.test(p)), 200000);
    return { message };
  )js", {{"QUILVO_E2E_TIMEOUT", "240"}});
  const Json seen = exported.result();
  ASSERT_TRUE(seen.is_object()) << exported.out << exported.err;
  EXPECT_EQ(seen["message"], "Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt");
  EXPECT_LT(indexeddb_bytes(profile), before / 8);
  std::map<std::string, std::string> shas;
  for (auto& [name, sha] : taken["shas"].items()) shas[name] = sha.get<std::string>();
  EXPECT_EQ(by_file_name(zip_entry_shas(profile.downloads() / "Quilvo Accounting 2026-03.zip")), shas);
}

// In the window the receipts' bytes never go to IndexedDB: a start, the first or a later one, leaves
// no file database there (one made empty would stay, as nothing moves out of it to delete it).
TEST(ReceiptDiskE2E, AStartInTheWindowLeavesNoFileDatabaseInIndexedDb) {
  Profile profile;
  for (const char* start : {"first", "later"}) {
    SCOPED_TRACE(start);
    Json databases = page(profile, std::string(RECEIPT_STEPS) + R"js(
      await sleep(2000);  // the collector's opening of its stores has ended
      return indexedDB.databases();
    )js");
    EXPECT_EQ(databases, Json::array());
  }
}

// 300 files of many sizes (a byte, up to three parts of 8 MiB, one exactly a part) picked at once.
TEST(ReceiptDiskE2E, ThreeHundredFilesPickedAtOnceArriveByteExactOnceEachInTheOrderPicked) {
  Profile profile;
  ShellRun run = profile.run(std::string(RECEIPT_STEPS) + R"js(
    const PART = 8 << 20;
    const large = { 7: PART + 1, 60: PART, 113: 2 * PART + 5, 170: PART - 1, 231: PART + 4096, 298: 3 * PART };
    const files = [], shas = {};
    for (let i = 0; i < 300; i++) {
      const size = large[i] ?? (i === 0 ? 1 : 1 + ((i * 7919) % 400) * 1024 + (i % 13));
      const name = `beleg-${String(299 - i).padStart(3, '0')}_2026-03.pdf`;
      const bytes = receiptBytes(i, size);
      shas[name] = await sha(bytes);
      files.push(new File([bytes], name, { type: 'application/pdf' }));
    }
    pickFiles(files);
    const message = await until(() => pills.find((p) => /abgelegt|gespeichert/.test(p)), 280000);
    return { message, picked: files.map((f) => f.name), shas,
             docs: JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => ({ id: d.id, name: d.name, size: d.size })),
             rows: [...document.querySelectorAll('#main .doc')].length,
             noted: localStorage.getItem('quilvo-accounting-intake') };
  )js", {{"QUILVO_E2E_TIMEOUT", "300"}});
  const Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["message"], "300 Belege abgelegt");
  EXPECT_TRUE(seen["noted"].is_null()) << "a batch that ended leaves nothing noted";
  Json names = Json::array();
  std::map<std::string, std::uintmax_t> recorded;
  for (const Json& d : seen["docs"]) {
    names.push_back(d["name"]);
    recorded[d["id"].get<std::string>()] = d["size"].get<std::uintmax_t>();
  }
  EXPECT_EQ(names, seen["picked"]) << "the records are in the order picked (names sort the other way)";
  EXPECT_EQ(recorded.size(), 300u) << "each id once";
  EXPECT_EQ(stored_receipts(profile), recorded) << "one file per record, of its size, and no other";
  int differing = 0;
  for (const Json& d : seen["docs"]) {
    const std::string bytes = read_file(profile.receipt_store() / d["id"].get<std::string>());
    if (sha256_of(bytes) != seen["shas"][d["name"].get<std::string>()]) ++differing;
  }
  EXPECT_EQ(differing, 0) << "every stored file is its receipt byte for byte";
  for (const auto& entry : fs::directory_iterator(profile.receipt_store())) {
    EXPECT_NE(entry.path().extension(), ".part") << "nothing half written is left: " << entry.path();
  }
}

}  // namespace
