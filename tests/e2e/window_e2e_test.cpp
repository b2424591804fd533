// End-to-end tests of what the real window takes from the desktop: files dragged onto it, the file
// chooser, its icon and window class, its page coming back after the web process ended, German in
// the web view's own controls, and Escape pressed inside a framed receipt. Each run starts the e2e build of the shell on the virtual display
// while a driver script acts on that display as a user would: a real drag from a small drag source
// window with synthetic pointer input (XTest), keys, and xprop.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds size bytes where byte i is (i * 7 + seed) mod 256, so each file a test writes can be
// checked again byte for byte from its size and seed alone; with seed 3 the bytes run 3, 10, 17, …
// and byte 37 is (259 + 3) mod 256 = 6.
std::string bytes_of(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The arithmetic is done in std::size_t before the cast, so large i wraps by the modulo and not
  // by a char overflow.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
  return bytes;
}

// Turns bytes into a JSON array of numbers 0–255, the form the page script returns through
// Uint8Array, so a byte such as 0xE4 compares as 228 and not as a negative char.
Json as_array(const std::string& bytes) {
  Json array = Json::array();
  for (char c : bytes) array.push_back(static_cast<unsigned char>(c));
  return array;
}

// Records, from the page's start, the changes of the drop zone's "over" state, the messages shown
// and what the shell hands over; waits for a message with `until` (or, without one, for the driver's
// key F8), and returns them with the stored receipts and their bytes.
std::string watching_page(const std::string& until = "") {
  // The `until` text is spliced between single quotes without escaping, so it must hold no quote
  // or backslash. The wait gives up after 1000 rounds of 100 ms, about 100 s. "over" starts as
  // false and records only changes, and messages only differ from the one before. Each receipt is
  // read back through store_read with the key the page's own store puts sent, up to 1 << 20 =
  // 1048576 bytes. A reply not of the form "<digits> <base64>" gives null.
  return R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const over = [], messages = [], handed = [];
    let dropRanAt = null;  // when the page's drop hook ran (ms since 1970)
    const hook = window.__quilvoDesktopDrop;
    window.__quilvoDesktopDrop = (detail) => {
      handed.push(detail);
      if (JSON.parse(detail).phase === 'drop') dropRanAt = Date.now();
      return hook(detail);
    };
    // The receipt store's key, as the collector's own puts carry it.
    let storeKey = null;
    const plainFetch = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).includes('/.store/')) storeKey = init.headers['X-Quilvo-Store'];
      return plainFetch(url, init);
    };
    new MutationObserver((changes) => {
      for (const c of changes) {
        if (c.target.id !== 'drop' || c.attributeName !== 'class') continue;
        const lit = c.target.classList.contains('over');
        if (lit !== (over[over.length - 1] || false)) over.push(lit);
      }
      const pill = document.getElementById('toast');
      const text = pill && pill.classList.contains('on') ? pill.textContent : '';
      if (text && messages[messages.length - 1] !== text) messages.push(text);
    }).observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
    let ended = false;
    document.addEventListener('keydown', (e) => { if (e.key === 'F8') ended = true; }, true);
    const until = ')js" + until + R"js(';
    for (let i = 0; i < 1000 && !(until ? messages.some((m) => m.includes(until)) : ended); i++) await sleep(100);
    await sleep(1000);  // anything that would come after it
    const docs = (JSON.parse(localStorage.getItem('quilvo-accounting') || '{}').docs || []).filter((d) => !d.sample);
    const bytes = {};
    for (const d of docs) {
      const line = await window.quilvo.invoke('store_read', { key: storeKey, reads: [{ id: d.id, offset: 0, length: 1 << 20 }] });
      bytes[d.name] = /^\d+ /.test(line) ? Array.from(Uint8Array.fromBase64(line.slice(line.indexOf(' ') + 1))) : null;
    }
    return { over, messages, bytes, handed, dropRanAt, href: location.href, month: document.querySelector('.mon')?.textContent,
             docs: docs.map((d) => ({ name: d.name, type: d.type, size: d.size, month: d.month, src: d.src })) };
  )js";
}

