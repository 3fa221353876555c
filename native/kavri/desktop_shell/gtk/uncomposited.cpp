/*
 * Turns hardware acceleration off in one WebKitSettings object and disables the view transition
 * features, which it finds by identifier.
 */
#include "kavri/desktop_shell/gtk/uncomposited.hpp"

#include <string_view>

namespace kavri::desktop_shell {

void paint_uncomposited(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "ViewTransitions" || id == "CrossDocumentViewTransitions") webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  // The list is ours to release, and `id` views text owned by a feature, so this comes after the
  // loop.
  webkit_feature_list_unref(features);
}

}  // namespace kavri::desktop_shell
