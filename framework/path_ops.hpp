// Path operations of the path facility, on POSIX paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Collapses ".", ".." and repeated "/"; keeps a final "/"; "" becomes ".".
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
// Resolves right to left until a part is absolute, starting from cwd.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view suffix = {});
std::string path_extname(std::string_view path);
