// The real shell against what a hostile page, file or start-up condition can bring: external
// loads that no user asked for, schemes the web view cannot show, paths that name no file, a
// second copy on the same data folder, and a data folder that is not private or not writable.
#include "shell_run.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string COLLECTOR = "quilvo://localhost/quilvo-accounting/index.html";

// The visits of a run, by URL.
std::map<std::string, Json> visits(const ShellRun& run) {
  std::map<std::string, Json> found;
  for (const std::string& line : run.lines("E2E-VISIT ")) {
    Json visit = Json::parse(line, nullptr, false);
    found[visit["url"].get<std::string>()] = visit;
  }
  return found;
}

// Every path of the shell's origin that names no file leads to the collector, in at most two loads:
// the start page, then the collector on the shell's own origin.
TEST(ShellSafetyE2E, EveryMissingPathEndsAtTheCollectorWithinTwoLoads) {
  const std::vector<std::string> urls = {
      "quilvo://localhost/quilvo-accounting/belege",
      "quilvo://localhost/quilvo-accounting/belege/2026-10",
      "quilvo://localhost/a/b/c/d",
      "quilvo://localhost/quilvo-accounting/index.html/x",
      "quilvo://localhost/",
      "quilvo://LOCALHOST/",
      "quilvo://LOCALHOST/quilvo-accounting/belege",
  };
  std::string list;
  for (const std::string& url : urls) list += url + " ";
  Profile profile;
  ShellRun run = profile.run("return { href: location.href, collector: !!document.getElementById('main') };",
                             {{"QUILVO_E2E_VISIT", list}});
  auto seen = visits(run);
  ASSERT_EQ(seen.size(), urls.size()) << run.out << run.err;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const Json& visit = seen[url];
    EXPECT_LE(visit["loads"].size(), 2u) << visit.dump();
    EXPECT_EQ(visit["seen"]["href"], COLLECTOR) << visit.dump();
    EXPECT_EQ(visit["seen"]["collector"], true) << visit.dump();
  }
}

// A page from elsewhere in the main frame keeps the add-on but never sees the channel or its key.
TEST(ShellSafetyE2E, AForeignPageInTheMainFrameGetsNoBridge) {
  TestServer server;
  server.answer(http_reply("200 OK", {"Content-Type: text/html; charset=utf-8"}, "<!doctype html><p>fremd</p>"));
  const std::string foreign = "http://localhost:" + std::to_string(server.port()) + "/fremd.html";
  Profile profile;
  ShellRun run = profile.run(R"js(
    let key = null;
    window.addEventListener('quilvo:invoke', (e) => { key = JSON.parse(e.detail).key; });
    let invoked = null;
    try { await window.quilvo.invoke('window.title', {}); invoked = 'answered'; } catch (e) { invoked = String(e); }
    return { href: location.href, bridge: typeof window.quilvo, addOn: window.__quilvoWin || null,
             keyInPage: document.documentElement.outerHTML.length > 0 && key, invoked };
  )js", {{"QUILVO_E2E_VISIT", foreign + " " + COLLECTOR}});
  auto seen = visits(run);
  ASSERT_EQ(seen.size(), 2u) << run.out << run.err;
  const Json& there = seen[foreign]["seen"];
  EXPECT_EQ(there["href"], foreign) << there.dump();
  EXPECT_EQ(there["bridge"], "undefined") << there.dump();
  EXPECT_TRUE(there["keyInPage"].is_null()) << there.dump();
  EXPECT_EQ(there["addOn"], 1) << "the add-on runs in every page of the main frame";
  const Json& home = seen[COLLECTOR]["seen"];
  EXPECT_EQ(home["bridge"], "object") << "back home, the shell's own page has its bridge";
  EXPECT_EQ(home["invoked"], "answered");
}

