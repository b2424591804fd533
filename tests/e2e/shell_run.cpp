// Runs of the e2e build of the shell: each under dbus-run-session with the profile's folders as
// its user folders, the page script in a file, and its output collected.
#include "shell_run.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

// Reads out line by line and keeps, in output order, the rest of each line that starts with
// prefix. For example, prefix "E2E-RESULT " on the line E2E-RESULT {"a":1} gives {"a":1}.
std::vector<std::string> ShellRun::lines(std::string_view prefix) const {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

nlohmann::json ShellRun::json(std::string_view prefix) const {
  auto found = lines(prefix);
  // Only the first matching line is parsed. No such line gives null, and text that is not JSON
  // gives a discarded value instead of an exception, because this parse call has exceptions turned
  // off.
  return found.empty() ? nlohmann::json() : nlohmann::json::parse(found.front(), nullptr, false);
}

bool ShellRun::aborted() const {
  // A death by SIGABRT shows either as the signal itself or as exit status 128 + SIGABRT (134 on
  // Linux) when a process in between reports it as a code.
  return (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGABRT) ||
         (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 128 + SIGABRT);
}

Profile::Profile() {
  // g_mkdtemp replaces the XXXXXX in this buffer in place and creates the folder with mode 0700,
  // so each Profile gets a fresh folder of its own.
  char pattern[] = "/tmp/quilvo-e2e-profile.XXXXXX";
  root_ = g_mkdtemp(pattern);
  for (const char* dir : {"home/Downloads", "data", "config", "cache", "runtime"}) fs::create_directories(root_ / dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
  // xdg-user-dirs reads this file from XDG_CONFIG_HOME, so the shell's download folder resolves to
  // the profile's home/Downloads.
  std::ofstream(root_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
}

Profile::~Profile() {
  std::error_code ignored;
  // The error_code form never throws, so a folder that cannot be removed, for example one left
  // read-only by a test, does not end the test run.
  fs::remove_all(root_, ignored);
}

ShellRun Profile::run(const std::string& script, std::map<std::string, std::string> extra,
                      const char* program) const {
  fs::path script_file = root_ / "script.js";
  std::ofstream(script_file) << script;
  std::map<std::string, std::string> vars = {
      {"HOME", (root_ / "home").string()},         {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()}, {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}, {"QUILVO_E2E_SCRIPT", script_file.string()},
  };
  for (auto& [name, value] : extra) vars[name] = value;
  gchar** envp = g_get_environ();
  for (auto& [name, value] : vars) {
    // An empty value removes the variable instead of setting it empty: {"DISPLAY", ""} leaves the
    // program with no DISPLAY at all. Every other entry is set and replaces any inherited value.
    envp = value.empty() ? g_environ_unsetenv(envp, name.c_str()) : g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  }
  // A run given a longer time of its own gets a little more before it is ended from outside.
  const std::string limit = vars.contains("QUILVO_E2E_TIMEOUT") ? std::to_string(std::stoi(vars["QUILVO_E2E_TIMEOUT"]) + 10) : "120";
  // dbus-run-session gives each run a private session bus that ends with it, and timeout kills the
  // program once the limit passes. g_spawn_sync needs the list to end in nullptr.
  std::vector<const char*> argv = {"dbus-run-session", "--", "timeout", limit.c_str(), program, nullptr};
  ShellRun run;
  gchar* out = nullptr;
  gchar* err = nullptr;
  GError* error = nullptr;
  // Blocks until dbus-run-session exits, collecting all of stdout and stderr and the raw wait
  // status that aborted() decodes. G_SPAWN_SEARCH_PATH lets the bare program names be found
  // through PATH.
  g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
               &run.wait_status, &error);
  g_strfreev(envp);
  // A failure to spawn becomes a non-fatal test failure; the run is still returned, with empty
  // output where none was collected.
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  run.out = out ? out : "";
  run.err = err ? err : "";
  g_free(out);
  g_free(err);
  return run;
}

ShellRun Profile::run_sh(const std::string& body, const std::string& page_script,
                         std::map<std::string, std::string> extra) const {
  fs::path body_file = root_ / "body.sh";
  std::ofstream(body_file) << body;
  // The shell runs a program without arguments: a launcher passes the body its own.
  fs::path launcher = root_ / "launch.sh";
  // The launcher execs sh on the body with the e2e shell as $1 and the profile folder as $2. The
  // name launch.sh is also used by run_with_driver and by the safety tests, so each call rewrites
  // the file.
  std::ofstream(launcher) << "#!/bin/sh\nexec sh " << body_file.string() << " " << QUILVO_E2E_SHELL << " "
                          << root_.string() << "\n";
  fs::permissions(launcher, fs::perms::owner_all);
  return run(page_script, std::move(extra), launcher.c_str());
}

// Every picked file holds the same four bytes, and only its name differs. The change event
// bubbles, as the input's own event would.
const char* const PICK_PDFS = R"js(
  const pickPdfs = (...names) => {
    const picked = new DataTransfer();
    for (const n of names) picked.items.add(new File([new Uint8Array([0x25, 0x50, 0x44, 0x46])], n, { type: 'application/pdf' }));
    const input = document.getElementById('fileIn');
    input.files = picked.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
)js";

// The board takes the highest 32-bit z-index and a fixed full-window position, so it covers
// whatever the collector still shows. For example, place(el, 1, 2) puts el at left 300 px (40 +
// 260) and top 480 px (200 + 280).
const char* const BOARD_STEPS = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  for (const el of document.body.children) el.style.display = 'none';
  const board = document.createElement('div');
  board.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#1C1C1E;font:15px sans-serif';
  document.body.append(board);
  const place = (el, col, row = 0) => {
    el.style.cssText = `position:absolute;left:${40 + col * 260}px;top:${200 + row * 140}px;width:220px;height:100px;` +
                       'display:block;background:#2d5a3d;color:#fff;border:0';
    return board.appendChild(el);
  };
)js";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, so the iterator range is empty and the result is "".
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

nlohmann::json page(const Profile& profile, const std::string& body, ShellRun* keep) {
  ShellRun run = profile.run(body);
  // Fails only when the result is null: a run without an E2E-RESULT line, or a script that
  // resolved with null.
  EXPECT_TRUE(run.result().is_object() || !run.result().is_null()) << run.out << run.err;
  if (keep) *keep = run;
  return run.result();
}

ShellRun run_with_driver(const Profile& profile, const std::string& page_script, const std::string& driver,
                         std::map<std::string, std::string> env) {
  fs::path driver_file = profile.root() / "driver.sh";
  std::ofstream(driver_file) << driver;
  // The shell runs a program without arguments: a launcher passes the driver on.
  fs::path launcher = profile.root() / "launch.sh";
  // The driver file is QUILVO_DRIVE_WINDOW's only argument. The shell's path reaches it through
  // QUILVO_TEST_SHELL below.
  std::ofstream(launcher) << "#!/bin/sh\nexec sh " << QUILVO_DRIVE_WINDOW << " " << driver_file.string() << "\n";
  fs::permissions(launcher, fs::perms::owner_all);
  env["QUILVO_TEST_ROOT"] = profile.root().string();
  env["QUILVO_TEST_SHELL"] = QUILVO_E2E_SHELL;
  env["QUILVO_DRAG_SOURCE"] = QUILVO_DRAG_SOURCE;
  env["QUILVO_E2E_TIMEOUT"] = "110";
  ShellRun run = profile.run(page_script, env, launcher.c_str());
  // A run ended from outside never got to print what the shell said (the session bus's helpers may
  // have printed their own lines): it is still in the driver's file.
  if (run.out.find("E2E-") == std::string::npos) run.out = read_file(profile.root() / "shell.out") + read_file(profile.root() / "shell.err");
  return run;
}

// until() calls test every 50 ms until it returns something truthy and throws after ms.
// receiptBytes fills size >> 2 words from a xorshift sequence seeded by i, sets any tail bytes to
// i + k, and then writes the header over the front, cut to size. For size 10, bytes 8 and 9 get i
// + 8 and i + 9. toMonth clicks once per month of difference: from January 2026, '2026-03' gives 2
// clicks on mNext.
const char* const RECEIPT_STEPS = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms = 110000) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
      const value = await test();
      if (value) return value;
    }
    throw new Error('timed out waiting for ' + test);
  };
  await until(() => document.querySelector('#main > .page'));
  if (!document.getElementById('splash').hidden) document.getElementById('splash').click();
  // A PDF header, then words of a generator seeded by i: every receipt's bytes are its own.
  const receiptBytes = (i, size) => {
    const bytes = new Uint8Array(size), words = new Uint32Array(bytes.buffer, 0, size >> 2);
    let x = (i + 1) * 2654435761 >>> 0;
    for (let k = 0; k < words.length; k++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[k] = x; }
    for (let k = words.length * 4; k < size; k++) bytes[k] = i + k;
    bytes.set(new TextEncoder().encode(`%PDF-1.4\n%${i}\n`).subarray(0, size));
    return bytes;
  };
  const sha = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
    .map((b) => b.toString(16).padStart(2, '0')).join('');
  const pills = [];
  new MutationObserver(() => pills.push(document.querySelector('#toast span').textContent))
    .observe(document.querySelector('#toast span'), { childList: true, characterData: true, subtree: true });
  const pickFiles = (files) => {
    const picked = new DataTransfer();
    for (const f of files) picked.items.add(f);
    const input = document.getElementById('fileIn');
    input.files = picked.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const toMonth = async (ym) => {
    const [y, m] = ym.split('-').map(Number), now = new Date();
    const steps = y * 12 + m - 1 - (now.getFullYear() * 12 + now.getMonth());
    const label = new Date(y, m - 1, 1).toLocaleDateString('de-DE', { month: 'long', year: 'numeric' }).toLowerCase();
    for (let k = 0; k < Math.abs(steps); k++) document.getElementById(steps < 0 ? 'mPrev' : 'mNext').click();
    await until(() => document.querySelector('.mon').textContent === label);
  };
  const rowOf = (name) => [...document.querySelectorAll('#main .doc')]
    .find((row) => row.querySelector('[data-view]').textContent === name);
)js";

