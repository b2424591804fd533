// The grants table built from the permission catalogue, the command check and the opener's URL check.
#include "permission_grants.hpp"

#include "permission_catalogue.hpp"

#include <algorithm>
#include <map>

namespace {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<UrlScope> scope;
};

struct FacilityPermissions {
  std::vector<Permission> permissions;  // ascending identifier
  std::vector<std::string> default_set;
};

// Turns every underscore into a hyphen, so "inner_size" becomes "inner-size" for the identifier
// "allow-inner-size".
std::string kebab(std::string_view snake) {
  std::string out(snake);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Builds the key that check_command looks up: facility "window" and command "inner_size" give
// "window.inner_size".
std::string command_key(std::string_view facility, std::string_view command) {
  return std::string(facility) + "." + std::string(command);
}

// The allow list gets one entry per catalogue pattern, each with an empty application, so it
// matches only a call that names no application; the refuse list stays empty.
UrlScope opener_url_scope() {
  UrlScope scope;
  for (std::string_view pattern : catalogue::OPENER_URL_PATTERNS) scope.allow.push_back({std::string(pattern), {}});
  return scope;
}

// A grant for the shell's own pages matches only those pages. A remote grant never matches a shell
// page, and otherwise its pattern must match the whole remote URL.
bool origin_matches(const CommandGrant& grant, const PageOrigin& origin) {
  if (grant.shell_own_pages) return origin.shell_own;
  return !origin.shell_own && glob_match(grant.remote_pattern, origin.remote_url);
}

// A grant applies when any webview pattern matches the webview label or any window pattern matches
// the window label; a grant with both lists empty matches no call.
bool labels_match(const CommandGrant& grant, const CommandCall& call) {
  const auto any = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, label); });
  };
  return any(grant.webview_patterns, call.webview_label) || any(grant.window_patterns, call.window_label);
}

}  // namespace

// The tables are built once by the constructor and then shared as const through data_. The
// std::less<> comparator lets find take a string_view without building a string.
struct PermissionGrants::Data {
  using Grants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
  std::map<std::string, FacilityPermissions, std::less<>> catalogue;
  Grants allowed_commands;
  Grants refused_commands;
  std::map<std::uint64_t, UrlScope> command_scopes;
  std::map<std::string, UrlScope, std::less<>> facility_scopes;
  // When true, application commands need a grant as facility commands do; the constructor leaves
  // it false.
  bool application_commands_checked = false;
};

