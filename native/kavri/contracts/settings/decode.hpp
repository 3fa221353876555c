// Decoders of the settings and configuration documents, from JSON text (a reader standing at the value;
// errors carry the reader's position) and from a buffered value. Unlisted keys are ignored; one wrong value
// fails the whole record, except inside the tolerant lists (providers, issues, editors), which drop the
// elements they cannot read.
#pragma once

#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/settings/records.hpp"

namespace kavri::contracts::settings {

// Any record of records.hpp by its description (fields.hpp): `decode_settings<ServerSettings>(reader)`.
// `std::vector<ServerProvider>` is the tolerant list of provider statuses; a `ServerSettingsPatch` keeps only
// the keys given, checked and normalised (texts trimmed, the earlier option form turned into the list);
// a `ServerConfigStreamEvent` is read by its `type`.
template <class R>
Decoded<R> decode_settings(JsonReader& r);
template <class R>
Decoded<R> decode_settings(const Content& v);

// The settings with the patch laid over them: only the given keys change, in partial records only the
// given inner keys, `providerInstances` as a whole. The result is read back as a document, so an emptied
// binary path comes back as the driver's command.
Decoded<ServerSettings> apply_server_settings_patch(const ServerSettings& current, const ServerSettingsPatch& patch);

}  // namespace kavri::contracts::settings
