// The per-start key of the page-to-host channel: 16 random bytes written as 20 characters of Z85.
// Made anew on every start and never stored; only the top frame's page bridge carries it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Z85 text of data whose length is a multiple of 4 (5 characters per 4 bytes, big-endian).
std::string z85_encode(std::span<const std::uint8_t> data);

// A fresh key from the kernel's random generator; a failing generator is a fatal fault.
std::string make_channel_key();

// Compares without an early exit, so the time taken says nothing about how much of a guess matched.
bool channel_keys_equal(std::string_view a, std::string_view b);
