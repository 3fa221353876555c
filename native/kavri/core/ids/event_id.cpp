/*
 * Wraps the text of a newly generated UUID as an event id.
 */
#include "kavri/core/ids/event_id.hpp"

#include "kavri/support/uuid.hpp"

namespace kavri::core {

contracts::EventId new_event_id() { return contracts::EventId::trusted(support::new_uuid_v4()); }

}  // namespace kavri::core