// Two drags: the folder alone, then a mix of an XML file, a JPEG, a folder, an empty PDF and a PDF
// whose name starts with a month; only the three non-empty files should become receipts.
TEST(WindowE2E, FilesDraggedOntoTheWindowAreAddedAsByADropInTheCollector) {
  Profile profile;
  fs::path drop = profile.root() / "drop";
  fs::create_directories(drop / "Belege 2025");
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Rechnung><Name>Bäckerei für Brot</Name></Rechnung>\n";
  const std::string jpg = bytes_of(2600, 3), pdf = "%PDF-1.4\n" + bytes_of(4100, 11);
  std::ofstream(drop / "e-rechnung.xml", std::ios::binary) << xml;
  std::ofstream(drop / "foto.jpg", std::ios::binary) << jpg;
  std::ofstream(drop / "2026-11_rechnung.pdf", std::ios::binary) << pdf;
  std::ofstream(drop / "leer.pdf");
  std::ofstream(drop / "Belege 2025" / "innen.pdf") << "%PDF in a folder";

  // Each path is quoted in the driver lines because the folder name holds a space.
  std::string d = drop.string();
  // "shot dropped" takes a picture after the second drag; the page itself waits for the message
  // holding "abgelegt".
  ShellRun run = run_with_driver(profile, watching_page("abgelegt"), R"sh(
    drag files ")sh" + d + R"sh(/Belege 2025"
    drag files ")sh" + d + "/e-rechnung.xml\" \"" + d + "/foto.jpg\" \"" + d + "/Belege 2025\" \"" + d +
                                                   "/leer.pdf\" \"" + d + R"sh(/2026-11_rechnung.pdf"
    shot dropped
  )sh");
  // result() is the page script's returned object; when it is not an object the run's output and
  // errors are printed instead.
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  // The month of a name without one is the month being viewed, whatever today is.
  std::string viewed = seen["docs"].size() == 3 ? seen["docs"][0]["month"].get<std::string>() : "";
  // Order and fields matter: the XML counts as "mail", the JPEG as "other", and the PDF named
  // 2026-11_… takes the month 2026-11 from its name.
  Json expected = Json::array({
      {{"name", "e-rechnung.xml"}, {"type", "application/xml"}, {"size", xml.size()}, {"month", viewed}, {"src", "mail"}},
      {{"name", "foto.jpg"}, {"type", "image/jpeg"}, {"size", jpg.size()}, {"month", viewed}, {"src", "other"}},
      {{"name", "2026-11_rechnung.pdf"}, {"type", "application/pdf"}, {"size", pdf.size()}, {"month", "2026-11"}, {"src", "mail"}},
  });
  // The folder given on its own and inside the mix and the zero-byte leer.pdf leave no record.
  EXPECT_EQ(seen["docs"], expected) << "the folder and the empty file add nothing";
  EXPECT_EQ(seen["bytes"]["e-rechnung.xml"], as_array(xml));
  EXPECT_EQ(seen["bytes"]["foto.jpg"], as_array(jpg));
  EXPECT_EQ(seen["bytes"]["2026-11_rechnung.pdf"], as_array(pdf));
  // One message for the whole second drop, counting three receipts; the first drag, a folder
  // alone, shows none.
  EXPECT_EQ(seen["messages"], Json::array({"3 Belege abgelegt"}));
  EXPECT_EQ(seen["month"], "november 2026") << "the view moves to the month of the last receipt added";
  // Two drags give true, false twice: once for the folder alone and once for the mix.
  EXPECT_EQ(seen["over"], Json::array({true, false, true, false}))
      << "the drop zone lights up while files, or a folder, are over the window";
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html");
  // The JSON handed to the page's drop hook is searched for the profile's root path; finding it
  // anywhere fails the test.
  EXPECT_EQ(seen["handed"].dump().find(profile.root().string()), std::string::npos) << "no path reaches the page";
}

// A month's receipts in one drop: every file arrives whole, each with its own bytes.
TEST(WindowE2E, ADropOfThreeHundredFilesArrivesByteExact) {
  // 300 files of 1000 + 37 · n bytes each: beleg-1.pdf has 1037 bytes and beleg-300.pdf 12100.
  Profile profile;
  fs::path drop = profile.root() / "monat";
  fs::create_directories(drop);
  constexpr unsigned COUNT = 300;
  for (unsigned n = 1; n <= COUNT; ++n) {
    std::ofstream(drop / ("beleg-" + std::to_string(n) + ".pdf"), std::ios::binary) << bytes_of(1000 + 37 * n, n);
  }
  // Waits up to 1200 rounds of 100 ms, about 120 s, for the message, then lists every stored
  // record with its id.
  std::string page = R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const toast = () => document.getElementById('toast')?.textContent || '';
    for (let i = 0; i < 1200 && !toast().includes('abgelegt'); i++) await sleep(100);
    const docs = JSON.parse(localStorage.getItem('quilvo-accounting') || '{}').docs || [];
    return { message: toast(), docs: docs.map((d) => ({ id: d.id, name: d.name, size: d.size })) };
  )js";
  ShellRun run = run_with_driver(profile, page, "drag files \"" + drop.string() + "\"/*\n");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["message"], "300 Belege abgelegt");
  // Each record's bytes in the receipt store against the same rule that made them.
  std::set<std::string> names, wrong;
  for (const Json& d : seen["docs"]) {
    std::string name = d["name"];
    names.insert(name);
    // For "beleg-17.pdf" the text after '-' is "17.pdf", and std::stoul stops at the dot, giving n
    // = 17.
    unsigned n = std::stoul(name.substr(name.find('-') + 1));
    std::string expected = bytes_of(1000 + 37 * n, n);
    // The bytes are read straight from the receipt store's file named by the record's id, not
    // through the page, and a size or content mismatch puts the name in `wrong`.
    if (d["size"] != expected.size() || read_file(profile.receipt_store() / d["id"].get<std::string>()) != expected) {
      wrong.insert(name);
    }
  }
  // Together, 300 records, 300 distinct names and no mismatch mean no file was lost, doubled or
  // mixed with another.
  EXPECT_EQ(seen["docs"].size(), COUNT);
  EXPECT_EQ(names.size(), COUNT);
  EXPECT_EQ(wrong, std::set<std::string>());
}

