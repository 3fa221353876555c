/*
 * Turns each kind of engine error into its message by visiting the variant with a set of lambdas.
 */
#include "kavri/store/engine/engine_error.hpp"

namespace kavri::store {

namespace {
// Joins the lambdas' call operators into one overload set; a new EngineError alternative needs a
// lambda that takes it, or the visit does not compile.
template <class... F>
struct EngineErrorCases : F... {
  using F::operator()...;
};
}  // namespace

std::string engine_error_display(const EngineError& error) {
  return std::visit(
      EngineErrorCases{
          [](const StoreError& e) { return store_error_display(e); },
          [](const EngineInvariant& e) { return "command invariant failed (" + e.command_type + "): " + e.detail; },
          [](const EnginePreviouslyRejected& e) {
            return "command " + e.command_id + " was previously rejected: " + e.error;
          },
          [](const EngineCommandIdReused& e) {
            // The receipt's owner comes first and the refused command's second: project p1, not
            // thread t1.
            return "command " + e.command_id + " was already used for " + std::string(to_string(e.receipt_kind)) +
                   " " + e.receipt_aggregate_id + ", not " + std::string(to_string(e.command_kind)) + " " +
                   e.command_aggregate_id;
          },
          [](const EngineNoEvents&) { return std::string("command produced no events"); },
      },
      error);
}

}  // namespace kavri::store
