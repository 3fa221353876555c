/*
 * Builds the JSON object of a command and reads the type name back out of such an object. The
 * three public overloads share one template, which visits the held command and writes its type
 * string, then its described fields.
 */
#include "kavri/contracts/commands/command_value.hpp"

#include <type_traits>

#include "kavri/contracts/commands/command_fields.hpp"

namespace kavri::contracts {

namespace {

// The type string, then the command's fields as described in command_fields.hpp.
template <class Variant>
support::Result<support::Json> encode(const Variant& command) {
  return std::visit(
      [](const auto& c) -> support::Result<support::Json> {
        support::Json out;
        TreeWriter w(out);
        w.begin_object();
        // The string comes from the command's static type, so it cannot disagree with the fields
        // written next.
        w.key("type").value(std::decay_t<decltype(c)>::kType);
        write_record_members(w, c);
        w.end_object();
        return out;
      },
      command);
}

}  // namespace

support::Result<support::Json> command_to_json_value(const OrchestrationCommand& command) { return encode(command); }
support::Result<support::Json> command_to_json_value(const ClientCommand& command) { return encode(command); }
support::Result<support::Json> command_to_json_value(const InternalCommand& command) { return encode(command); }

std::string command_type_name_of_value(const support::Result<support::Json>& value) {
  // The failed result is tested first, because reading through it needs a value.
  if (!value || !value->is_object()) return "unknown";
  auto it = value->find("type");
  if (it == value->end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

}  // namespace kavri::contracts