// Page-script lines: once the message pill shows text, the web view is photographed as name into
// QUILVO_E2E_SNAPSHOTS (to look at).
std::string snapshot_on_message(const std::string& text, const std::string& name) {
  // The observer disconnects on the first match, so one message gives one snapshot. It then checks
  // the pill's opacity every 50 ms and posts the snapshot once it is 1, or after 60 tries (about 3
  // s) regardless. `text` and `name` are spliced into single-quoted strings.
  return R"js(
    new MutationObserver((changes, watch) => {
      if (!document.querySelector('#toast.on span')?.textContent.includes(')js" + text + R"js(')) return;
      watch.disconnect();
      // Once the pill has faded in.
      const shown = () => getComputedStyle(document.getElementById('toast')).opacity === '1';
      const take = (tries) => (shown() || !tries ? window.webkit.messageHandlers.e2eSnapshot.postMessage(')js" + name + R"js(')
                                                  : setTimeout(() => take(tries - 1), 50));
      take(60);
    }).observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
  )js";
}

// The hooks' environment for a run that photographs the page: a state whose welcome is over.
std::map<std::string, std::string> photographed(const Profile& profile) {
  // The directory must exist before the shell is asked to write snapshots into it.
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  // A stored state with welcomed set to true and no docs, so pictures show the collector and not
  // its welcome.
  std::ofstream(profile.root() / "welcomed.json") << R"({"v": 1, "docs": [], "settings": {"welcomed": true}})";
  // Returned as extra environment for run_with_driver: where snapshots go and which state the
  // shell starts from.
  return {{"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}, {"QUILVO_E2E_STATE", (profile.root() / "welcomed.json").string()}};
}

// Compared character for character with the page's message, including the en dash and umlaut.
const std::string LOST_DROP = "Die abgelegten Dateien konnten nicht übernommen werden – bitte erneut ablegen.";

// The page takes a drop's files through a file input that the shell answers with them; a drop the
// page leaves untaken is named, and must not answer the chooser that the user opens next.
TEST(WindowE2E, ADropThePageDoesNotTakeLeavesTheNextChooserToTheUser) {
  // The page's wrapper withholds the first drop phase from the real hook: `passed++` is 0, which
  // is falsy, the first time. So that drop's files are never taken, and later phases and drops
  // pass through.
  Profile profile;
  fs::path first = profile.root() / "amazon_2026-10-12.pdf", second = profile.root() / "sumup_2026-10-13.pdf";
  std::ofstream(first) << "%PDF-1.4 first\n";
  std::ofstream(second) << "%PDF-1.4 second\n";
  std::string page = R"js(
    const take = window.__quilvoDesktopDrop;
    let passed = 0;
    window.__quilvoDesktopDrop = (detail) => { if (JSON.parse(detail).phase !== 'drop' || passed++) return take(detail); };
  )js" + watching_page();
  // The pointer is moved onto the window before each key so that the keys reach it. ctrl+n opens
  // the chooser, and F8 ends watching_page's wait.
  ShellRun run = run_with_driver(profile, page, R"sh(
    drag files ")sh" + first.string() + R"sh("
    xdotool mousemove 700 450 sleep 0.5 key ctrl+n
    wait_for E2E-CHOOSER
    drag files ")sh" + second.string() + R"sh("
    sleep 1
    xdotool mousemove 700 450 sleep 0.5 key F8
  )sh");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  // A line "E2E-CHOOSER " with a JSON object shows the chooser was really opened for the user.
  EXPECT_TRUE(run.json("E2E-CHOOSER ").is_object()) << "the chooser opened for the user, not answered by the drop";
  ASSERT_EQ(seen["docs"].size(), 1u) << seen.dump();
  // Only the second drop's file is added; the untaken first file does not ride along with it.
  EXPECT_EQ(seen["docs"][0]["name"], "sumup_2026-10-13.pdf") << "the next drop brings its own files only";
  // The lost drop is named first, then the second drop's single receipt.
  EXPECT_EQ(seen["messages"], Json::array({LOST_DROP, "1 Beleg abgelegt"}));
}

// A drop while the page is busy (its main thread held for 9 s from the drag's enter, past the 5 s
// the shell once gave the page's hook): the offer waits until the hook has run, the files arrive
// byte-exact once the page is free, and no chooser opens.
TEST(WindowE2E, ADropOnABusyPageArrivesOnceThePageIsFreeAndOpensNoChooser) {
  // Two PDFs, the second of 70009 bytes, dropped at once on a page whose main thread is busy.
  Profile profile;
  fs::path drop = profile.root() / "drop";
  fs::create_directories(drop);
  const std::string first = "%PDF-1.4\n" + bytes_of(3000, 5), second = "%PDF-1.4\n" + bytes_of(70000, 9);
  std::ofstream(drop / "amazon_2026-10-12.pdf", std::ios::binary) << first;
  std::ofstream(drop / "sumup_2026-10-13.pdf", std::ios::binary) << second;
  // On the enter phase a zero-delay timer spins the main thread for 9000 ms. It runs after the
  // hook returns, so the shell sees the hook answer but the page stays busy through the drop.
  std::string page = R"js(
    const take = window.__quilvoDesktopDrop;
    window.__quilvoDesktopDrop = (detail) => {
      if (JSON.parse(detail).phase === 'enter') {
        setTimeout(() => { for (const end = Date.now() + 9000; Date.now() < end;); }, 0);
      }
      return take(detail);
    };
  )js" + snapshot_on_message("abgelegt", "drop-busy-page") + watching_page("abgelegt");
  // photographed() gives the snapshot directory and a welcomed state, so the busy-page picture
  // shows the collector.
  ShellRun run = run_with_driver(profile, page, "drag files \"" + (drop / "amazon_2026-10-12.pdf").string() + "\" \"" +
                                                    (drop / "sumup_2026-10-13.pdf").string() + "\"\n",
                                 photographed(profile));
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  // "released" in the profile root holds a time in ms since 1970, the same unit as the page's
  // Date.now(), so the two can be subtracted.
  const long long released = std::stoll(read_file(profile.root() / "released"));
  ASSERT_TRUE(seen["dropRanAt"].is_number()) << seen.dump();
  // More than 5000 ms between that time and the page's drop hook running.
  EXPECT_GT(seen["dropRanAt"].get<long long>() - released, 5000) << "the page was busy past the drop's first 5 s";
  EXPECT_EQ(seen["messages"], Json::array({"2 Belege abgelegt"}));
  EXPECT_EQ(seen["bytes"]["amazon_2026-10-12.pdf"], as_array(first));
  EXPECT_EQ(seen["bytes"]["sumup_2026-10-13.pdf"], as_array(second));
  // No chooser line at all: the waiting drop never fell back to opening one.
  EXPECT_EQ(run.lines("E2E-CHOOSER"), std::vector<std::string>()) << "no chooser opened by itself";
}