PermissionGrants::PermissionGrants() {
  auto data = std::make_shared<Data>();

  // 1. The catalogue: per facility an allow and a deny permission for every command, its default
  //    set, and the bundle whose default set is the nine core defaults.
  FacilityPermissions core;
  for (const CatalogueFacility& facility : catalogue::FACILITIES) {
    FacilityPermissions entry;
    for (const CatalogueCommand& command : facility.commands) {
      const std::string key = command_key(facility.name, command.name);
      // Each command yields two permissions: for example "allow-inner-size" allows
      // "window.inner_size" and "deny-inner-size" denies it.
      entry.permissions.push_back({"allow-" + kebab(command.name), {key}, {}, std::nullopt});
      entry.permissions.push_back({"deny-" + kebab(command.name), {}, {key}, std::nullopt});
      if (command.in_default_set) entry.default_set.push_back("allow-" + kebab(command.name));
    }
    // The opener facility puts its URL-scope permission in its own default set and stays out of
    // the core bundle. Each other facility adds "<name>:default" to the core default set.
    if (facility.name == catalogue::OPENER_FACILITY) {
      entry.permissions.push_back(
          {std::string(catalogue::OPENER_URL_SCOPE_PERMISSION), {}, {}, opener_url_scope()});
      entry.default_set.push_back(std::string(catalogue::OPENER_URL_SCOPE_PERMISSION));
    } else {
      core.default_set.push_back(std::string(facility.name) + ":default");
    }
    // Sorting keeps the ascending identifier order that FacilityPermissions relies on, whatever
    // order the commands come in.
    std::sort(entry.permissions.begin(), entry.permissions.end(),
              [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
    data->catalogue.emplace(std::string(facility.name), std::move(entry));
  }
  // The core bundle is stored like a facility but holds a default set only, so it adds nothing to
  // catalogue_permission_count.
  data->catalogue.emplace(std::string(catalogue::CORE_BUNDLE), std::move(core));

  // 2. The allowed commands: the default sets, for the shell's own pages in the window "main".
  for (const CatalogueFacility& facility : catalogue::FACILITIES)
    for (const CatalogueCommand& command : facility.commands)
      if (command.in_default_set) {
        // A default grant keeps shell_own_pages true and only the window pattern "main", so a call
        // from a remote page or from another window finds no applying grant.
        CommandGrant grant;
        grant.window_patterns.emplace_back(MAIN_WINDOW_LABEL);
        data->allowed_commands[command_key(facility.name, command.name)].push_back(std::move(grant));
      }

  // 3. The opener's facility scope; refused commands and command scopes stay empty.
  data->facility_scopes.emplace(std::string(catalogue::OPENER_FACILITY), opener_url_scope());
  // The table becomes shared only once it is complete; copies of PermissionGrants share the same
  // Data.
  data_ = std::move(data);
}

// Refusal wins: any refused grant that matches the origin denies the call whatever its labels.
// Otherwise the allowed grants that match both origin and labels are collected as pointers into
// the shared table.
Result<std::vector<const CommandGrant*>> PermissionGrants::check_command(const CommandCall& call) const {
  const auto refusal = [&] { return make_error("Command " + std::string(call.key) + " not allowed by ACL"); };

  if (auto refused = data_->refused_commands.find(call.key); refused != data_->refused_commands.end())
    for (const CommandGrant& grant : refused->second)
      if (origin_matches(grant, call.origin)) return refusal();

  std::vector<const CommandGrant*> applying;
  if (auto allowed = data_->allowed_commands.find(call.key); allowed != data_->allowed_commands.end())
    for (const CommandGrant& grant : allowed->second)
      if (origin_matches(grant, call.origin) && labels_match(grant, call)) applying.push_back(&grant);

  // With no applying grant, these are refused: a facility command, any call once application
  // commands are checked, and any call from a remote page. For example, "zp_fetch" from a shell
  // page in window "other" passes with an empty list, while "window.inner_size" from the same page
  // is refused.
  if (applying.empty() &&
      (is_facility_command(call.key) || data_->application_commands_checked || !call.origin.shell_own))
    return refusal();
  return applying;
}

// A URL passes when some allow entry matches it and no refuse entry does. An entry's application
// must equal the requested one exactly, so an empty request matches only entries with an empty
// application. With no opener scope, every URL is refused.
Result<> PermissionGrants::check_open_url(std::string_view url, std::string_view application) const {
  const auto matches = [&](const UrlScopeEntry& entry) {
    return entry.application == application && glob_match(entry.url, url);
  };
  // No grant carries a command scope, so the facility scope is the whole scope.
  const UrlScope* scope = facility_scope(catalogue::OPENER_FACILITY);
  if (scope && std::any_of(scope->allow.begin(), scope->allow.end(), matches) &&
      std::none_of(scope->refuse.begin(), scope->refuse.end(), matches))
    return {};
  return make_error("Not allowed to open url " + std::string(url));
}

// The returned pointer points into the shared table and stays valid while any PermissionGrants
// holding that table lives.
const UrlScope* PermissionGrants::facility_scope(std::string_view facility) const {
  auto it = data_->facility_scopes.find(facility);
  return it == data_->facility_scopes.end() ? nullptr : &it->second;
}

bool PermissionGrants::is_facility_command(std::string_view key) {
  // Application commands are bare names; anything in the "<facility>.<command>" form, known or not,
  // is a facility command and needs a grant.
  return key.find('.') != std::string_view::npos;
}

// Sums the permissions of every catalogue entry: two per command, plus one if the opener facility
// is among them.
std::size_t PermissionGrants::catalogue_permission_count() const {
  std::size_t count = 0;
  for (const auto& [name, facility] : data_->catalogue) count += facility.permissions.size();
  return count;
}

// The keys come out in the map's ascending order, each key once however many grants it has.
std::vector<std::string> PermissionGrants::allowed_command_keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, grants] : data_->allowed_commands) keys.push_back(key);
  return keys;
}

// Each "*" first matches nothing. On a mismatch, the text position after the last "*" advances by
// one and the pattern restarts just past that star. For example, "a*c" on "abc": the star is met
// at 'b', 'c' fails against 'b', the resume point moves on to 'c', and the match ends there.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last "*": linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  // While star is npos no "*" has been seen, so the first mismatch fails at once.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, the pattern must be too, apart from trailing stars: pattern "abc"
  // does not match text "ab".
  return p == pattern.size();
}
