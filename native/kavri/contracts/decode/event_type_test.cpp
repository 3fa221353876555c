#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavri/contracts/decode/enums.hpp"

namespace kavri::contracts {
namespace {

// The name matcher and the JSON reader give the same type for every name, and the same refusal (the
// reader adding the position just after the string) for names that are not exactly a type.
TEST(EventTypeNames, TheMatcherAndTheJsonReaderAgree) {
  std::vector<std::string> names(kOrchestrationEventTypeNames.begin(), kOrchestrationEventTypeNames.end());
  const std::vector<std::string> refused = {"", "thread.Created", "thread.created ", " thread.created",
                                            "thread.archive", "thread.activity-appended.", "THREAD.CREATED"};
  names.insert(names.end(), refused.begin(), refused.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    auto matched = match_event_type_variant(name);
    const std::string text = "\"" + name + "\"";
    JsonReader reader(text);
    auto read = decode_event_type_json(reader);
    if (i < kOrchestrationEventTypeCount) {
      ASSERT_TRUE(matched.has_value());
      EXPECT_EQ(*matched, static_cast<OrchestrationEventType>(i));
      EXPECT_EQ(to_string(*matched), name);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *matched);
      continue;
    }
    ASSERT_FALSE(matched.has_value());
    EXPECT_FALSE(matched.error().has_position());
    EXPECT_TRUE(matched.error().message().starts_with("unknown variant `" + name +
                                                      "`, expected one of `project.created`, `project.meta-updated`, "));
    EXPECT_TRUE(matched.error().message().ends_with(", `thread.activity-appended`"));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(),
              matched.error().message() + " at line 1 column " + std::to_string(name.size() + 2));
  }
}

}  // namespace
}  // namespace kavri::contracts
