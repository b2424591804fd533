// Turning on the engine features of engine_features.hpp by their identifiers.
#include "engine_features.hpp"

#include <webkit/webkit.h>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 1> FEATURES = {"UseDamagingInformationForCompositing"};

}  // namespace

void enable_engine_features(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  // Each feature the engine lists is compared by identifier with FEATURES, so a wanted name this
  // engine does not know is silently skipped.
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    for (std::string_view wanted : FEATURES) {
      if (wanted == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  // The list from webkit_settings_get_all_features is released here once the loop is done.
  webkit_feature_list_unref(all);
}