std::string sha256_of(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Each byte becomes two characters, high nibble first: 0xa7 gives "a7", so the 32 digest bytes
  // give 64 characters.
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) (hex += HEX[b >> 4]) += HEX[b & 15];
  return hex;
}

std::map<std::string, std::uintmax_t> stored_receipts(const Profile& profile) {
  std::map<std::string, std::uintmax_t> found;
  std::error_code none;
  // With the error_code form, a missing store folder gives an empty result instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(profile.receipt_store(), none)) {
    // A receipt's file is named by its id alone; a part on its way and an intake note carry a suffix.
    if (!entry.path().has_extension()) found[entry.path().filename().string()] = entry.file_size();
  }
  return found;
}

namespace {

std::uint32_t little_endian(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // Reads from the last byte back to the first, shifting each into the low end: bytes 0x34 0x12
  // give 0x1234. s.at throws std::out_of_range when the field runs past the end.
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s.at(at + k));
  return v;
}

}  // namespace

std::map<std::string, std::string> zip_entry_shas(const fs::path& archive) {
  const std::string zip = read_file(archive);
  std::map<std::string, std::string> found;
  // The end-of-central-directory record is found by its signature, searching from the back. A
  // missing signature, as in an empty or absent file, gives an empty result.
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return found;
  auto at = [&](std::size_t offset, int bytes) { return little_endian(zip, offset, bytes); };
  // The central directory's offset is the 4-byte field at 16 of that record, and the entry count
  // is the 2-byte field at 10.
  std::size_t entry = at(end + 16, 4);
  for (std::uint32_t k = 0, count = at(end + 10, 2); k < count; ++k) {
    // In each central entry, method 0 means stored, size is the compressed size, and at 42 lies
    // the offset of the entry's local header. The name starts at 46.
    const std::uint32_t method = at(entry + 10, 2), size = at(entry + 20, 4), name_length = at(entry + 28, 2);
    const std::uint32_t local = at(entry + 42, 4);
    const std::string name = zip.substr(entry + 46, name_length);
    // The data starts after the local header's 30 fixed bytes plus that header's own name and
    // extra-field lengths, which are read from the local header itself.
    const std::size_t data = local + 30 + at(local + 26, 2) + at(local + 28, 2);
    // Names ending in "/" are folders and are left out. A compressed entry is marked "compressed"
    // rather than hashed.
    if (!name.ends_with("/")) found[name] = method == 0 ? sha256_of(std::string_view(zip).substr(data, size)) : "compressed";
    // The next entry lies 46 fixed bytes on, plus the name, extra-field and comment lengths; an
    // 8-byte name with neither extra field nor comment moves 54 bytes on.
    entry += 46 + name_length + at(entry + 30, 2) + at(entry + 32, 2);
  }
  return found;
}
