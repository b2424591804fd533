// Which page commands the page of which window may call, and which URLs the system opener opens.
// Command keys are "<facility>.<command>" (for example "window.inner_size"); the application's own
// commands use their bare name ("zp_fetch").
#pragma once

#include "result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Where the calling page came from: served by the shell itself, or a remote page with its URL.
struct PageOrigin {
  bool shell_own = true;
  std::string remote_url;  // set when !shell_own
};

struct CommandCall {
  std::string_view key;
  std::string_view window_label;
  std::string_view webview_label;
  PageOrigin origin;
};

struct CommandGrant {
  bool shell_own_pages = true;           // else remote pages whose URL matches remote_pattern
  std::string remote_pattern;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope;    // into the command scopes; none in this build
};

// One entry of a URL scope: a glob over the whole URL and, when not empty, the application that
// must be named to open it with.
struct UrlScopeEntry {
  std::string url;
  std::string application;
};

struct UrlScope {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> refuse;
};

class PermissionGrants {
 public:
  PermissionGrants();  // the fixed grants of this build

  // The grants that let the call through (empty for an application command from the shell's own
  // page), or "Command <key> not allowed by ACL".
  Result<std::vector<const CommandGrant*>> check_command(const CommandCall& call) const;

  // The system opener's URL scope: "Not allowed to open url <url>" unless the URL is in scope.
  // `application` is the program the caller asks to open it with (empty: the default handler).
  Result<> check_open_url(std::string_view url, std::string_view application = {}) const;

  // The allow and refuse lists of a facility's scope, or nullptr when it has none.
  const UrlScope* facility_scope(std::string_view facility) const;

  // True when the key names a facility command ("<facility>.<command>").
  static bool is_facility_command(std::string_view key);

  // Read-only views for tests and for the facilities.
  std::size_t catalogue_permission_count() const;
  std::vector<std::string> allowed_command_keys() const;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

// "*" matches any run of characters, "/" included; the whole text must match; case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);
