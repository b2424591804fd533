// Building the application context from the values fixed at build time.
#include "app_context.hpp"

#include "fatal.hpp"
#include "pixbuf_icon_platform.hpp"

#ifndef QUILVO_SOURCE_DIR
// Fallback for builds that define no source directory; the value goes unchanged into the context's
// last field, source_dir.
#define QUILVO_SOURCE_DIR ""
#endif

namespace {

constexpr std::string_view PACKAGE_VERSION = "1.0.0";
constexpr std::string_view PACKAGE_AUTHORS = "BRENVIK";
constexpr std::string_view PACKAGE_DESCRIPTION = "Quilvo App \u2013 BRENVIK";
constexpr std::string_view PACKAGE_NAME = "quilvo-app";

}  // namespace

AppContext build_app_context(AssetTable assets) {
  // The temporary icon platform lives until the end of this full expression, so it outlives the
  // call to the other overload, which takes it by const reference.
  return build_app_context(std::move(assets), PixbufIconPlatform(ResourceTable::embedded()));
}

AppContext build_app_context(AssetTable assets, const IconPlatform& icon_platform) {
  ProductSettings settings;
  auto asset_table = std::make_unique<const AssetTable>(std::move(assets));
  std::optional<IconImage> window_icon = read_default_window_icon(icon_platform);

  PackageMetadata package;
  package.name = settings.product_name;
  Result<SemVer> version = parse_semver(PACKAGE_VERSION);
  // A version text that does not parse ends the process through fatal with the parser's message;
  // no context is returned.
  if (!version) fatal(version.error().message);
  package.version = std::move(version).value();

  PermissionGrants grants;

  package.authors = PACKAGE_AUTHORS;
  package.description = PACKAGE_DESCRIPTION;
  package.package_name = PACKAGE_NAME;
  return AppContext{std::move(settings), std::move(asset_table), std::move(window_icon), std::move(package),
                    std::move(grants), QUILVO_SOURCE_DIR};
}
