// End-to-end tests of what the real window takes from the desktop: files dragged onto it, the file
// chooser, its icon and window class, its page coming back after the web process ended, and German
// in the web view's own controls. Each run starts the e2e build of the shell on the virtual display
// while a driver script acts on that display as a user would: a real drag from a small drag source
// window with synthetic pointer input (XTest), keys, and xprop.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the shell with page_script as its page script while driver acts on the display (see
// drive-window.sh for the helpers a driver has).
ShellRun run_with_driver(const Profile& profile, const std::string& page_script, const std::string& driver,
                         std::map<std::string, std::string> env = {}) {
  fs::path driver_file = profile.root() / "driver.sh";
  std::ofstream(driver_file) << driver;
  // The shell runs a program without arguments: a launcher passes the driver on.
  fs::path launcher = profile.root() / "launch.sh";
  std::ofstream(launcher) << "#!/bin/sh\nexec sh " << QUILVO_DRIVE_WINDOW << " " << driver_file.string() << "\n";
  fs::permissions(launcher, fs::perms::owner_all);
  env["QUILVO_TEST_ROOT"] = profile.root().string();
  env["QUILVO_TEST_SHELL"] = QUILVO_E2E_SHELL;
  env["QUILVO_DRAG_SOURCE"] = QUILVO_DRAG_SOURCE;
  env["QUILVO_E2E_TIMEOUT"] = "110";
  return profile.run(page_script, env, launcher.c_str());
}

std::string bytes_of(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
  return bytes;
}

Json as_array(const std::string& bytes) {
  Json array = Json::array();
  for (char c : bytes) array.push_back(static_cast<unsigned char>(c));
  return array;
}

// Records, from the page's start, the changes of the drop zone's "over" state, the messages shown
// and what the shell hands over; waits for a message with `until` (or, without one, for the driver's
// key F8), and returns them with the stored receipts and their bytes.
std::string watching_page(const std::string& until = "") {
  return R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const over = [], messages = [], handed = [];
    const hook = window.__quilvoDesktopDrop;
    window.__quilvoDesktopDrop = (detail) => { handed.push(detail); return hook(detail); };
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
      const r = await plainFetch('/.store/' + d.id, { headers: { 'X-Quilvo-Store': storeKey } });
      bytes[d.name] = r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
    }
    // What the shell handed over, and whether its addresses serve a second time.
    const addresses = handed.flatMap((d) => JSON.parse(d).files || []).map((f) => f.url).filter(Boolean);
    const again = await Promise.all(addresses.map((u) => fetch(u + '/0').then((r) => r.ok, () => false)));
    return { over, messages, bytes, handed, again, href: location.href, month: document.querySelector('.mon')?.textContent,
             docs: docs.map((d) => ({ name: d.name, type: d.type, size: d.size, month: d.month, src: d.src })) };
  )js";
}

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

  std::string d = drop.string();
  ShellRun run = run_with_driver(profile, watching_page("abgelegt"), R"sh(
    drag files ")sh" + d + R"sh(/Belege 2025"
    drag files ")sh" + d + "/e-rechnung.xml\" \"" + d + "/foto.jpg\" \"" + d + "/Belege 2025\" \"" + d +
                                                   "/leer.pdf\" \"" + d + R"sh(/2026-11_rechnung.pdf"
    shot dropped
  )sh");
  Json seen = run.result();
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  // The month of a name without one is the month being viewed, whatever today is.
  std::string viewed = seen["docs"].size() == 3 ? seen["docs"][0]["month"].get<std::string>() : "";
  Json expected = Json::array({
      {{"name", "e-rechnung.xml"}, {"type", "application/xml"}, {"size", xml.size()}, {"month", viewed}, {"src", "mail"}},
      {{"name", "foto.jpg"}, {"type", "image/jpeg"}, {"size", jpg.size()}, {"month", viewed}, {"src", "other"}},
      {{"name", "2026-11_rechnung.pdf"}, {"type", "application/pdf"}, {"size", pdf.size()}, {"month", "2026-11"}, {"src", "mail"}},
  });
  EXPECT_EQ(seen["docs"], expected) << "the folder and the empty file add nothing";
  EXPECT_EQ(seen["bytes"]["e-rechnung.xml"], as_array(xml));
  EXPECT_EQ(seen["bytes"]["foto.jpg"], as_array(jpg));
  EXPECT_EQ(seen["bytes"]["2026-11_rechnung.pdf"], as_array(pdf));
  EXPECT_EQ(seen["messages"], Json::array({"3 Belege abgelegt"}));
  EXPECT_EQ(seen["month"], "november 2026") << "the view moves to the month of the last receipt added";
  EXPECT_EQ(seen["over"], Json::array({true, false, true, false}))
      << "the drop zone lights up while files, or a folder, are over the window";
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html");
  EXPECT_EQ(seen["handed"].dump().find(profile.root().string()), std::string::npos) << "no path reaches the page";
  EXPECT_EQ(seen["again"], Json::array({false, false, false})) << "each file's bytes are served once";
}

