// The receipt store of the real window: receipts' bytes in the shell's folder, beyond the engine's
// quota, reached only by the collector's own page; the move of receipts stored in IndexedDB before;
// a full disk.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The page-script helpers the tests share: waiting, the files a user picks (made in the page,
// each with bytes of its own), their SHA-256, and the pill's text.
const std::string HELPERS = std::string(R"js(
  const until = async (what, ms = 110000) => {
    for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const value = await what();
      if (value) return value;
    }
    throw new Error('timed out waiting for ' + what);
  };
  await until(() => document.querySelector('#main > .page'));
  const welcome = document.getElementById('splash');
  if (!welcome.hidden) welcome.click();
  // A PDF of one page saying "Beleg <i>", padded with a comment to size bytes that differ per file.
  const bigPdf = (i, size) => {
    const enc = new TextEncoder();
    const text = `BT /F1 24 Tf 20 40 Td (Beleg ${i}) Tj ET`;
    const objs = ['<</Type/Catalog/Pages 2 0 R>>', '<</Type/Pages/Kids[3 0 R]/Count 1>>',
      '<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 100]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>',
      `<</Length ${text.length}>>stream\n${text}\nendstream`, '<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>'];
    const tail = (start) => {
      let body = '', at = start;
      const offsets = objs.map((o, k) => { const s = `${k + 1} 0 obj${o}endobj\n`; const mine = at; at += s.length; body += s; return mine; });
      const xref = `xref\n0 6\n0000000000 65535 f \n` + offsets.map((o) => String(o).padStart(10, '0') + ' 00000 n \n').join('');
      return body + xref + `trailer<</Size 6/Root 1 0 R>>\nstartxref\n${at}\n%%EOF\n`;
    };
    const head = '%PDF-1.4\n%';
    let pad = size - head.length - 1 - tail(size).length;
    const end = tail(head.length + pad + 1);
    pad = size - head.length - 1 - end.length;
    const bytes = new Uint8Array(size);
    bytes.set(enc.encode(head));
    for (let k = 0; k < pad; k++) bytes[head.length + k] = 33 + ((k * 7 + i * 13 + (k >> 16)) % 90);
    bytes[head.length + pad] = 10;
    bytes.set(enc.encode(end), head.length + pad + 1);
    return bytes;
  };
  const sha = async (buf) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', buf))]
    .map((b) => b.toString(16).padStart(2, '0')).join('');
  const pill = () => document.querySelector('#toast.on span')?.textContent || '';
  // Picks files through the collector's file input and waits for the batch's message.
  const pick = async (files) => {
    const before = document.querySelectorAll('#main .doc').length;
    const picked = new DataTransfer();
    for (const f of files) picked.items.add(f);
    const input = document.getElementById('fileIn');
    input.files = picked.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return until(() => /abgelegt|gespeichert/.test(pill()) && pill());
  };
  // A receipt's whole file as the page reads it: store_read in parts of 2 MiB; the line itself when
  // it is no part ("missing", "unreadable <reason>").
  const readAll = async (k, id) => {
    const parts = [];
    for (let at = 0, size = 1; at < size; at += 2 << 20) {
      const line = await window.quilvo.invoke('store_read', { key: k, reads: [{ id, offset: at, length: 2 << 20 }] });
      if (!/^\d+ /.test(line)) return line;
      size = Number(line.slice(0, line.indexOf(' ')));
      parts.push(Uint8Array.fromBase64(line.slice(line.indexOf(' ') + 1)));
    }
    return new Blob(parts).arrayBuffer();
  };
  // A read of the first bytes of a receipt, its line as the shell answers it.
  const readLine = (k, id, length = 100) => window.quilvo.invoke('store_read', { key: k, reads: [{ id, offset: 0, length }] });
  // The key with its first sign changed: wrong whatever sign the key began with.
  const wrongKeyOf = (k) => (k[0] === 'x' ? 'y' : 'x') + k.slice(1);
  // A put's token in an answer, as a stand-in: each put has a fresh one.
  const tokenSeen = ([status, text]) => [status, /^[0-9a-z]{16}$/.test(text) ? '<token>' : text];
  // The store key as the collector's own requests carry it, seen on its next one: a put or delete
  // on the store's address, or a read through the command channel.
  const storeKey = () => new Promise((resolve) => {
    const plain = window.fetch;
    const done = (key) => { window.fetch = plain; window.removeEventListener('quilvo:invoke', read); resolve(key); };
    const read = (event) => { const call = JSON.parse(event.detail); if (call.cmd === 'store_read') done(call.args.key); };
    window.addEventListener('quilvo:invoke', read);
    window.fetch = (url, init) => {
      if (String(url).includes('/.store/') && init?.headers) done(init.headers['X-Quilvo-Store']);
      return plain(url, init);
    };
  });
)js");

