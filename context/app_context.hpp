// The application context: everything fixed at build time, built once on the context thread and
// owned by the shell for the life of the process.
#pragma once

#include "asset_table.hpp"
#include "permission_grants.hpp"
#include "semver.hpp"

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

struct IconImage {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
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

AppContext build_app_context(AssetTable assets);
