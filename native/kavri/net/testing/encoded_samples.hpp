// Stream items whose written form is easy to get wrong, for the tests that check an encoded item reaches
// the client as the same bytes as its value: escapes, non-ASCII text, keys out of order, number forms, and
// a thread's live event item as the thread stream shares it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/server/methods/streams/orchestration_streams.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net::testing {

struct EncodedSample {
  support::Json value;                      // the item as a value
  server::streams::EncodedItem encoded;     // the same item encoded
};

inline std::vector<EncodedSample> encoded_samples() {
  std::vector<EncodedSample> out;
  const char* texts[] = {
      R"({"zeta":[1,2.5,-0.0,1e300,null,true,{}],"alpha":"line\nbreak \"q\" \\ \u0001 é ☃ 😀","":[]})",
      R"("just a string")",
      R"(18446744073709551615)",
  };
  for (const char* text : texts) {
    support::Json value = *support::parse_json(text);
    server::streams::EncodedItem encoded = server::streams::encode_item(value);
    out.push_back({std::move(value), std::move(encoded)});
  }

  auto event = std::make_shared<contracts::OrchestrationEvent>();
  event->sequence = 41;
  event->aggregate_id = "t1";
  contracts::ThreadMetaUpdated renamed;
  renamed.thread_id = contracts::ThreadId::trusted("t1");
  renamed.title = "Tïtle \"quoted\"\n☃";
  event->body = std::move(renamed);
  support::Json value = support::Json::object();
  value["event"] = contracts::encode_event_value(*event);
  value["kind"] = "event";
  out.push_back({std::move(value), server::streams::thread_event_item(event)});
  return out;
}

}  // namespace kavri::net::testing