// Sets or clears a file's immutable flag; false where the file system or the user may not.
bool set_immutable(const fs::path& file, bool on) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

TEST(StoreE2E, TheCollectorsPageAloneReachesTheStoreAndEveryRefusalSaysWhy) {
  Profile profile;
  // Placed in the store's folder before the start: a FIFO, links to a file outside, and a file
  // the file system will not let go.
  const fs::path folder = profile.receipt_store(), outside = profile.root() / "outside";
  fs::create_directories(folder);
  std::ofstream(outside) << "fremd";
  ASSERT_EQ(::mkfifo((folder / "mfifo00001").c_str(), 0600), 0);
  fs::create_hard_link(outside, folder / "mhard00001");
  fs::create_symlink(outside, folder / "msyml00001");
  std::ofstream(folder / "mimmu00001") << "fest";
  const bool immutable = set_immutable(folder / "mimmu00001", true);
  Json seen = page(profile, HELPERS + R"js(
    const key = storeKey();
    const big = new File([bigPdf(1, 40 << 20)], 'gross_2026-03.pdf', { type: 'application/pdf' });
    const message = await pick([big, new File(['klein'], 'klein_2026-03.txt', { type: 'text/plain' })]);
    const k = await key;
    const rows = JSON.parse(localStorage.getItem('quilvo-accounting')).docs;
    const ask = async (method, path, { body, withKey = true } = {}) => {
      const r = await fetch(path, { method, body, headers: withKey ? { 'X-Quilvo-Store': k } : {} });
      return [r.status, await r.text()];
    };
    const back = await readAll(k, rows[0].id);
    const id = 'mabcdefg12';
    const refusals = {
      noKey: await ask('GET', '/.store/' + rows[0].id, { withKey: false }),
      wrongKey: await fetch('/.store/' + rows[0].id, { headers: { 'X-Quilvo-Store': wrongKeyOf(k) } }).then((r) => [r.status]),
      upper: await ask('GET', '/.store/MABCDEFG12'),
      dots: await ask('GET', '/.store/..%2f..%2fetc'),
      short: await ask('GET', '/.store/abc'),
      larger: await ask('PUT', `/.store/${id}?offset=0&size=3`, { body: 'vier' }),
      partLater: await ask('PUT', `/.store/${id}?offset=2&size=4`, { body: 'ab' }),
      postIt: await ask('POST', `/.store/${id}`, { body: 'x' }),
      missing: await readLine(k, id),
      getIt: await ask('GET', '/.store/' + rows[0].id),
      empty: await ask('PUT', `/.store/${id}?offset=0&size=0`, { body: '' }),
      fifo: await readLine(k, 'mfifo00001'),
      fifoRead: await readLine(k, 'mfifo00001').then((line) => line, (e) => String(e)),
      hardLink: await readLine(k, 'mhard00001'),
      symlink: await readLine(k, 'msyml00001'),
      immutable: await ask('DELETE', '/.store/mimmu00001'),
    };
    // Two puts of one receipt, interleaved: the first one's size and order hold.
    const two = 'mtwoputs01';
    const twoFirst = await ask('PUT', `/.store/${two}?offset=0&size=6`, { body: 'AAA' });
    const interleaved = [
      tokenSeen(twoFirst),
      await ask('PUT', `/.store/${two}?offset=0&size=9`, { body: 'BBB' }),
      await ask('PUT', `/.store/${two}?offset=0&size=6`, { body: 'bbb' }),
      await ask('DELETE', `/.store/${two}`),
      await ask('PUT', `/.store/${two}?offset=3&size=6&put=${twoFirst[1]}`, { body: 'aaa' }),
      await readLine(k, two),
    ];
    // A later part that declares another size ends its put; nothing is stored.
    const other = 'motherput1';
    const otherFirst = await ask('PUT', `/.store/${other}?offset=0&size=6`, { body: 'AAA' });
    const otherSize = [
      tokenSeen(otherFirst),
      await ask('PUT', `/.store/${other}?offset=3&size=4&put=${otherFirst[1]}`, { body: 'a' }),
      await ask('PUT', `/.store/${other}?offset=3&size=6&put=${otherFirst[1]}`, { body: 'aaa' }),
      await readLine(k, other),
    ];
    // A put given up between its parts: its late part is refused and never joins a new put of the
    // receipt, which goes on untouched.
    const late = 'mlateput01';
    const givenUp = await ask('PUT', `/.store/${late}?offset=0&size=6`, { body: 'AAA' });
    const lateSteps = [tokenSeen(givenUp), await ask('DELETE', `/.store/${late}?put=${givenUp[1]}`)];
    const fresh = await ask('PUT', `/.store/${late}?offset=0&size=6`, { body: 'BBB' });
    lateSteps.push(tokenSeen(fresh), await ask('PUT', `/.store/${late}?offset=3&size=6&put=${givenUp[1]}`, { body: 'aaa' }),
                   await ask('PUT', `/.store/${late}?offset=3&size=6&put=${fresh[1]}`, { body: 'bbb' }),
                   await readLine(k, late), givenUp[1] !== fresh[1]);
    // A frame of the page's own origin finds the key already taken; a sandboxed one has no store.
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>x</p>';
    document.body.append(frame);
    await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    const frameTake = frame.contentWindow.quilvoStore?.take?.() ?? parent.quilvoStore.take();
    frame.remove();
    // Deleting a row deletes its file.
    document.querySelector(`#main .doc[data-id="${rows[1].id}"] [data-del]`).click();
    (await until(() => document.querySelector('[data-ok]'))).click();
    await until(() => document.querySelectorAll('#main .doc').length === 1);
    return { message, ids: rows.map((d) => d.id), bigSha: await sha(await big.arrayBuffer()),
             backSha: await sha(back), refusals, interleaved, otherSize, lateSteps, frameTake };
  )js");
  if (immutable) set_immutable(folder / "mimmu00001", false);
  ASSERT_TRUE(seen.is_object()) << seen;
  EXPECT_EQ(seen["message"], "2 Belege abgelegt");
  EXPECT_EQ(seen["backSha"], seen["bigSha"]);
  const Json& r = seen["refusals"];
  EXPECT_EQ(r["noKey"][0], 403);
  EXPECT_EQ(r["wrongKey"][0], 403);
  EXPECT_EQ(r["upper"][0], 400);
  EXPECT_EQ(r["dots"][0], 400);
  EXPECT_EQ(r["short"][0], 400);
  EXPECT_EQ(r["larger"][0], 413);
  EXPECT_EQ(r["partLater"][0], 409);
  EXPECT_EQ(r["postIt"][0], 405);
  EXPECT_EQ(r["missing"], "missing");
  EXPECT_EQ(r["getIt"], Json::parse(R"([405, "not a request the receipt store answers"])")) << "one way to read a receipt";
  EXPECT_EQ(r["empty"], Json::parse(R"([400, "an empty file is not stored"])"));
  EXPECT_EQ(r["fifo"], "unreadable not a regular file") << "answered at once, not waited on";
  EXPECT_EQ(r["fifoRead"], "unreadable not a regular file");
  EXPECT_EQ(r["hardLink"], "5 ZnJlbWQ=") << "a file with a second name is read whole";
  EXPECT_EQ(r["symlink"], "unreadable not a regular file");
  if (immutable) {
    EXPECT_EQ(r["immutable"], Json::parse(R"([500, "cannot delete: not permitted"])"));
  }
  EXPECT_EQ(read_file(outside), "fremd");
  EXPECT_EQ(seen["interleaved"], Json::parse(R"([
    [202, "<token>"], [409, "another put of this receipt is on its way"], [409, "another put of this receipt is on its way"],
    [409, "a put of this receipt is on its way"], [201, "6"], "6 QUFBYWFh"
  ])"));
  EXPECT_EQ(seen["otherSize"], Json::parse(R"([
    [202, "<token>"], [409, "the part declares another size than its put"], [409, "no such put of this receipt"],
    "missing"
  ])"));
  EXPECT_EQ(seen["lateSteps"], Json::parse(R"([
    [202, "<token>"], [204, ""], [202, "<token>"], [409, "no such put of this receipt"], [201, "6"], "6 QkJCYmJi", true
  ])"));
  EXPECT_TRUE(seen["frameTake"].is_null()) << "the key is handed out once";

  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  std::set<std::string> names;
  int notes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The intake's note of its batch stays until a later start finds its records on disk.
    if (entry.path().extension() == ".note") notes++;
    else names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(notes, 1);
  const std::string kept = seen["ids"][0];
  EXPECT_EQ(names, (std::set<std::string>{kept, "mtwoputs01", "mlateput01", "mfifo00001", "mhard00001", "msyml00001",
                                          "mimmu00001"}))
      << "the deleted receipt's file is gone, no part is left";
  EXPECT_EQ(fs::file_size(folder / kept), std::uintmax_t{40} << 20);
}