// Frames, a page's own script and a frame's window load external addresses without the user: each
// is refused in the web view, reaches no server and starts no program.
TEST(ShellSafetyE2E, ExternalLoadsNoUserStartedOpenNothingAndReachNoServer) {
  TestServer outside;  // on 127.0.0.1, which is not the local host name the window keeps
  outside.answer(http_reply("200 OK", {"Content-Type: text/html"}, "<p>draussen</p>"));
  Profile profile;
  ShellRun run = profile.run(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const OUTSIDE = ')js" + outside.url("") + R"js(';
    await sleep(1500);  // well after the harness's call, which counts as a user's action
    // A receipt page with a frame of its own, shown in a frame of the collector.
    const receipt = document.createElement('iframe');
    receipt.srcdoc = `<p>Beleg</p><iframe src="${OUTSIDE}/nested"></iframe><iframe src="https://example.com/nested"></iframe>`;
    document.body.appendChild(receipt);
    const direct = document.createElement('iframe');
    direct.src = OUTSIDE + '/direct';
    document.body.appendChild(direct);
    await sleep(1500);
    location.href = OUTSIDE + '/script';
    await sleep(1500);
    // A frame's own window.open (the add-on, which handles the collector's, runs in the top frame only).
    receipt.contentWindow.open(OUTSIDE + '/opened');
    await sleep(1500);
    return { href: location.href, collector: !!document.getElementById('main') };
  )js");
  EXPECT_EQ(run.result()["href"], COLLECTOR) << run.out << run.err;
  EXPECT_EQ(run.result()["collector"], true);
  EXPECT_TRUE(run.lines("E2E-OPEN ").empty()) << run.out;
  EXPECT_EQ(outside.connections(), 0) << "no frame, script or window reached the outside server";
}

// mailto: and tel: links in the main frame go to the system's handler when the user clicks them,
// once; the page's own navigation to them, or to a scheme the web view cannot show, leaves the
// collector in place instead of the engine's error page.
TEST(ShellSafetyE2E, MailAndPhoneLinksGoToTheOpenerOnAClickAndNoSchemeStrandsThePage) {
  for (const std::string url : {"mailto:info@example.com", "tel:+4930123456"}) {
    SCOPED_TRACE(url);
    Profile profile;
    ShellRun run = profile.run(R"js(
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const URL_ = ')js" + url + R"js(';
      // A person's click on the link (the harness's call counts as one to the page).
      window.webkit.messageHandlers.e2ePress.postMessage('');
      const link = document.createElement('a');
      link.href = URL_; link.textContent = 'Kontakt';
      document.body.appendChild(link);
      link.click();
      await sleep(2000);
      for (const later of [URL_, 'ftp://ftp.example.com/pub/beleg.pdf', 'x-unknown:beleg', 'file:///etc/passwd']) {
        location.href = later;
        await sleep(1000);
      }
      return { href: location.href, collector: !!document.getElementById('main') };
    )js");
    EXPECT_EQ(run.result()["href"], COLLECTOR) << run.out << run.err;
    EXPECT_EQ(run.result()["collector"], true);
    EXPECT_EQ(run.lines("E2E-OPEN "), std::vector<std::string>{url}) << run.out;
  }
}

// Without a session bus nothing forwards a second start to the first: the lock on the data folder
// keeps the second copy from coming up on the same storage, and the first copy's data stays.
TEST(ShellSafetyE2E, ASecondCopyWithoutASessionBusEndsAndTheFirstCopysDataStays) {
  Profile profile;
  std::ofstream(profile.root() / "first.js") << R"js(
    localStorage.setItem('quilvo-e2e-probe', 'first');
    return 'first';
  )js";
  std::ofstream(profile.root() / "second.js") << R"js(
    localStorage.setItem('quilvo-e2e-probe', 'second');
    return 'second';
  )js";
  const std::string both = R"sh(
    unset DBUS_SESSION_BUS_ADDRESS
    QUILVO_E2E_STAY=1 QUILVO_E2E_SCRIPT="$2/first.js" "$1" > "$2/first.out" 2>&1 & first=$!
    for i in $(seq 600); do grep -q E2E-RESULT "$2/first.out" && break; sleep 0.1; done
    QUILVO_E2E_SCRIPT="$2/second.js" "$1" > "$2/second.out" 2>&1; echo "second-exit $?" >> "$2/second.out"
    kill -TERM $first; wait $first
  )sh";
  profile.run_sh(both, "");

  std::string first = read_file(profile.root() / "first.out");
  std::string second = read_file(profile.root() / "second.out");
  EXPECT_NE(first.find("E2E-RESULT \"first\""), std::string::npos) << first;
  EXPECT_EQ(second.find("E2E-WINDOW"), std::string::npos) << "the second copy brought nothing up\n" << second;
  EXPECT_NE(second.find("Quilvo Accounting läuft bereits mit dem Datenordner " +
                        (profile.root() / "data/de.brenvik.quilvoaccounting").string() + ".\n"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("second-exit 1"), std::string::npos) << second;
  EXPECT_EQ(page(profile, "return localStorage.getItem('quilvo-e2e-probe');"), "first");
}

