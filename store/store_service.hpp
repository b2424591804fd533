// The receipt store as the running shell serves it to the collector's page: the files, the intake
// notes and the store key, which the top frame of the shell's own page is handed once at its start
// and every request must carry. Main thread only; the store and the notes themselves are shared
// with the blocking pool, which carries out the disk work.
#pragma once

#include "intake_notes.hpp"
#include "receipt_store.hpp"
#include "result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* RECEIPT_STORE_PATH = "/.store/";
inline constexpr const char* RECEIPT_STORE_KEY_HEADER = "X-Quilvo-Store";
inline constexpr std::string_view WRONG_STORE_KEY = "only the collector's page may reach the receipt store";

struct StoreService {
  std::shared_ptr<ReceiptStore> files;
  std::shared_ptr<IntakeNotes> notes;
  std::string key;
  std::uint64_t page = 0;  // counts the pages loaded: a note is listed to the pages after its own
};

// Opens the store in the data folder with a fresh key. Call it only while this process holds the
// folder: opening removes what unfinished puts and notes left there.
Result<> open_store_service(const std::string& data_folder);

// The open store when key is its key; null otherwise (also while none is open).
const StoreService* store_for_key(std::string_view key);

// The top-frame script that hands the page the store's key, once; empty while no store is open.
std::string store_page_script();

// A page loaded anew: the puts of the page before end, and its notes become earlier ones.
void store_page_loaded();
