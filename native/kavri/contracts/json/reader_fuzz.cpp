// Fuzz target over the record reader and the record decoders: any input must decode or fail cleanly,
// never crash, hang or read out of bounds. Also checked on every input:
//  - skipping a value and reading it into memory agree on whether the text is well-formed JSON;
//  - every failure on the JSON-text path carries the reader's position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

[[noreturn]] void violated() { std::abort(); }

// Each type read from the text (its reader must give every error the reader's position) and from the
// buffered value.
template <class... T>
void run_text(std::string_view text) {
  auto one = [text]<class V>(std::type_identity<V>) {
    JsonReader r(text);
    V v{};
    if (auto st = read_value(r, v); !st) {
      if (!st.error().has_position()) violated();
      return;
    }
    auto end = r.finish();
    if (!end && !end.error().has_position()) violated();
  };
  (one(std::type_identity<T>{}), ...);
}

template <class... T>
void run_content(const Content& value) {
  (static_cast<void>(read_as<T>(value)), ...);
}

}  // namespace
}  // namespace kavri::contracts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri::contracts;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  JsonReader skipper(text);
  const bool skips = skipper.skip_value() && skipper.finish();
  auto content = parse_content(text);
  if (skips != content.has_value()) violated();

  run_text<OrchestrationSession, std::optional<SourceProposedPlanReference>, std::optional<ThreadOrigin>,
           std::optional<QlixThreadAccount>, std::optional<ThreadTitleRegeneration>,
           std::optional<std::vector<ChatAttachment>>, ModelSelection, std::optional<std::vector<ProjectScript>>,
           std::optional<RepositoryIdentity>, OrchestrationProposedPlan, OrchestrationThreadActivity,
           std::vector<OrchestrationCheckpointFile>, OrchestrationSessionStatus, std::uint64_t, JsonObjectMap>(text);

  if (content) {
    const Content& v = *content;
    run_content<OrchestrationSession, SourceProposedPlanReference, ThreadOrigin, std::vector<ChatAttachment>,
                ModelSelection, std::vector<ProjectScript>, std::optional<RepositoryIdentity>,
                OrchestrationProposedPlan, OrchestrationThreadActivity, std::vector<OrchestrationCheckpointFile>,
                OrchestrationSessionStatus, std::uint64_t>(v);
    // what is written reads back as the same value
    const std::string written = kavri::support::to_json_text(v);
    auto again = parse_content(written);
    if (!again || *again != v) {
      // NaN never occurs (the reader has no form for it); anything else is a writer or reader fault
      violated();
    }
  }
  return 0;
}