// A drop's input whose offer is gone (a hook come too late, or a token nobody was given) is
// cancelled without a dialog and the page names the loss; the user's own chooser opens as before.
TEST(WindowE2E, ADropInputWithoutItsOfferIsCancelledAndNamedAndTheUsersChooserStillOpens) {
  // The chooser is answered with this file through QUILVO_E2E_PICK, set below.
  Profile profile;
  fs::path invoice = profile.root() / "amazon_2026-10-12.pdf";
  std::ofstream(invoice) << "%PDF-1.4 gewählt\n";
  // At the script's start, which runs as the shell's call of the hook does: as a user gesture.
  std::string page = R"js(
    window.__quilvoDesktopDrop(JSON.stringify({ phase: 'drop', files: 2, token: '00112233445566778899aabbccddeeff' }));
  )js" + snapshot_on_message("abgelegten", "drop-lost") + watching_page();
  // Starts from photographed()'s environment and adds the path the chooser picks.
  auto env = photographed(profile);
  env["QUILVO_E2E_PICK"] = invoice.string();
  // The first sleep lets the lost drop's message show before ctrl+n opens the user's chooser. The
  // second sleep lets the picked file be stored before F8 ends the page's wait.
  ShellRun run = run_with_driver(profile, page, R"sh(
    sleep 3
    xdotool mousemove 700 450 sleep 0.5 key ctrl+n
    wait_for E2E-CHOOSER
    sleep 3
    xdotool mousemove 700 450 sleep 0.5 key F8
  )sh", env);
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  // Exactly one chooser: the page's forged drop opened none.
  EXPECT_EQ(run.lines("E2E-CHOOSER ").size(), 1u) << "only the user's own chooser opened\n" << run.out;
  EXPECT_EQ(seen["messages"], Json::array({LOST_DROP, "1 Beleg abgelegt"}));
  ASSERT_EQ(seen["docs"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["docs"][0]["name"], "amazon_2026-10-12.pdf");
  // The picked file's bytes, with its umlaut, come back unchanged from the store.
  EXPECT_EQ(seen["bytes"]["amazon_2026-10-12.pdf"], as_array("%PDF-1.4 gewählt\n"));
}

// Text, a link and files dragged over and off again without a drop must add no receipt and show no
// message.
TEST(WindowE2E, TextALinkAndFilesTakenOffTheWindowAgainAddNothing) {
  Profile profile;
  fs::path file = profile.root() / "amazon_2026-10-12.pdf";
  std::ofstream(file) << "%PDF-1.4\n";
  // drag_away brings files over the window and takes them off again without dropping.
  ShellRun run = run_with_driver(profile, watching_page(), R"sh(
    drag text "Nur ein Text"
    drag link "https://example.com/rechnung.pdf"
    drag_away files ")sh" + file.string() + R"sh("
    xdotool mousemove 700 450 sleep 0.5 key F8
  )sh");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["docs"], Json::array());
  EXPECT_EQ(seen["messages"], Json::array());
  // One true, false pair, from the files only.
  EXPECT_EQ(seen["over"], Json::array({true, false}))
      << "the drop zone lights up for the files while they are over the window, not for text or a link";
  // The page is still the collector's own page, so dropping the link did not navigate to it.
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html") << "the link was not followed";
}

