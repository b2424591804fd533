// Starting the e2e build of the shell for one test: private user folders, its own session bus, a
// script run in the collector's page, and what the shell printed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ShellRun {
  int wait_status = 0;
  std::string out;
  std::string err;

  std::vector<std::string> lines(std::string_view prefix) const;
  nlohmann::json json(std::string_view prefix) const;
  nlohmann::json result() const { return json("E2E-RESULT "); }
  bool aborted() const;
};

// One user's private folders; runs that share it see each other's stored data.
class Profile {
 public:
  Profile();
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  std::filesystem::path downloads() const { return root_ / "home/Downloads"; }
  // The shell's receipt store: one file per receipt, named by its id.
  std::filesystem::path receipt_store() const { return root_ / "data/de.brenvik.quilvoaccounting/receipts"; }
  std::filesystem::path root() const { return root_; }

  // Starts the shell under its own session bus and waits for it to end.
  ShellRun run(const std::string& script, std::map<std::string, std::string> extra = {},
               const char* program = QUILVO_E2E_SHELL) const;
  // Runs `sh body` in place of the shell, under the same session bus, with the shell's path as $1 and
  // the profile's folder as $2: for tests that start the shell themselves (twice, or beside a tool
  // acting on its window). page_script is what a start without a script of its own runs.
  // extra as for run (a longer QUILVO_E2E_TIMEOUT there is also the outer limit).
  ShellRun run_sh(const std::string& body, const std::string& page_script,
                  std::map<std::string, std::string> extra = {}) const;

 private:
  std::filesystem::path root_;
};

// Runs the shell with page_script as its page script while driver, a shell script, acts on the
// display as a user would (see drive-window.sh for the helpers a driver has). Tests that move the
// display's one pointer take the ctest resource lock quilvo-e2e-pointer.
ShellRun run_with_driver(const Profile& profile, const std::string& page_script, const std::string& driver,
                         std::map<std::string, std::string> env = {});

// Page-script lines that define pickPdfs(...names): small PDFs of those names chosen through the
// collector's file input, handed over as its file dialog hands a choice over.
extern const char* const PICK_PDFS;

// Page-script lines for the tests that drive real input: sleep(ms), and a board of big targets over
// the whole window; place(el, col, row) puts a target of 220 x 100 px at the column's and row's spot
// (40 + 260 col, 200 + 140 row). The collector under the board is taken out of the layout: its
// sparks would have the window paint frame after frame, which on a busy machine holds a click's
// request back by seconds.
extern const char* const BOARD_STEPS;

// The whole content of a file, byte for byte; empty when there is none.
std::string read_file(const std::filesystem::path& path);

// Runs body as the page script and returns what it resolved with.
nlohmann::json page(const Profile& profile, const std::string& body, ShellRun* keep = nullptr);

// Page-script lines for following receipts on their way to disk: until(test, ms) waits (the splash
// is closed once the page shows), receiptBytes(i, size) the bytes of a PDF of its own, sha(bytes),
// pills (every text the message pill has shown, in order), pickFiles(files) hands files over as the
// file dialog does, toMonth('2026-03') shows that month, and rowOf(name) a receipt's row.
extern const char* const RECEIPT_STEPS;

// SHA-256 of bytes, as lower-case hex.
std::string sha256_of(std::string_view bytes);
// The receipts in the store's folder (not a part of one still on its way, nor an intake note), each id
// with its size.
std::map<std::string, std::uintmax_t> stored_receipts(const Profile& profile);
// Each file entry of a ZIP archive whose entries are stored uncompressed, with the SHA-256 of its bytes.
std::map<std::string, std::string> zip_entry_shas(const std::filesystem::path& archive);