// The receipts are the user's alone: the data folder is 0700, whether the shell makes it or finds
// it open to others, and what the web view stores in it is readable by nobody else.
TEST(ShellSafetyE2E, TheDataFolderAndTheStoredFilesArePrivate) {
  // A receipt in the shell's store, a record in localStorage and a database in IndexedDB.
  const std::string store = std::string(PICK_PDFS) + R"js(
    pickPdfs('privat_2026-03.pdf');
    localStorage.setItem('quilvo-e2e-probe', 'beleg');
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('quilvo-e2e-probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('p').put('beleg', 'k');
      open.onsuccess = () => { open.result.close(); resolve(); };
      open.onerror = () => reject(open.error);
    });
    await new Promise((r) => setTimeout(r, 1500));
    return (await indexedDB.databases()).map((d) => d.name);
  )js";
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing folder open to others" : "a new folder");
    Profile profile;
    const fs::path folder = profile.root() / "data/de.brenvik.quilvoaccounting";
    if (existing) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms(0755));
    }
    ASSERT_EQ(page(profile, store), Json::array({"quilvo-e2e-probe"}));
    // The receipt's file, and the intake's note of it until a later start has settled it.
    ASSERT_EQ(std::distance(fs::directory_iterator(profile.receipt_store()), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<std::string> open_to_others;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if ((entry.symlink_status().permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        open_to_others.push_back(entry.path().string());
      }
    }
    EXPECT_TRUE(open_to_others.empty()) << ::testing::PrintToString(open_to_others);
  }
}

// A data folder that cannot be made or written ends the start with a fatal report that names it,
// instead of a window that silently saves nothing. The report names source files relative to the
// source tree.
TEST(ShellSafetyE2E, ADataFolderThatCannotBeWrittenEndsTheStartWithAReport) {
  struct Case {
    const char* name;
    const char* data_home;  // inside the profile
    const char* failure;
  };
  const Case cases[] = {
      {"the data home is a file", "data-file", "kann nicht angelegt werden"},
      {"the data folder is read-only", "data", "kann nicht beschrieben werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    const fs::path home = profile.root() / c.data_home;
    const fs::path folder = home / "de.brenvik.quilvoaccounting";
    if (std::string(c.data_home) == "data-file") {
      std::ofstream(home) << "no folder";
    } else {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms(0500));
    }
    // Root writes anywhere; without the right to override file modes it meets them like any user.
    fs::path launcher = profile.root() / "launch.sh";
    std::ofstream(launcher) << "#!/bin/sh\n"
                            << (::geteuid() == 0 ? "exec setpriv --bounding-set=-dac_override,-dac_read_search -- " : "exec ")
                            << QUILVO_E2E_SHELL << "\n";
    fs::permissions(launcher, fs::perms::owner_all);
    ShellRun run = profile.run("return 1;", {{"XDG_DATA_HOME", home.string()}}, launcher.c_str());
    EXPECT_NE(run.err.find("\nQuilvo App konnte nicht gestartet werden: ShellError { kind: DataFolder, details: \"Der "
                           "Datenordner " + folder.string() + " " + c.failure),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(") panicked at src/main.cpp:"), std::string::npos) << run.err;
    EXPECT_TRUE(run.aborted()) << run.wait_status;
    EXPECT_TRUE(run.lines("E2E-WINDOW").empty()) << "no window came up";
  }
}