// The chooser's details come from the "E2E-CHOOSER " line, and the file in QUILVO_E2E_PICK answers
// it.
TEST(WindowE2E, TheFileChooserListsReceiptKindsInGermanAndPicksAnXmlInvoice) {
  Profile profile;
  fs::path invoice = profile.root() / "e-rechnung.xml";
  std::ofstream(invoice) << "<Rechnung/>\n";
  // The machine speaks German through LANGUAGE; its locale is C.UTF-8 as on many servers.
  ShellRun run = run_with_driver(profile, watching_page("abgelegt"), R"sh(
    sleep 1
    xdotool mousemove 700 450 sleep 0.5 key ctrl+n
    wait_for E2E-CHOOSER
    shot chooser
  )sh", {{"QUILVO_E2E_PICK", invoice.string()}, {"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""},
         {"LC_MESSAGES", ""}});
  Json chooser = run.json("E2E-CHOOSER ");
  ASSERT_TRUE(chooser.is_object()) << run.out << run.err;
  // Title, multiple selection and the preselected first filter are all German.
  EXPECT_EQ(chooser["title"], "Dateien auswählen");
  EXPECT_EQ(chooser["multiple"], true);
  EXPECT_EQ(chooser["selected_filter"], "PDF, Bilder und XML");
  // For each filter, "shows" records which sample names it lets through. The first filter accepts
  // PDF whatever the case of its extension, JPEG, PNG and XML, but not text or zip; "Alle Dateien"
  // accepts every name.
  EXPECT_EQ(chooser["filters"], Json::parse(R"([
    {"name": "PDF, Bilder und XML", "shows": {"e-rechnung.xml": true, "rechnung.PDF": true, "foto.jpg": true,
                                              "scan.png": true, "notiz.txt": false, "archiv.zip": false}},
    {"name": "Alle Dateien", "shows": {"e-rechnung.xml": true, "rechnung.PDF": true, "foto.jpg": true,
                                       "scan.png": true, "notiz.txt": true, "archiv.zip": true}}
  ])"));
  // Button labels keep their mnemonic underscores, so "_Abbrechen" and "Ö_ffnen" are matched as
  // they stand.
  EXPECT_NE(std::find(chooser["buttons"].begin(), chooser["buttons"].end(), "_Abbrechen"), chooser["buttons"].end())
      << chooser.dump();
  EXPECT_NE(std::find(chooser["buttons"].begin(), chooser["buttons"].end(), "Ö_ffnen"), chooser["buttons"].end())
      << chooser.dump();
  // The chooser is asked for the dark variant.
  EXPECT_EQ(chooser["prefer_dark"], true);
  Json seen = run.result();
  // The picked XML goes the same way as a drop: one message, one record, the same bytes.
  EXPECT_EQ(seen["messages"], Json::array({"1 Beleg abgelegt"}));
  ASSERT_EQ(seen["docs"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["docs"][0]["name"], "e-rechnung.xml");
  EXPECT_EQ(seen["bytes"]["e-rechnung.xml"], as_array("<Rechnung/>\n"));
}

// The page returns null at once; the driver waits for that result so the window exists before
// xprop reads it.
TEST(WindowE2E, TheWindowShowsTheApplicationIconAndTheDesktopEntrysWindowClass) {
  Profile profile;
  ShellRun run = run_with_driver(profile, "return null;", R"sh(
    wait_for E2E-RESULT
    window=$(xdotool search --name '^Quilvo Accounting$' | head -n 1)
    xprop -id "$window" WM_CLASS | sed 's/^/XPROP /'
    xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sed 's/^/XPROP /'
    shot icon
  )sh");
  // Only lines the driver prefixed with "XPROP " count: the WM_CLASS line first, then the icon
  // size line if _NET_WM_ICON is set.
  std::vector<std::string> props = run.lines("XPROP ");
  ASSERT_FALSE(props.empty()) << run.out << run.err;
  // Instance and class name are both the application's id.
  EXPECT_EQ(props[0], R"(WM_CLASS(STRING) = "de.brenvik.quilvoaccounting", "de.brenvik.quilvoaccounting")");
  ASSERT_GE(props.size(), 2u) << "the window has no _NET_WM_ICON\n" << run.out;
  // The grep keeps only the "Icon (W x H)" header of the property, so the exact size is not
  // checked.
  EXPECT_TRUE(props[1].starts_with("Icon (")) << props[1];

  // The newlines around StartupWMClass require it as a whole line of the desktop entry with
  // exactly that class.
  std::string text = read_file(QUILVO_DESKTOP_ENTRY);
  EXPECT_NE(text.find("\nStartupWMClass=de.brenvik.quilvoaccounting\n"), std::string::npos)
      << "the desktop entry names the window's class, so a dock groups the window with its launcher";
}