// A put cut off by the page loading anew holds its receipt no longer: the new page may put it at
// once, without waiting for the put to go stale.
TEST(StoreE2E, APutOfAPageThatLoadedAnewGivesWayAtOnce) {
  Profile profile;
  std::ofstream(profile.root() / "reload.js") << R"js(
    const k = sessionStorage.getItem('store-key');
    const ask = async (method, path, body) => {
      const r = await fetch(path, { method, body, headers: { 'X-Quilvo-Store': k } });
      return [r.status, await r.text()];
    };
    const put = await ask('PUT', '/.store/mreload001?offset=0&size=3', 'neu');
    return [put, await window.quilvo.invoke('store_read', { key: k, reads: [{ id: 'mreload001', offset: 0, length: 10 }] })];
  )js";
  ShellRun run = run_with_driver(profile, HELPERS + R"js(
    const key = storeKey();
    await pick([new File(['klein'], 'klein_2026-03.txt', { type: 'text/plain' })]);
    const k = await key;
    const ask = async (method, path, body) => {
      const r = await fetch(path, { method, body, headers: { 'X-Quilvo-Store': k } });
      return [r.status, await r.text()];
    };
    const before = [tokenSeen(await ask('PUT', '/.store/mreload001?offset=0&size=6', 'alt')),
                    await ask('PUT', '/.store/mreload001?offset=0&size=3', 'neu')];
    sessionStorage.setItem('store-key', k);
    setTimeout(() => location.reload(), 200);
    return before;
  )js", "wait_for E2E-RELOAD-RESULT\n", {{"QUILVO_E2E_RELOAD_SCRIPT", (profile.root() / "reload.js").string()}});
  EXPECT_EQ(run.result(), Json::parse(R"([[202, "<token>"], [409, "another put of this receipt is on its way"]])"))
      << run.out << run.err;
  EXPECT_EQ(run.json("E2E-RELOAD-RESULT "), Json::parse(R"([[201, "3"], "3 bmV1"])")) << run.out << run.err;
  EXPECT_FALSE(fs::exists(profile.receipt_store() / "mreload001.part"));
}

