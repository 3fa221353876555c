/*
 * Renders a StoreError as text by visiting its variant, and wraps that text in a support::Error
 * for callers that chain context.
 */
#include "kavri/store/store/error.hpp"

namespace kavri::store {

namespace {
// Joins the lambdas into one overload set; an alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

std::string store_error_display(const StoreError& error) {
  return std::visit(
      Overload{
          [](const StoreSqlite& e) { return "sqlite: " + e.message; },
          [](const StoreJson& e) { return "json: " + e.message; },
          [](const StoreSchemaTooNew& e) {
            return "store schema " + std::to_string(e.found) + " is newer than this build supports (" +
                   std::to_string(e.supported) + ")";
          },
          [](const StoreLegacyDatabase&) {
            // std::visit needs one return type from every lambda, and a bare literal would give
            // const char*.
            return std::string(
                "this is a legacy JavaScript state database; run `kavri migrate legacy` instead of opening it as a "
                "store");
          },
          [](const StoreDecode& e) { return "event " + e.event_id + " decode: " + e.detail; },
      },
      error.value());
}

support::Error to_error(const StoreError& error) {
  support::Error result(store_error_display(error));
  // Set only through locate(); the page pipeline stores sequence 0 when that column could not be
  // read.
  if (const auto& where = error.location())
    result.context("stored event " + where->event_id + " at sequence " + std::to_string(where->sequence));
  return result;
}

}  // namespace kavri::store