TEST(WindowE2E, ThePageComesBackAfterItsWebProcessIsKilledAndAMessageShowsWhenItDiesAgain) {
  Profile profile;
  // Adds one PDF through pickPdfs and waits up to 100 rounds of 100 ms for its name in
  // localStorage. Returning true is the first E2E-RESULT, after which the driver kills the web
  // process.
  const std::string add_receipt = PICK_PDFS + std::string(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    await sleep(1500);  // the collector opens its file store after loading
    pickPdfs('amazon_2026-10-12.pdf');
    for (let i = 0; i < 100 && !localStorage.getItem('quilvo-accounting')?.includes('amazon_2026-10-12'); i++) await sleep(100);
    return true;
  )js");
  // reload.js is run by the shell after the page loads again, through QUILVO_E2E_RELOAD_SCRIPT; it
  // waits for the month heading and reports whether the stored receipt is listed.
  std::ofstream(profile.root() / "reload.js") << R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 100 && !document.querySelector('.mon'); i++) await sleep(100);
    return { href: location.href, shown: document.body.innerText.includes('amazon_2026-10-12.pdf') };
  )js";
  // Kills the web processes twice: after the first the page must come back, after the second it
  // must not, and a message is shown instead.
  ShellRun run = run_with_driver(profile, add_receipt, R"sh(
    wait_for E2E-RESULT
    kill -KILL $(web_processes)
    wait_for E2E-RELOAD-RESULT
    shot reloaded
    kill -KILL $(web_processes)
    wait_for E2E-SHOWN 2
    sleep 0.5
    shot message
  )sh", {{"QUILVO_E2E_RELOAD_SCRIPT", (profile.root() / "reload.js").string()}});
  EXPECT_EQ(run.result(), true) << run.out << run.err;
  // Two terminations but one extra load: the second death does not trigger another reload.
  EXPECT_EQ(run.lines("E2E-TERMINATED").size(), 2u) << run.out;
  EXPECT_EQ(run.lines("E2E-LOADED").size(), 1u) << "loaded again once, not in a loop\n" << run.out;
  Json reloaded = run.json("E2E-RELOAD-RESULT ");
  EXPECT_EQ(reloaded["href"], "quilvo://localhost/quilvo-accounting/index.html");
  EXPECT_EQ(reloaded["shown"], true) << "the stored receipt is shown again";
  std::vector<std::string> shown = run.lines("E2E-SHOWN ");
  // Two "E2E-SHOWN " lines: the web view is shown after the reload and hidden when it dies again.
  ASSERT_EQ(shown.size(), 2u) << run.out;
  EXPECT_EQ(Json::parse(shown[0])["web_view_shown"], true);
  Json message = Json::parse(shown[1]);
  EXPECT_EQ(message["web_view_shown"], false);
  // The hidden web view's place is taken by a German message telling the user what is kept and
  // asking for a restart.
  EXPECT_NE(message.dump().find("Was schon abgelegt war, ist gespeichert. Bitte starte Quilvo Accounting neu."), std::string::npos) << message.dump();
}

// Under a window manager (openbox), the window is asked to close as a user closes it (close_window,
// after the given keys), or the shell is told to end as at logging out (end_by_signal); the shell
// ends, the engine's processes are killed the moment it has ended, and a second start reads what
// was stored. Prints each start's result; "E2E-CLOSE-MS" is how long the shell took to end.
const char* const CLOSE_AND_RESTART = R"sh(
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  engine=$(descendants $shell)
  close_window() {
    xdotool search --name '^Quilvo Accounting$' windowactivate --sync
    xdotool key --delay 0 "$@" alt+F4
    ended
  }
  end_by_signal() {
    xdotool search --name '^Quilvo Accounting$' windowactivate --sync
    xdotool key --delay 0 "$@"
    sleep 0.1
    kill -TERM $shell
    ended
  }
  ended() {
    asked=$(date +%s%N)
    wait $shell
    kill -KILL $engine 2> /dev/null
    echo "E2E-CLOSE-MS $(( ($(date +%s%N) - asked) / 1000000 ))" >> "$out"
    QUILVO_E2E_SCRIPT=$root/read.js "$QUILVO_TEST_SHELL" >> "$out" 2>> "$root/shell.err"
    kill $wm
  }
)sh";

// What a start finds stored: the records (the bytes are the receipt store's files).
const char* const READ_STORED = R"js(
  const docs = JSON.parse(localStorage.getItem('quilvo-accounting') || '{}').docs || [];
  return { docs: docs.map((d) => ({ id: d.id, name: d.name, status: d.status })) };
)js";

// 400 PDFs of 400009 bytes each, about 160 MB, so the batch is still running when the window
// closes.
TEST(WindowE2E, ClosingTheWindowMidBatchKeepsARecordForEveryReceiptWhoseBytesAreStored) {
  Profile profile;
  fs::path drop = profile.root() / "drop";
  fs::create_directories(drop);
  constexpr int FILES = 400;
  std::string paths;
  for (int i = 0; i < FILES; ++i) {
    std::string name = "beleg-" + std::to_string(1000 + i) + ".pdf";
    std::ofstream(drop / name, std::ios::binary) << "%PDF-1.4\n" << bytes_of(400000, i);
    paths += " \"" + (drop / name).string() + "\"";
  }
  std::ofstream(profile.root() / "read.js") << READ_STORED;
  // The page's script never settles, so the first start prints no E2E-RESULT and the only result
  // is the restart's read.js. The driver waits up to 500 × 10 ms for ten stored files that are not
  // .part files before closing.
  ShellRun run = run_with_driver(profile, "await new Promise(() => {});", std::string(CLOSE_AND_RESTART) + R"sh(
    drag files )sh" + paths + R"sh(
    # closed once the first receipts are stored: the batch takes about a second in all
    receipts=$QUILVO_TEST_ROOT/data/de.brenvik.quilvoaccounting/receipts
    for i in $(seq 500); do [ "$(ls "$receipts" 2> /dev/null | grep -vc '\.part$')" -ge 10 ] && break; sleep 0.01; done
    shot closing-mid-batch
    close_window
  )sh");
  // One result, from the second start.
  std::vector<std::string> results = run.lines("E2E-RESULT ");
  ASSERT_EQ(results.size(), 1u) << run.out << run.err;
  Json stored = Json::parse(results.back());
  std::set<std::string> keys, ids, names;
  // Store entries without an extension are the finished receipts, named by id; files still being
  // written carry ".part" and are left out.
  for (const auto& entry : fs::directory_iterator(profile.receipt_store())) {
    if (!entry.path().has_extension()) keys.insert(entry.path().filename().string());
  }
  for (const Json& d : stored["docs"]) {
    ids.insert(d["id"].get<std::string>());
    names.insert(d["name"].get<std::string>());
  }
  // Some but not all receipts are stored, which proves the close came mid-batch.
  EXPECT_GT(keys.size(), 0u) << run.out;
  EXPECT_LT(keys.size(), static_cast<std::size_t>(FILES)) << "the window closed while the batch was running";
  // The sets must match both ways: no stored file without its record, and no record without its
  // file.
  EXPECT_EQ(ids, keys) << "every receipt whose bytes are stored has its record: " << ids.size() << " records, "
                       << keys.size() << " stored\n" << run.out;
  // Distinct names equal to the record count means no file was recorded twice.
  EXPECT_EQ(names.size(), stored["docs"].size()) << "no receipt twice";
  std::vector<std::string> took = run.lines("E2E-CLOSE-MS ");
  ASSERT_EQ(took.size(), 1u);
  // E2E-CLOSE-MS runs from the close request until the shell has exited; it must stay under 5 s.
  EXPECT_LT(std::stoi(took[0]), 5000) << "closing is bounded";
}

