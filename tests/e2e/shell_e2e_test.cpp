// End-to-end tests of the real shell on a virtual display: each run starts the e2e build of the
// shell with private user folders and its own session bus, runs a script in the collector's page
// and reads what the page, the window, the opener and the Downloads folder show.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The page script adds a frame with inline content and waits for it to load before reading the
// add-on marker and the bridge in both windows. It then sets document.title and asks the shell for
// the window title through the bridge.
TEST(ShellE2E, MainWindowShowsTheEmbeddedCollectorWithTheAddOnInTheTopFrameOnly) {
  Profile profile;
  ShellRun run;
  // Passing &run copies the whole ShellRun out of page(), so the E2E-WINDOW and E2E-AFTER lines
  // the shell printed can still be read below.
  Json seen = page(profile, R"js(
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>inner</p>';
    const loaded = new Promise((resolve) => frame.onload = resolve);
    document.body.appendChild(frame);
    await loaded;
    const before = { href: location.href, contentType: document.contentType, addOn: window.__quilvoWin,
                     frameAddOn: frame.contentWindow.__quilvoWin, frameBridge: typeof frame.contentWindow.quilvo,
                     invoke: typeof window.quilvo.invoke, frozen: Object.isFrozen(window.quilvo) };
    document.title = 'Ein anderer Titel';
    const title = await window.quilvo.invoke('window.title', {});
    return Object.assign(before, { titleAfterPageTitle: title });
  )js", &run);
  EXPECT_EQ(seen["href"], "quilvo://localhost/quilvo-accounting/index.html");
  EXPECT_EQ(seen["contentType"], "text/html");
  EXPECT_EQ(seen["addOn"], 1);
  // A property that is undefined in the frame drops out when the result becomes JSON, and
  // operator[] on a missing key yields null. So null here means the frame had no marker.
  EXPECT_TRUE(seen["frameAddOn"].is_null()) << "frames do not run the add-on";
  EXPECT_EQ(seen["frameBridge"], "undefined");
  EXPECT_EQ(seen["invoke"], "function");
  EXPECT_EQ(seen["frozen"], true);
  EXPECT_EQ(seen["titleAfterPageTitle"], "Quilvo Accounting");

  // json() parses only the first line with this prefix. If there is no such line it returns null,
  // and every check on window below fails without throwing.
  Json window = run.json("E2E-WINDOW ");
  EXPECT_EQ(window["label"], "main");
  EXPECT_EQ(window["title"], "Quilvo Accounting");
  EXPECT_EQ(window["maximized"], true);
  EXPECT_EQ(window["default_size"], Json::array({1440, 900})) << "the size it restores to";
  EXPECT_EQ(window["min_size"], Json::array({960, 600}));
  EXPECT_EQ(window["view_background"], "#1C1C1EFF");
  EXPECT_EQ(window["visible_windows"], 1);
  EXPECT_EQ(window["icon_name"], "de.brenvik.quilvoaccounting");
  // Profile::run points XDG_CACHE_HOME at the profile's cache folder, so the icon can only be
  // found here if this run wrote it.
  EXPECT_TRUE(fs::exists(profile.root() / "cache/de.brenvik.quilvoaccounting/icons/de.brenvik.quilvoaccounting.png"));
  Json after = run.json("E2E-AFTER ");
  EXPECT_EQ(after["title"], "Quilvo Accounting") << "the page's document title does not become the window's";
}

