// The application context: everything fixed at build time, built once on the context thread and
// owned by the shell for the life of the process.
#pragma once

#include "asset_table.hpp"
#include "permission_grants.hpp"
#include "semver.hpp"
#include "window_icon.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ProductSettings {
  std::string product_name = "Quilvo Accounting";
  std::string version = "1.0.0";
  std::string identifier = "de.brenvik.quilvoaccounting";
  std::string web_content_folder = "../dist";
  std::vector<std::string> bundle_icons = {"icons/icon.ico", "icons/icon.png"};
  std::vector<std::string> windows;                   // none: the setup step makes "main"
  std::optional<std::string> content_security_policy; // none configured
};

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  ProductSettings product_settings;
  std::unique_ptr<const AssetTable> asset_table;
  std::optional<IconImage> window_icon;
  PackageMetadata package;
  PermissionGrants permission_grants;
  std::string source_dir;
};

// The context of this build; the default window icon comes from the executable's own resources.
AppContext build_app_context(AssetTable assets);
// The same with the icon read through the given platform layer.
AppContext build_app_context(AssetTable assets, const IconPlatform& icon_platform);
