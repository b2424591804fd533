// Limits of the receipt store that the collector's page must keep to as well: its put part and its
// reads are sized against them (the page's own limits are checked against these by a web test).
#pragma once

#include <cstddef>
#include <cstdint>

// One part of a put holds at most this many bytes (16 MiB), so the shell holds no more per part in flight.
inline constexpr std::uint64_t MAX_STORE_PART = 16777216;
// The bytes of one store_read together (8 MiB): an answer the shell holds, in base64, at once.
inline constexpr std::uint64_t RECEIPT_READ_BUDGET = 8388608;
// The reads of one store_read at most.
inline constexpr std::size_t RECEIPT_READS_IN_ONE = 64;