// 32 receipts of 40 MiB (1.25 GiB, past the engine's 1 GiB quota) picked in batches of 8; the last
// one read back whole in the viewer; the month exported, every entry byte for byte.
TEST(StoreE2E, MoreThanOneGibibyteIsStoredViewedAndExportedByteExact) {
  Profile profile;
  ShellRun intake = profile.run(HELPERS + R"js(
    const shas = {}, messages = [];
    for (let batch = 0; batch < 4; batch++) {
      const files = [];
      for (let k = 0; k < 8; k++) {
        const i = batch * 8 + k, bytes = bigPdf(i, 40 << 20);
        shas[`beleg_${i}_2026-03.pdf`] = await sha(bytes);
        files.push(new File([bytes], `beleg_${i}_2026-03.pdf`, { type: 'application/pdf' }));
      }
      messages.push(await pick(files));
      await until(() => !pill());
    }
    return { shas, messages };
  )js", {{"QUILVO_E2E_TIMEOUT", "115"}});
  Json taken = intake.result();
  ASSERT_TRUE(taken.is_object()) << intake.out << intake.err;
  EXPECT_EQ(taken["messages"], Json::parse(R"(["8 Belege abgelegt","8 Belege abgelegt","8 Belege abgelegt","8 Belege abgelegt"])"));
  std::uintmax_t stored = 0;
  for (const auto& [id, size] : stored_receipts(profile)) stored += size;
  EXPECT_EQ(stored, std::uintmax_t{32} * (40 << 20));

  // The last receipt in the viewer, read back from the frame it shows in.
  const std::string to_march = R"js(
    for (let k = 0; k < 72 && !/märz 2026/.test(document.querySelector('.mon').textContent); k++) {
      document.getElementById(k < 24 ? 'mPrev' : 'mNext').click();
    }
  )js";
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  ShellRun shown = profile.run(HELPERS + to_march + R"js(
    [...document.querySelectorAll('[data-view]')].find((b) => b.textContent === 'beleg_31_2026-03.pdf').click();
    const frame = await until(() => document.querySelector('#vb iframe'));
    await new Promise((r) => setTimeout(r, 3000));
    await window.webkit.messageHandlers.e2eSnapshot.postMessage('store-viewer-40mib');
    return sha(await fetch(frame.src).then((r) => r.arrayBuffer()));
  )js", {{"QUILVO_E2E_TIMEOUT", "115"}, {"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
  EXPECT_EQ(shown.result(), taken["shas"]["beleg_31_2026-03.pdf"]) << shown.out << shown.err;

  // The shell stays until the archive is written, then is ended.
  const std::string stay_for_download = R"sh(
    QUILVO_E2E_STAY=1 "$1" > "$2/shell.out" 2>&1 & shell=$!
    for i in $(seq 4900); do grep -q E2E-DOWNLOAD "$2/shell.out" && break; sleep 0.1; done
    kill $shell; wait $shell; cat "$2/shell.out"
  )sh";
  ShellRun exported = profile.run_sh(stay_for_download, HELPERS + to_march + R"js(
    document.getElementById('zipBtn').click();
    return until(() => /Export/.test(pill()) && pill(), 480000);  // 1.25 GiB read, packed and written
  )js", {{"QUILVO_E2E_TIMEOUT", "500"}});
  EXPECT_EQ(exported.result(), "Export gespeichert – alle Belege auf „An Ostrel ✓“ gesetzt") << exported.out << exported.err;

  const fs::path archive = profile.downloads() / "Quilvo Accounting 2026-03.zip";
  std::map<std::string, std::string> want;
  for (auto& [name, sha] : taken["shas"].items()) want["Sonstiges/" + name] = sha.get<std::string>();
  EXPECT_EQ(zip_entry_shas(archive), want);
}

