// Bytes from the kernel's random generator, for keys and addresses that must not be guessed.
#pragma once

#include <cstdint>
#include <span>

// Fills bytes; false when the generator fails, with errno saying why.
bool fill_random(std::span<std::uint8_t> bytes);
