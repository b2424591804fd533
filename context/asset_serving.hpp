// The serving rule: a request URL of the shell's own origin to one response from the asset table.
// Pure: no GTK, no state, safe to call from any thread.
#pragma once

#include "asset_table.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The custom URI scheme the web view loads the embedded content from; the shell's own origin
// is CONTENT_SCHEME "://localhost".
inline constexpr std::string_view CONTENT_SCHEME = "quilvo";
inline constexpr std::string_view SHELL_ORIGIN = "quilvo://localhost";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;

  std::string_view header(std::string_view name) const;
};

AssetResponse serve_asset(const AssetTable& table, std::string_view url);

// The table key of a candidate path: segments split at "/" and "\", empty and "." dropped.
std::string asset_key(std::string_view candidate);
