// The content type of a served file: recognised from its first bytes, else from the request path's
// extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The type whose signature the bytes start with (the first match of a fixed list), if any.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The type for the text after the path's last "." (the whole path without one); "text/html" when
// the extension is not in the table.
std::string_view content_type_for_extension(std::string_view path);

// The whole rule: ".svg" paths by extension; otherwise a signature whose type is not "text/plain",
// else the extension.
std::string_view content_type(std::string_view request_path, std::span<const std::uint8_t> bytes);