// outcome() turns each answer into { ok } or { error }, so a rejected command does not end the
// script. key || keeps the key of the first quilvo:invoke event the bridge sends, so later events,
// the forged one included, cannot replace it.
TEST(ShellE2E, CommandsAreCheckedAndAnsweredOnce) {
  Profile profile;
  Json seen = page(profile, R"js(
    const outcome = (p) => p.then((value) => ({ ok: value }), (error) => ({ error }));
    let key = null;
    window.addEventListener('quilvo:invoke', (e) => { key = key || JSON.parse(e.detail).key; });
    // First, on a person's click (and while the test's call counts as one to the page): the opener
    // looks at the URL's scope only on such a call.
    window.webkit.messageHandlers.e2ePress.postMessage('');
    const badUrl = await outcome(window.quilvo.invoke('opener.open_url', { url: 'file:///etc/passwd' }));
    const size = await outcome(window.quilvo.invoke('window.inner_size', {}));
    const unknown = await outcome(window.quilvo.invoke('zp_fetchx', {}));
    const fetched = await outcome(window.quilvo.invoke('zp_fetch', { url: 'https://example.com/api/x', method: 'GET', body: null, headers: {} }));
    const close = await outcome(window.quilvo.invoke('window.close', {}));
    const openPath = await outcome(window.quilvo.invoke('opener.open_path', { path: '/etc' }));

    // A message with a wrong key, from the top frame.
    const answerTo = (win, id) => new Promise((resolve) => win.addEventListener('quilvo:reject', (e) => {
      if (e.lastEventId === id) resolve({ error: e.data });
    }));
    const wrong = answerTo(window, 'w1');
    window.dispatchEvent(new CustomEvent('quilvo:invoke', { detail: JSON.stringify({ key: 'A'.repeat(20), cmd: 'zp_fetch', args: {}, id: 'w1' }) }));

    // The right key, sent from a frame of the page.
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>inner</p>';
    const loaded = new Promise((resolve) => frame.onload = resolve);
    document.body.appendChild(frame);
    await loaded;
    const fromFrame = answerTo(frame.contentWindow, 'f1');
    frame.contentWindow.dispatchEvent(new frame.contentWindow.CustomEvent('quilvo:invoke',
      { detail: JSON.stringify({ key, cmd: 'window.inner_size', args: {}, id: 'f1' }) }));

    let thrown = null;
    try { window.quilvo.invoke(42, {}); } catch (e) { thrown = e.constructor.name; }
    return { size, unknown, fetched, close, openPath, badUrl, wrong: await wrong, fromFrame: await fromFrame, keyLength: key.length, thrown };
  )js");
  EXPECT_GT(seen["size"]["ok"]["width"].get<int>(), 0) << seen.dump();
  EXPECT_EQ(seen["unknown"]["error"], "Command zp_fetchx not found");
  EXPECT_EQ(seen["fetched"]["error"], "nicht erlaubt") << "zp_fetch reaches the dispatcher and the proxy's check";
  EXPECT_EQ(seen["close"]["error"], "Command window.close not allowed by ACL");
  EXPECT_EQ(seen["openPath"]["error"], "Command opener.open_path not allowed by ACL");
  EXPECT_EQ(seen["badUrl"]["error"], "Not allowed to open url file:///etc/passwd");
  // The forged key is twenty 'A's, and keyLength below shows that the real key also has 20
  // characters. So this rejection comes from the key's value, not its length.
  EXPECT_EQ(seen["wrong"]["error"], "Invalid key for the command channel");
  // The frame's message carries the real key captured above, so only the top-frame rule can reject
  // it.
  EXPECT_EQ(seen["fromFrame"]["error"], "Commands are accepted from the top frame only");
  EXPECT_EQ(seen["keyLength"], 20);
  // invoke is called without await inside the try, so only a synchronous throw is caught. A
  // non-string command must throw a TypeError at once rather than return a rejected promise.
  EXPECT_EQ(seen["thrown"], "TypeError");
}

// Two separate shell starts share one Profile and its user folders, so the second start reads what
// the first stored.
TEST(ShellE2E, StoredDataIsFoundAgainAfterARestart) {
  Profile profile;
  // Keys and a database of their own: the collector writes its state record on leaving the page,
  // which may happen as the shell ends and would replace a record written behind its back, and it
  // moves what its file database holds into the shell's store.
  Json stored = page(profile, R"js(
    localStorage.setItem('quilvo-e2e-probe', JSON.stringify({ v: 1, docs: [{ id: 'abc' }] }));
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('quilvo-e2e-probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('f');
      open.onsuccess = () => resolve(open.result); open.onerror = () => reject(open.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('f', 'readwrite');
      tx.objectStore('f').put(new Uint8Array([1, 2, 3]).buffer, 'abc');
      tx.oncomplete = resolve; tx.onerror = () => reject(tx.error);
    });
    db.close();
    return true;
  )js");
  // Stops here when the first start did not resolve with true, since the second start would then
  // only report missing data.
  ASSERT_EQ(stored, true);
  Json found = page(profile, R"js(
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('quilvo-e2e-probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('f');
      open.onsuccess = () => resolve(open.result); open.onerror = () => reject(open.error);
    });
    const bytes = await new Promise((resolve) => {
      const get = db.transaction('f').objectStore('f').get('abc');
      get.onsuccess = () => resolve(get.result ? Array.from(new Uint8Array(get.result)) : null);
      get.onerror = () => resolve(null);
    });
    return { state: localStorage.getItem('quilvo-e2e-probe'), bytes };
  )js");
  EXPECT_EQ(found["state"], R"({"v":1,"docs":[{"id":"abc"}]})");
  EXPECT_EQ(found["bytes"], Json::array({1, 2, 3}));
  EXPECT_TRUE(fs::exists(profile.root() / "data/de.brenvik.quilvoaccounting"));
}

