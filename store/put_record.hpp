// A put between its first part and its last: everything the store knows of it in one record, and the
// one way it ends, committed or not.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// A put that has had no part for this long is taken as given up by its page: another request for
// its receipt (a new put, a delete) ends it.
inline constexpr std::chrono::seconds STALE_PUT_AFTER{60};

struct PutRecord {
  std::string token;        // handed to the page with the first part; every later part names it
  std::uint64_t total = 0;  // the size the first part declared
  std::uint64_t next = 0;   // the offset the next part must have
  int file = -1;            // the part file, open for writing from the first part on
  std::chrono::steady_clock::time_point last;  // of its latest part
  bool ending = false;      // ended while one of its parts was written: the writer ends it after
};

// The name of the receipt's part file in the store's folder.
std::string part_name(std::string_view id);
inline constexpr std::string_view PART_SUFFIX = ".part";

// Ends put: closes its file and removes its part file (a committed put's is already renamed).
void end_put(int folder, std::string_view id, PutRecord& put);