// A suggested name longer than a file system takes is shortened between two characters and keeps
// its extension; a download that breaks off leaves neither its name nor a partial file behind.
TEST(ShellSafetyE2E, DownloadsFitTheirNameAndOnlyACompleteOneTakesIt) {
  TestServer server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
                "Content-Disposition: attachment; filename=\"Quilvo Accounting 2026-11.zip\"\r\n"
                "Content-Length: 1000000\r\n\r\nPK\x03\x04 and then the connection breaks off");
  Profile profile;
  ShellRun run = profile.run(R"js(
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const url = URL.createObjectURL(new Blob([new Uint8Array([0x50, 0x4b, 5, 6])], { type: 'application/zip' }));
    const a = document.createElement('a');
    a.href = url; a.download = 'Übersicht ' + 'ä'.repeat(200) + '.zip';
    document.body.appendChild(a); a.click(); a.remove();
    await sleep(2000);
    location.href = 'http://localhost:)js" + std::to_string(server.port()) + R"js(/export.zip';
    await sleep(3000);
    return location.href;
  )js");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(profile.downloads())) names.push_back(entry.path().filename().string());
  std::string shortened = "Übersicht ";  // 11 bytes and 117 "ä": 245 of the stem's 246, then ".zip"
  for (int i = 0; i < 117; ++i) shortened += "ä";
  shortened += ".zip";
  EXPECT_EQ(names, std::vector<std::string>{shortened}) << run.out << run.err;
  EXPECT_EQ(read_file(profile.downloads() / shortened), std::string("PK\x05\x06", 4));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(profile.downloads() / shortened).permissions() & fs::perms::all, fs::perms(0666 & ~mask))
      << "a download gets the modes the user's own file-creation mask gives";
  EXPECT_EQ(server.connections(), 1) << "the broken download was tried";
  EXPECT_EQ(run.result(), COLLECTOR);
}

// While a download is written it carries the partial name; it takes its own name only once it is
// complete, so a half-written archive never looks finished.
TEST(ShellSafetyE2E, ADownloadBeingWrittenCarriesThePartialName) {
  const std::string half(64 * 1024, 'a');
  int listener = listen_on_loopback(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  Profile profile;
  std::vector<std::string> while_written;
  // Sends the first half, waits until the download shows in the folder, then sends the rest.
  std::thread server([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    auto send = [fd](const std::string& bytes) { return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); };
    char request[4096];
    if (::read(fd, request, sizeof request) <= 0) return (void)::close(fd);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
                       "Content-Disposition: attachment; filename=\"Quilvo Accounting 2026-12.zip\"\r\n"
                       "Content-Length: " + std::to_string(2 * half.size()) + "\r\n\r\n";
    const bool first_half_sent = send(head) && send(half);
    for (int i = 0; first_half_sent && i < 600 && while_written.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const auto& entry : fs::directory_iterator(profile.downloads())) {
        while_written.push_back(entry.path().filename().string());
      }
    }
    if (first_half_sent) send(half);
    ::close(fd);
  });
  ShellRun run = profile.run(R"js(
    location.href = 'http://localhost:)js" + std::to_string(port) + R"js(/export.zip';
    await new Promise((r) => setTimeout(r, 4000));
    return location.href;
  )js");
  server.join();
  ::close(listener);
  ASSERT_FALSE(while_written.empty()) << run.out << run.err;
  for (const std::string& name : while_written) {
    EXPECT_TRUE(name.starts_with("Quilvo Accounting 2026-12.zip.part")) << name << " while the download is written";
  }
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(profile.downloads())) after.push_back(entry.path().filename().string());
  EXPECT_EQ(after, std::vector<std::string>{"Quilvo Accounting 2026-12.zip"});
  EXPECT_EQ(read_file(profile.downloads() / "Quilvo Accounting 2026-12.zip"), half + half);
  EXPECT_EQ(run.result(), COLLECTOR);
}

}  // namespace