// A file already holding the target name makes the new downloads numbered: the collector's export
// becomes " (2)", the anchor download " (3)", and the older file keeps its bytes.
TEST(ShellE2E, AMonthExportLandsInDownloadsWithoutOverwriting) {
  Profile profile;
  std::ofstream(profile.downloads() / "Quilvo Accounting 2026-10.zip") << "older export";
  ShellRun run;
  // PICK_PDFS goes in front of the body so that pickPdfs is defined before the body calls it.
  page(profile, PICK_PDFS + std::string(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    // The collector's own export: pick a receipt of October 2026, then press the export button.
    await sleep(1500);  // the collector opens its file store after loading
    pickPdfs('amazon_2026-10-12.pdf');
    await sleep(1000);
    document.getElementById('zipBtn').click();
    await sleep(2000);
    // A suggested name with a folder part.
    const url = URL.createObjectURL(new Blob([new Uint8Array([0x50, 0x4b, 7, 8])], { type: 'application/zip' }));
    const a = document.createElement('a');
    a.href = url; a.download = '../Quilvo Accounting 2026-10.zip'; document.body.appendChild(a); a.click(); a.remove();
    await sleep(1500);
    return location.href;
  )js"), &run);
  EXPECT_EQ(read_file(profile.downloads() / "Quilvo Accounting 2026-10.zip"), "older export");
  // Only the first four bytes are compared, the signature that opens a ZIP local file header. The
  // explicit length builds the expected string from exactly those bytes.
  EXPECT_EQ(read_file(profile.downloads() / "Quilvo Accounting 2026-10 (2).zip").substr(0, 4), std::string("PK\x03\x04", 4))
      << "the collector's ZIP archive";
  // The stored name has no folder part, and the file holds exactly the blob's four bytes.
  EXPECT_EQ(read_file(profile.downloads() / "Quilvo Accounting 2026-10 (3).zip"), std::string("PK\x07\x08", 4))
      << "a name with a folder part still lands in Downloads";
  EXPECT_EQ(run.lines("E2E-DOWNLOAD ").size(), 2u) << run.out;
  EXPECT_EQ(run.result(), "quilvo://localhost/quilvo-accounting/index.html");
}

// An export the window could not save is no success: the page hears why from the shell, says so,
// and every receipt keeps its status. Downloads is a full file system (a 64 KiB tmpfs, mounted as
// root), or a file where the folder should be.
TEST(ShellE2E, AnExportThatCannotBeSavedIsReportedAndChangesNoStatus) {
  struct Case {
    const char* name;
    bool full;
    const char* message;
  };
  const Case cases[] = {
      {"full", true, "Export konnte nicht gespeichert werden – Speicher voll?"},
      {"no folder", false, "Export konnte nicht gespeichert werden – Downloads-Ordner nicht beschreibbar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    fs::path downloads = profile.downloads();
    if (c.full) {
      // The tmpfs is mounted over the profile's own Downloads folder. Its stderr is dropped
      // because a run without root is expected to fail here and is skipped just below.
      std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + downloads.string() + "' 2> /dev/null";
      // GTEST_SKIP returns from the whole test, so once mounting fails the case after this one is
      // not run either.
      if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "mounting a small file system needs root";
    } else {
      // Profile's empty Downloads folder is removed so that a regular file can take its path.
      fs::remove(downloads);
      std::ofstream(downloads) << "a file, not a folder";
    }
    ShellRun run;
    // Four receipts of 40000 bytes each are picked through the file input. Each loop polls every
    // 100 ms, at most 100 times (about 10 s): first for the toast saying the receipts are stored
    // ('abgelegt'), then for one starting with 'Export'. The statuses come from the collector's
    // own localStorage record.
    Json seen = page(profile, R"js(
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      await sleep(1500);  // the collector opens its file store after loading
      document.getElementById('splash')?.click();
      const picked = new DataTransfer();
      for (let i = 0; i < 4; i++) picked.items.add(new File([new Uint8Array(40000).fill(65 + i)], `rechnung-${i}.pdf`, { type: 'application/pdf' }));
      const input = document.getElementById('fileIn');
      input.files = picked.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      for (let i = 0; i < 100 && !document.querySelector('#toast span').textContent.includes('abgelegt'); i++) await sleep(100);
      document.getElementById('zipBtn').click();
      const said = () => document.querySelector('#toast span').textContent;
      for (let i = 0; i < 100 && !said().startsWith('Export'); i++) await sleep(100);
      await sleep(500);
      await window.webkit.messageHandlers.e2eSnapshot.postMessage('export-not-saved').catch(() => null);
      return { said: said(), statuses: JSON.parse(localStorage.getItem('quilvo-accounting')).docs.map((d) => d.status) };
    )js", &run);
    std::vector<std::string> left;
    if (fs::is_directory(downloads)) {
      for (const auto& entry : fs::directory_iterator(downloads)) left.push_back(entry.path().filename().string());
    }
    if (c.full) {
      // The listing above must be taken before unmounting, because afterwards the path shows the
      // folder underneath the tmpfs, not what the shell wrote into it.
      EXPECT_EQ(std::system(("umount '" + downloads.string() + "'").c_str()), 0);
    }
    EXPECT_EQ(seen["said"], c.message) << run.out << run.err;
    EXPECT_EQ(seen["statuses"], Json::array({"open", "open", "open", "open"}));
    // The streamed message is evaluated only when the expectation fails, that is when left is
    // non-empty, so left.front() always has an element.
    EXPECT_TRUE(left.empty()) << "nothing is left behind: " << left.front();
  }
}

// Two copies on the same storage overwrote each other's state record; the second start now only
// brings the running window to the front.
TEST(ShellE2E, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  Profile profile;
  // The first copy runs in the background with QUILVO_E2E_STAY=1 and is polled every 0.1 s, up to
  // 600 times (60 s), until it prints E2E-RESULT. The second copy gets
  // QUILVO_E2E_SCRIPT=/dev/null, and its exit code is appended to its own output before the first
  // is killed. $1 and $2 are the shell and the profile folder, as run_sh passes them.
  std::string both = R"sh(
    QUILVO_E2E_STAY=1 "$1" > "$2/first.out" 2>&1 & first=$!
    for i in $(seq 600); do grep -q E2E-RESULT "$2/first.out" && break; sleep 0.1; done
    QUILVO_E2E_SCRIPT=/dev/null "$1" > "$2/second.out" 2>&1; echo "second-exit $?" >> "$2/second.out"
    sleep 1; kill $first; wait $first
  )sh";
  // Both copies share one private session bus: dbus-run-session around a small script.
  profile.run_sh(both, "return 'first';");
  std::string first = read_file(profile.root() / "first.out");
  std::string second = read_file(profile.root() / "second.out");
  EXPECT_NE(first.find("E2E-RESULT \"first\""), std::string::npos) << first;
  // The search for E2E-ACTIVATE starts at the first copy's E2E-RESULT, so only an activation after
  // its script counts. Without E2E-RESULT the start is npos and this fails too.
  EXPECT_NE(first.find("E2E-ACTIVATE", first.find("E2E-RESULT")), std::string::npos) << "the running copy was activated";
  EXPECT_NE(second.find("second-exit 0"), std::string::npos) << second;
  EXPECT_EQ(second.find("E2E-WINDOW"), std::string::npos) << "the second copy opened no window of its own";
}

// The fatal reports of the start-up: the message line, then the process aborts.
TEST(ShellE2E, StartUpFailuresEndInTheirFatalReport) {
  // In env an empty value removes the variable from the environment (see Profile::run). program
  // chooses between the e2e build and the shipped shell.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* program;
    const char* line;
  };
  // Because Profile::run unsets names with empty values, the "shell build" case starts the shipped
  // shell with neither DISPLAY nor WAYLAND_DISPLAY present.
  const Case cases[] = {
      {"context thread", {{"QUILVO_E2E_FAIL", "context-thread"}}, QUILVO_E2E_SHELL,
       "unable to create thread with 8MiB stack: SystemError { code: "},
      {"setup step", {{"QUILVO_E2E_FAIL", "setup"}}, QUILVO_E2E_SHELL,
       "Failed to setup app: error encountered during setup hook: forced failure of the setup step"},
      {"allocation", {{"QUILVO_E2E_FAIL", "allocation"}}, QUILVO_E2E_SHELL,
       "memory allocation of 4611686018427387904 bytes failed"},
      // No display for the shipped application: the shell cannot be built.
      {"shell build", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, QUILVO_SHELL,
       "Quilvo App konnte nicht gestartet werden: ShellError { kind: Display, details: \"cannot open the display\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    ShellRun run = profile.run("return 1;", c.env, c.program);
    // The leading newline makes the expected text begin a line of stderr rather than sit inside
    // another message.
    EXPECT_NE(run.err.find(std::string("\n") + c.line), std::string::npos) << run.err;
    // aborted() accepts both a death by SIGABRT and an exit status of 134 passed on by a process
    // in between.
    EXPECT_TRUE(run.aborted()) << run.wait_status;
    EXPECT_TRUE(run.lines("E2E-WINDOW").empty()) << "no window came up";
  }
}

}  // namespace