// A status click followed at once by closing, or by the session's end: the delayed write that the
// click starts must not be lost.
TEST(WindowE2E, AStatusChangedJustBeforeTheWindowClosesIsKept) {
  // Each ending first presses space on the focused status button, then either closes the window
  // with alt+F4 or sends the shell SIGTERM 0.1 s later.
  for (const char* end : {"close_window space", "end_by_signal space"}) {
    // The ending in use is printed with any failure inside this loop round.
    SCOPED_TRACE(end);
    Profile profile;
    std::ofstream(profile.root() / "read.js") << READ_STORED;
    // Adds one receipt, waits for its status button, lets 500 ms pass and focuses it. The returned
    // true shows the focus is there, so the driver's space press reaches that button.
    ShellRun run = run_with_driver(profile, PICK_PDFS + std::string(R"js(
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      await sleep(1500);  // the collector opens its file store after loading
      pickPdfs('rechnung-1.pdf');
      for (let i = 0; i < 100 && !document.querySelector('.doc [data-st]'); i++) await sleep(100);
      await sleep(500);
      document.querySelector('.doc [data-st]').focus();
      return document.activeElement.matches('[data-st]');
    )js"), std::string(CLOSE_AND_RESTART) + R"sh(
      wait_for E2E-RESULT
    )sh" + std::string(end));
    std::vector<std::string> results = run.lines("E2E-RESULT ");
    // Two results: the first start's focus check, then the restart's stored records.
    ASSERT_EQ(results.size(), 2u) << run.out << run.err;
    EXPECT_EQ(results[0], "true") << "the status button had the focus";
    Json stored = Json::parse(results[1]);
    ASSERT_EQ(stored["docs"].size(), 1u) << results[1];
    // One space press leaves the status "done", and the restart finds it stored.
    EXPECT_EQ(stored["docs"][0]["status"], "done");
  }
}

// The machine asks for English through LANGUAGE, yet the web view reports German everywhere.
TEST(WindowE2E, TheWebViewsOwnControlsSpeakGermanOnAnEnglishMachine) {
  Profile profile;
  // The month field is added only for the picture taken 4 s after the result, showing the engine's
  // own month control.
  ShellRun run = run_with_driver(profile, R"js(
    const field = document.createElement('input');
    field.type = 'month'; field.value = '2026-12'; field.className = 'in';
    field.style.cssText = 'position: fixed; top: 20px; left: 45%; z-index: 99; font-size: 20px';
    document.body.appendChild(field);
    return { language: navigator.language, languages: navigator.languages,
             locale: new Intl.DateTimeFormat().resolvedOptions().locale,
             month: new Date(2026, 11, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' }) };
  )js", "wait_for E2E-RESULT; sleep 4; shot month-field\n", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en_US"}, {"LC_ALL", ""}});
  Json seen = run.result();
  EXPECT_EQ(seen["language"], "de-DE") << run.out << run.err;
  EXPECT_EQ(seen["locale"], "de-DE");
  // Month index 11 in new Date(2026, 11, 1) is December, formatted with the default locale as
  // "Dezember 2026".
  EXPECT_EQ(seen["month"], "Dezember 2026");
}

// A one-page PDF; the engine's viewer finds its objects without a cross-reference table.
const std::string ONE_PAGE_PDF =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
    "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n4 0 obj<</Length 41>>stream\nBT /F1 24 Tf 72 760 Td (Rechnung) Tj ET\n"
    "endstream endobj\n5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Views each receipt in turn, once the window has the keyboard; once a receipt shows, a snapshot
