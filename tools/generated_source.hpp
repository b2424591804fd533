// Helpers the build-time generators share: reading inputs, writing C++ literals and the output file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] void fail(const std::string& message);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// A C++ string literal of the bytes (octal escapes, so no escape swallows the next character).
std::string string_literal(std::string_view text);

// "alignas(16) constexpr std::uint8_t NAME[] = {...};" (a one-byte array for empty input).
std::string byte_array(const std::string& name, std::span<const std::uint8_t> bytes);

void write_file(const std::filesystem::path& path, const std::string& content);