// Receipts stored in IndexedDB before move to the shell's store at start. A move cut off by the
// shell's end (killed after a few files) goes on at the next start: every receipt readable, each
// file once, nothing left in IndexedDB.
TEST(StoreE2E, AMoveFromIndexedDbCutOffGoesOnAtTheNextStart) {
  Profile profile;
  constexpr int COUNT = 40;
  const std::string idb = R"js(
    const idb = await new Promise((resolve, reject) => {
      const rq = indexedDB.open('quilvo-accounting-files', 1);
      rq.onupgradeneeded = () => rq.result.createObjectStore('f');
      rq.onsuccess = () => resolve(rq.result);
      rq.onerror = () => reject(rq.error);
    });
    const inIdb = () => new Promise((resolve) => {
      const rq = idb.transaction('f').objectStore('f').getAllKeys();
      rq.onsuccess = () => resolve(rq.result);
    });
  )js";
  Json seeded = page(profile, HELPERS + idb + R"js(
    const docs = [], shas = {};
    for (let i = 0; i < )js" + std::to_string(COUNT) + R"js(; i++) {
      const id = (1780000000000 + i).toString(36) + 'abc' + i.toString(36);
      const bytes = bigPdf(i, 1 << 20);
      const tx = idb.transaction('f', 'readwrite');
      tx.objectStore('f').put(bytes.buffer, id);
      await new Promise((r) => { tx.oncomplete = r; });
      shas[id] = await sha(bytes);
      docs.push({ id, name: `alt_${i}_2026-03.pdf`, src: 'other', month: '2026-03', status: 'open', type: 'application/pdf', size: bytes.length, added: i });
    }
    localStorage.setItem('quilvo-accounting', JSON.stringify({ v: 1, docs, settings: { welcomed: true } }));
    return shas;
  )js");
  ASSERT_EQ(seeded.size(), static_cast<std::size_t>(COUNT)) << seeded;

  // The second start moves; it is killed once a few files have arrived.
  const std::string cut_off = "folder=" + profile.receipt_store().string() + R"sh(
    QUILVO_E2E_STAY=1 "$1" > "$2/shell.out" 2>&1 & shell=$!
    for i in $(seq 600); do [ "$(ls "$folder" 2>/dev/null | grep -vc part)" -ge 5 ] && break; sleep 0.02; done
    # The shell ends as in a crash; the engine's processes (inside their sandbox) notice it by
    # themselves, and the next start comes after the last of them has gone.
    under() { for kid in $(ps -o pid= --ppid $1); do echo $kid; under $kid; done; }
    kids=$(under $shell)
    kill -9 $shell; wait $shell
    for kid in $kids; do for i in $(seq 300); do kill -0 $kid 2>/dev/null || break; sleep 0.1; done; done
    echo "MOVED-BEFORE-KILL $(ls "$folder" | grep -vc part)"
  )sh";
  ShellRun killed = profile.run_sh(cut_off, HELPERS + "await new Promise(() => {});");
  ASSERT_EQ(killed.lines("MOVED-BEFORE-KILL ").size(), 1u) << killed.out;
  const int moved_before = std::stoi(killed.lines("MOVED-BEFORE-KILL ")[0]);
  EXPECT_GE(moved_before, 5);
  EXPECT_LT(moved_before, COUNT) << "the move was cut off before its end";

  const std::string resume = HELPERS + idb + R"js(
    // The move is done when IndexedDB is empty; what it left after 30 s is the failure's report.
    for (let t = 0; t < 300 && (await inIdb()).length !== 0; t++) await new Promise((r) => setTimeout(r, 100));
    if ((await inIdb()).length) return { left: await inIdb(), page: document.body.innerText.slice(0, 200) };
    const key = storeKey();
    for (let k = 0; k < 72 && !/märz 2026/.test(document.querySelector('.mon').textContent); k++) {
      document.getElementById(k < 24 ? 'mPrev' : 'mNext').click();
    }
    document.querySelector('[data-view]').click();
    const k = await key;
    const shas = {};
    for (const d of JSON.parse(localStorage.getItem('quilvo-accounting')).docs) {
      shas[d.id] = await sha(await readAll(k, d.id));
    }
    return shas;
  )js";
  // Now and then, after a run killed while IndexedDB was committing, the engine never again answers
  // an IndexedDB open on that profile (seen here with WebKitGTK 2.50, about one run in four; the
  // collector then shows without it after a bounded wait). What was moved is then still readable
  // from the shell's store, but the rest of the move cannot be checked.
  ShellRun resumed = profile.run(resume, {{"QUILVO_E2E_TIMEOUT", "60"}});
  if (resumed.out.find("E2E-TIMEOUT") != std::string::npos) {
    GTEST_SKIP() << "the engine did not answer an IndexedDB open after the killed run";
  }
  EXPECT_EQ(resumed.result(), seeded) << resumed.out << resumed.err;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(profile.receipt_store())) {
    ++files;
    EXPECT_TRUE(seeded.contains(entry.path().filename().string())) << entry.path();
  }
  EXPECT_EQ(files, COUNT);
}


