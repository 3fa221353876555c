// JSON values of the settings and configuration records. Objects of a value tree keep their keys in byte
// order, as the server writes every configuration document. Encoding cannot fail.
#pragma once

#include "kavri/contracts/settings/records.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts::settings {

// Any record of records.hpp (or a list of them) by its description (fields.hpp): the error record with its
// `_tag` "ServerSettingsError", a patch as the object of its changes, a configuration stream item with
// `version` 1, its `type`, and its record under `config` or `payload`.
template <class R>
support::Json encode_settings(const R& record);

}  // namespace kavri::contracts::settings
