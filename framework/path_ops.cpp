// POSIX path operations.
#include "path_ops.hpp"

namespace {

// Slashes are stripped down to a single "/", so "a//" becomes "a" while "/" and "//" stay as root.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The bound is "<=" so the text after the last slash is handled too: "a/b" yields "a" then "b",
  // and start ends at size + 1.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // Here ".." cancels the last kept name; with nothing to cancel it is dropped in an absolute
    // path and kept in a relative one, so "../a/../.." gives "../..".
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // A path whose names all cancel keeps its kind: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  // Parts are gathered from the right until the gathered path starts with "/": {"a", "/b", "c"}
  // gives "/b/c", and "a" is never looked at.
  for (auto it = parts.rbegin(); it != parts.rend() && (resolved.empty() || resolved.front() != '/'); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  if (resolved.empty() || resolved.front() != '/') resolved = std::string(cwd) + (resolved.empty() ? "" : "/" + resolved);
  std::string out = normalize_path(resolved);
  // Unlike normalize_path, the final "/" is dropped, except for the root itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // The slash before the last name is stripped too, so "a//b" gives "a".
  return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string path_basename(std::string_view path, std::string_view suffix) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The suffix is removed only when something is left: ("x.txt", ".txt") gives "x", but (".txt",
  // ".txt") stays ".txt".
  if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) base.remove_suffix(suffix.size());
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  std::string base = path_basename(path);
  std::size_t dot = base.rfind('.');
  // A dot at the start of the name is not an extension: ".bashrc" gives "", while "a.tar.gz" gives
  // ".gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}