// A full disk (a tmpfs of 25 MiB as the store's folder): the receipts that fit are kept, the one
// that does not is named with its reason, and nothing of it is left behind.
TEST(StoreE2E, OnAFullDiskTheUserSeesWhichReceiptWasNotKeptAndWhy) {
  Profile profile;
  const fs::path folder = profile.receipt_store();
  fs::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=25m") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  fs::create_directories(QUILVO_E2E_SNAPSHOTS);
  ShellRun run = profile.run(HELPERS + R"js(
    const files = [0, 1, 2].map((i) => new File([bigPdf(i, 10 << 20)], `voll_${i}_2026-03.pdf`, { type: 'application/pdf' }));
    const message = await pick(files);
    await new Promise((r) => setTimeout(r, 500));
    await window.webkit.messageHandlers.e2eSnapshot.postMessage('store-disk-full');
    const rows = [...document.querySelectorAll('#main [data-view]')].map((b) => b.textContent);
    const key = storeKey();
    document.querySelector('[data-view]').click();
    const k = await key;
    const kept = [];
    for (const d of JSON.parse(localStorage.getItem('quilvo-accounting')).docs) {
      const back = await readAll(k, d.id);
      kept.push((await sha(back)) === (await sha(await files[Number(d.name.split('_')[1])].arrayBuffer())));
    }
    return { message, rows, kept };
  )js", {{"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
  Json seen = run.result();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".note") left.push_back(entry.path().filename().string());
  }
  ::umount(folder.c_str());
  ASSERT_TRUE(seen.is_object()) << run.out << run.err;
  EXPECT_EQ(seen["message"], "2 Belege abgelegt · voll_2_2026-03.pdf konnte nicht gespeichert werden – Speicher voll");
  EXPECT_EQ(seen["rows"], Json::parse(R"(["voll_1_2026-03.pdf","voll_0_2026-03.pdf"])"));
  EXPECT_EQ(seen["kept"], Json::parse("[true,true]"));
  EXPECT_EQ(left.size(), 2u) << "no part of the receipt that did not fit is left";
}


