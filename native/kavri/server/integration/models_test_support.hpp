// A fixed server configuration in place of the process's model list for the life of a test.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <utility>

#include "kavri/server/integration/models_cache.hpp"

namespace kavri::server::integration::testing {

// Two Claude models: "claude-opus-4-6" (default; efforts low, medium, high, default high; options effort and
// contextWindow, 1M tokens) and "claude-haiku-4-5" (no efforts); a legacy "claude-old-3" last.
inline support::Json sample_claude_models() {
  auto effort = support::Json{
      {"id", "effort"},
      {"currentValue", "high"},
      {"options", support::Json::array({support::Json{{"id", "low"}}, support::Json{{"id", "medium"}},
                                        support::Json{{"id", "high"}}})}};
  auto window = support::Json{{"id", "contextWindow"}, {"currentValue", "1m"}};
  return support::Json::array(
      {support::Json{{"slug", "claude-opus-4-6"},
                     {"name", "Claude Opus 4.6"},
                     {"isDefault", true},
                     {"capabilities", support::Json{{"optionDescriptors", support::Json::array({effort, window})}}}},
       support::Json{{"slug", "claude-haiku-4-5"}, {"name", "Claude Haiku 4.5"}},
       support::Json{{"slug", "claude-old-3"}, {"name", "Claude Old 3"}, {"isLegacy", true}}});
}

class FixedModels {
 public:
  // The Claude provider lists `models` (an array); null: the configuration has no Claude provider.
  explicit FixedModels(support::Json models = sample_claude_models())
      : cache_([models = std::move(models)](std::shared_ptr<AppState>) -> boost::asio::awaitable<support::Json> {
          support::Json providers = support::Json::array();
          if (!models.is_null())
            providers.push_back(support::Json{{"instanceId", "claudeAgent"}, {"models", models}});
          co_return support::Json{{"providers", std::move(providers)}};
        }),
        guard_(cache_) {}

 private:
  ModelsCache cache_;
  ModelsCacheOverride guard_;
};

}  // namespace kavri::server::integration::testing