// tells the driver to click into the framed file and press Escape. Notes whether the focus went into the frame and whether the viewer closed.
const char* ESCAPE_PAGE = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, ms = 30000) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (what()) return what();
    throw new Error('timed out waiting for ' + what);
  };
  await until(() => document.querySelector('#main > .page'));
  const welcome = document.getElementById('splash');
  if (!welcome.hidden) welcome.click();
  await until(() => welcome.hidden);
  const picked = new DataTransfer();
  for (const r of receipts) picked.items.add(new File([r.text], r.name, { type: r.type }));
  const input = document.getElementById('fileIn');
  input.files = picked.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  // The driver clicks the navigation's empty part until the page has seen a click: the window then
  // has the keyboard, and no later click of the driver's meets a viewer's backdrop.
  let clicked = false;
  addEventListener('mousedown', () => { clicked = true; });
  await until(() => clicked);
  await window.webkit.messageHandlers.e2eSnapshot.postMessage('escape-ready');
  await sleep(1500);  // past a click the driver had begun before it saw the snapshot
  const seen = [];
  for (const r of receipts) {
    const name = await until(() => [...document.querySelectorAll('[data-view]')].find((b) => b.textContent === r.name));
    name.focus();
    name.click();
    const frame = await until(() => document.querySelector('#vb iframe'));
    await sleep(1500);  // loaded and drawn
    let inFrame = false;
    const watch = setInterval(() => { inFrame ||= document.activeElement === frame; }, 20);
    await window.webkit.messageHandlers.e2eSnapshot.postMessage('escape-' + r.kind);
    const closed = await until(() => !document.querySelector('.ov'), 10000).then(() => true, () => false);
    clearInterval(watch);
    seen.push({ kind: r.kind, inFrame, closed, back: document.activeElement.textContent });
    if (!closed) document.querySelector('.ov [data-x]').click();
  }
  return seen;
)js";

// Each of the three kinds is opened in the viewer, clicked into and closed with Escape; the focus
// must return to the receipt's name.
TEST(WindowE2E, EscapeClosesTheViewerAfterAClickIntoAFramedPdfXmlOrTextFile) {
  Profile profile;
  // The directory must exist for the page's snapshots, which the driver waits on as files.
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  // A PDF, an XML and a plain-text receipt, each added through the page's file input from its
  // text.
  Json receipts = Json::array({
      {{"kind", "pdf"}, {"name", "rechnung.pdf"}, {"type", "application/pdf"}, {"text", ONE_PAGE_PDF}},
      {{"kind", "xml"}, {"name", "e-rechnung.xml"}, {"type", "application/xml"},
       {"text", "<?xml version=\"1.0\"?>\n<Rechnung><Betrag>12,50</Betrag></Rechnung>\n"}},
      {{"kind", "text"}, {"name", "notiz.txt"}, {"type", "text/plain"}, {"text", "Quittung Bäckerei\n3,20 EUR\n"}},
  });
  // Old snapshots are removed first; the driver waits for each file to exist, and a leftover one
  // would let it click before the viewer is open.
  for (const char* kind : {"ready", "pdf", "xml", "text"}) {
    fs::remove(fs::path(QUILVO_E2E_SNAPSHOTS) / (std::string("escape-") + kind + ".png"));
  }
  // "receipts" is declared ahead of ESCAPE_PAGE, which reads it. The driver picks the largest
  // visible window of the shell by width × height. It clicks at (100, 500) up to 60 times until
  // escape-ready.png exists. For each kind it waits up to 600 × 0.1 s for that kind's snapshot,
  // clicks 40 px below the window's centre and presses Escape.
  ShellRun run = run_with_driver(profile, "const receipts = " + receipts.dump() + ";\n" + ESCAPE_PAGE, R"sh(
    # The shell's largest window is the main one.
    xdotool search --sync --pid "$shell" --onlyvisible --name 'Quilvo Accounting' > /dev/null
    window=$(for w in $(xdotool search --pid "$shell" --onlyvisible --name 'Quilvo Accounting'); do
      eval "$(xdotool getwindowgeometry --shell "$w")"; echo "$((WIDTH * HEIGHT)) $w"
    done | sort -n | tail -n1 | cut -d' ' -f2)
    i=0; until [ -f "$QUILVO_E2E_SNAPSHOTS/escape-ready.png" ]; do
      i=$((i + 1)); [ $i -gt 60 ] && break
      xdotool mousemove --window "$window" 100 500 sleep 0.2 click 1 sleep 0.3
    done
    for kind in pdf xml text; do
      i=0; until [ -f "$QUILVO_E2E_SNAPSHOTS/escape-$kind.png" ]; do i=$((i + 1)); [ $i -gt 600 ] && break; sleep 0.1; done
      eval "$(xdotool getwindowgeometry --shell "$window")"
      xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2 + 40)) sleep 0.3 click 1
      sleep 0.7
      shot "escape-$kind-clicked"
      xdotool key Escape
      sleep 0.5
    done
  )sh", {{"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
  Json seen = run.result();
  // An array means the page finished all three receipts and did not time out.
  ASSERT_TRUE(seen.is_array()) << run.out << run.err;
  // The expected list follows the receipts' order, with the focus back on each receipt's own name.
  Json expected = Json::array();
  for (const auto& r : receipts) {
    expected.push_back({{"kind", r["kind"]}, {"inFrame", true}, {"closed", true}, {"back", r["name"]}});
  }
  EXPECT_EQ(seen, expected) << "the click puts the focus into the frame, Escape closes the viewer, and the focus "
                               "goes back to the receipt's name";
}

}  // namespace