// A read through the command channel, part by part: the bytes exact, a missing receipt "missing", and
// the same key as the store's own address; a frame of the page finds neither channel key nor store
// key, and every refusal says why.
TEST(StoreE2E, AReadThroughTheChannelComesInPartsOnlyToTheCollectorsPage) {
  Profile profile;
  Json seen = page(profile, HELPERS + R"js(
    const key = storeKey();
    const big = new File([bigPdf(2, (9 << 20) + 3)], 'teile_2026-03.pdf', { type: 'application/pdf' });
    await pick([big]);
    const k = await key;
    const id = JSON.parse(localStorage.getItem('quilvo-accounting')).docs[0].id;
    // A line as the page takes it: the size and the length of the bytes, or the line itself.
    const lineSeen = (line) => (/^\d+ /.test(line)
      ? { size: Number(line.split(' ')[0]), length: Uint8Array.fromBase64(line.split(' ')[1]).length } : line);
    const read = (args) => window.quilvo.invoke('store_read', args).then(lineSeen, (error) => 'refused: ' + error);
    const one = (id, offset, length) => ({ key: k, reads: [{ id, offset, length }] });
    const whole = new Uint8Array(big.size);
    for (let at = 0; at < big.size; at += 2 << 20) {
      const text = await window.quilvo.invoke('store_read', one(id, at, 2 << 20));
      whole.set(Uint8Array.fromBase64(text.slice(text.indexOf(' ') + 1)), at);
    }
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>x</p>';
    document.body.append(frame);
    await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    const inFrame = { channel: typeof frame.contentWindow.quilvo, storeKey: frame.contentWindow.quilvoStore?.take?.() ?? null };
    const viaParent = await frame.contentWindow.eval(
      `parent.quilvo.invoke('store_read', { key: 'x', reads: [{ id: '${id}', offset: 0, length: 1 }] }).then(() => 'read', (e) => 'refused: ' + e)`);
    frame.remove();
    // Several receipts in one read: a line each, in the order asked.
    const many = (reads) => window.quilvo.invoke('store_read', { key: k, reads }).then(
      (text) => text.split('\n').map(lineSeen), (error) => 'refused: ' + error);
    const reads = (n, length) => Array.from({ length: n }, () => ({ id, offset: 0, length }));
    return {
      same: (await sha(whole)) === (await sha(await big.arrayBuffer())),
      many: {
        three: await many([{ id, offset: 0, length: 100 }, { id: 'mabcdefg12', offset: 0, length: 100 }, { id, offset: 9 << 20, length: 100 }]),
        most: (await many(reads(64, 128 << 10))).length,
        tooMany: await many(reads(65, 1)),
        tooLong: await many(reads(2, (4 << 20) + 1)),
        noLength: await many([{ id, offset: 0 }]),
        none: await many([]),
        badId: await many([{ id, offset: 0, length: 1 }, { id: '../x', offset: 0, length: 1 }]),
        wrongKey: await window.quilvo.invoke('store_read', { key: wrongKeyOf(k), reads: reads(1, 1) }).then(() => 'read', (e) => 'refused: ' + e),
      },
      inFrame, viaParent,
      cases: {
        tail: await read(one(id, 9 << 20, 8 << 20)),
        pastEnd: await read(one(id, 1 << 30, 8 << 20)),
        sizeOnly: await read(one(id, 0, 0)),
        budget: await read(one(id, 0, 8 << 20)),
        overBudget: await read(one(id, 0, 1 << 30)),
        missing: await read(one('mabcdefg12', 0, 10)),
        noKey: await read({ reads: [{ id, offset: 0, length: 1 }] }),
        wrongKey: await read({ ...one(id, 0, 1), key: wrongKeyOf(k) }),
        upper: await read(one(id.toUpperCase(), 0, 1)),
        dots: await read(one('../' + id, 0, 1)),
        negative: await read(one(id, -1, 1)),
        textOffset: await read(one(id, '0', 1)),
        oldShape: await read({ key: k, id, offset: 0, length: 1 }),
      },
    };
  )js");
  ASSERT_TRUE(seen.is_object()) << seen;
  EXPECT_EQ(seen["same"], true);
  EXPECT_EQ(seen["inFrame"], Json::parse(R"({"channel":"undefined","storeKey":null})"));
  EXPECT_EQ(seen["viaParent"], "refused: only the collector's page may reach the receipt store");
  const std::string size = std::to_string((9 << 20) + 3);
  const std::string refused = "refused: store_read takes reads: 1 to 64 of {id, offset, length}, their lengths together at most 8388608 bytes";
  EXPECT_EQ(seen["many"], Json::parse(R"({
    "three": [{"size": )" + size + R"(, "length": 100}, "missing", {"size": )" + size + R"(, "length": 3}],
    "most": 64,
    "tooMany": ")" + refused + R"(", "tooLong": ")" + refused + R"(", "noLength": ")" + refused + R"(",
    "none": ")" + refused + R"(", "badId": "refused: not a receipt id",
    "wrongKey": "refused: only the collector's page may reach the receipt store"
  })"));
  EXPECT_EQ(seen["cases"], Json::parse(R"({
    "tail": {"size": )" + size + R"(, "length": 3},
    "pastEnd": {"size": )" + size + R"(, "length": 0},
    "sizeOnly": {"size": )" + size + R"(, "length": 0},
    "budget": {"size": )" + size + R"(, "length": 8388608},
    "overBudget": ")" + refused + R"(",
    "missing": "missing",
    "noKey": "refused: only the collector's page may reach the receipt store",
    "wrongKey": "refused: only the collector's page may reach the receipt store",
    "upper": "refused: not a receipt id",
    "dots": "refused: not a receipt id",
    "negative": ")" + refused + R"(",
    "textOffset": ")" + refused + R"(",
    "oldShape": ")" + refused + R"("
  })"));
}

}  // namespace
