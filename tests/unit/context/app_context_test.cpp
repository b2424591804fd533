/*
 * Checks the fixed configuration that build_app_context makes from the embedded asset table:
 * product settings, package metadata, the asset table it points to, and the set of command keys
 * the permission grants allow.
 */
#include "app_context.hpp"

#include <gtest/gtest.h>

TEST(AppContext, BuildsTheFixedConfiguration) {
  AppContext context = build_app_context(AssetTable::embedded());

  const ProductSettings& settings = context.product_settings;
  EXPECT_EQ(settings.product_name, "Quilvo Accounting");
  EXPECT_EQ(settings.version, "1.0.0");
  EXPECT_EQ(settings.identifier, "de.brenvik.quilvoaccounting");
  EXPECT_EQ(settings.web_content_folder, "../dist");
  EXPECT_EQ(settings.bundle_icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.png"}));
  EXPECT_TRUE(settings.windows.empty());
  // No content security policy is set, so none is applied from the settings.
  EXPECT_FALSE(settings.content_security_policy.has_value());

  const PackageMetadata& package = context.package;
  // The package name is expected to be the very text of the product name, not a separate value.
  EXPECT_EQ(package.name, settings.product_name);
  // The numeric version parts match the "1.0.0" of the settings, and both text parts are empty.
  EXPECT_EQ(package.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(package.authors, "BRENVIK");
  EXPECT_EQ(package.description, "Quilvo App \xE2\x80\x93 BRENVIK");
  EXPECT_EQ(package.package_name, "quilvo-app");

  ASSERT_NE(context.asset_table, nullptr);
  EXPECT_NE(context.asset_table->find("/index.html"), nullptr);
  EXPECT_EQ(context.permission_grants.allowed_command_keys().size(), 94u);
  EXPECT_FALSE(context.source_dir.empty());
}