TEST(WindowE2E, TextALinkAndFilesTakenOffTheWindowAgainAddNothing) {
  Profile profile;
  fs::path file = profile.root() / "amazon_2026-10-12.pdf";
  std::ofstream(file) << "%PDF-1.4\n";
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
  EXPECT_EQ(seen["over"], Json::array({true, false}))
      << "the drop zone lights up for the files while they are over the window, not for text or a link";
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html") << "the link was not followed";
}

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
  EXPECT_EQ(chooser["title"], "Dateien auswählen");
  EXPECT_EQ(chooser["multiple"], true);
  EXPECT_EQ(chooser["selected_filter"], "PDF, Bilder und XML");
  EXPECT_EQ(chooser["filters"], Json::parse(R"([
    {"name": "PDF, Bilder und XML", "shows": {"e-rechnung.xml": true, "rechnung.PDF": true, "foto.jpg": true,
                                              "scan.png": true, "notiz.txt": false, "archiv.zip": false}},
    {"name": "Alle Dateien", "shows": {"e-rechnung.xml": true, "rechnung.PDF": true, "foto.jpg": true,
                                       "scan.png": true, "notiz.txt": true, "archiv.zip": true}}
  ])"));
  EXPECT_NE(std::find(chooser["buttons"].begin(), chooser["buttons"].end(), "_Abbrechen"), chooser["buttons"].end())
      << chooser.dump();
  EXPECT_NE(std::find(chooser["buttons"].begin(), chooser["buttons"].end(), "Ö_ffnen"), chooser["buttons"].end())
      << chooser.dump();
  EXPECT_EQ(chooser["prefer_dark"], true);
  Json seen = run.result();
  EXPECT_EQ(seen["messages"], Json::array({"1 Beleg abgelegt"}));
  ASSERT_EQ(seen["docs"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["docs"][0]["name"], "e-rechnung.xml");
  EXPECT_EQ(seen["bytes"]["e-rechnung.xml"], as_array("<Rechnung/>\n"));
}

TEST(WindowE2E, TheWindowShowsTheApplicationIconAndTheDesktopEntrysWindowClass) {
  Profile profile;
  ShellRun run = run_with_driver(profile, "return null;", R"sh(
    wait_for E2E-RESULT
    window=$(xdotool search --name '^Quilvo Accounting$' | head -n 1)
    xprop -id "$window" WM_CLASS | sed 's/^/XPROP /'
    xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sed 's/^/XPROP /'
    shot icon
  )sh");
  std::vector<std::string> props = run.lines("XPROP ");
  ASSERT_FALSE(props.empty()) << run.out << run.err;
  EXPECT_EQ(props[0], R"(WM_CLASS(STRING) = "de.brenvik.quilvoaccounting", "de.brenvik.quilvoaccounting")");
  ASSERT_GE(props.size(), 2u) << "the window has no _NET_WM_ICON\n" << run.out;
  EXPECT_TRUE(props[1].starts_with("Icon (")) << props[1];

  std::string text = read_file(QUILVO_DESKTOP_ENTRY);
  EXPECT_NE(text.find("\nStartupWMClass=de.brenvik.quilvoaccounting\n"), std::string::npos)
      << "the desktop entry names the window's class, so a dock groups the window with its launcher";
}

TEST(WindowE2E, ThePageComesBackAfterItsWebProcessIsKilledAndAMessageShowsWhenItDiesAgain) {
  Profile profile;
  const std::string add_receipt = PICK_PDFS + std::string(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    await sleep(1500);  // the collector opens its file store after loading
    pickPdfs('amazon_2026-10-12.pdf');
    for (let i = 0; i < 100 && !localStorage.getItem('quilvo-accounting')?.includes('amazon_2026-10-12'); i++) await sleep(100);
    return true;
  )js");
  std::ofstream(profile.root() / "reload.js") << R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 100 && !document.querySelector('.mon'); i++) await sleep(100);
    return { href: location.href, shown: document.body.innerText.includes('amazon_2026-10-12.pdf') };
  )js";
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
  EXPECT_EQ(run.lines("E2E-TERMINATED").size(), 2u) << run.out;
  EXPECT_EQ(run.lines("E2E-LOADED").size(), 1u) << "loaded again once, not in a loop\n" << run.out;
  Json reloaded = run.json("E2E-RELOAD-RESULT ");
  EXPECT_EQ(reloaded["href"], "quilvo://localhost/quilvo-accounting/index.html");
  EXPECT_EQ(reloaded["shown"], true) << "the stored receipt is shown again";
  std::vector<std::string> shown = run.lines("E2E-SHOWN ");
  ASSERT_EQ(shown.size(), 2u) << run.out;
  EXPECT_EQ(Json::parse(shown[0])["web_view_shown"], true);
  Json message = Json::parse(shown[1]);
  EXPECT_EQ(message["web_view_shown"], false);
  EXPECT_NE(message.dump().find("Bitte starten Sie Quilvo Accounting neu."), std::string::npos) << message.dump();
}

TEST(WindowE2E, TheWebViewsOwnControlsSpeakGermanOnAnEnglishMachine) {
  Profile profile;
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
  EXPECT_EQ(seen["month"], "Dezember 2026");
}

}  // namespace
