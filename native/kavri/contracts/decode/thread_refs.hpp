// Small records inside stored thread payloads: the image attachments of a message, where a thread was
// started, the pool account a thread is pinned to, a pending title regeneration and the proposed plan a
// turn implements. The JSON-text readers take null as none (whether null is allowed is the payload's
// business); the buffered readers decode a present value.
#pragma once

#include <optional>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

// The attachment list: an array of attachments tagged by `type` ("image"), each an object (tag anywhere
// among its members) or an array (tag first).
Decoded<std::optional<std::vector<ChatAttachment>>> decode_chat_attachments_json(JsonReader& r);
Decoded<std::vector<ChatAttachment>> decode_chat_attachments_content(const Content& v);

Decoded<std::optional<ThreadOrigin>> decode_thread_origin_json(JsonReader& r);
Decoded<ThreadOrigin> decode_thread_origin_content(const Content& v);
Decoded<std::optional<ThreadOrigin>> decode_optional_thread_origin_content(const Content& v);

Decoded<std::optional<QlixThreadAccount>> decode_qlix_thread_account_json(JsonReader& r);
Decoded<QlixThreadAccount> decode_qlix_thread_account_content(const Content& v);

Decoded<std::optional<ThreadTitleRegeneration>> decode_title_regeneration_json(JsonReader& r);
Decoded<ThreadTitleRegeneration> decode_title_regeneration_content(const Content& v);

Decoded<std::optional<SourceProposedPlanReference>> decode_source_plan_ref_json(JsonReader& r);
Decoded<SourceProposedPlanReference> decode_source_plan_ref_content(const Content& v);

}  // namespace kavri::contracts
