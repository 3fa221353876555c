/*
 * Renders an import error as one text by visiting its variant with one lambda per kind. Kinds that
 * wrap another error put a short prefix before that error's own text.
 */
#include "kavri/migrate/error.hpp"


#include "kavri/migrate/layout.hpp"

namespace kavri::migrate {

namespace {

// Joins the lambdas into one visitor; the `using` brings their call operators into one overload
// set. There is no catch-all, so a kind added to the variant without a lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string MigrateError::to_string() const {
  return std::visit(
      Overloaded{
          [](const NoLegacyInstall&) { return std::string("no legacy install found"); },
          [](const LegacyServerRunning& e) {
            return "the legacy server (pid " + std::to_string(e.pid) +
                   ") is still running; stop it first (`systemctl --user stop kavricode.service`) or pass "
                   "--stop-service";
          },
          [](const LegacyDbError& e) { return "legacy database: " + e.to_string(); },
          [](const EventConvertFailed& e) { return "event " + std::to_string(e.sequence) + ": " + e.source.to_string(); },
          [](const store::StoreError& e) { return "store: " + store::store_error_display(e); },
          [](const IoFailed& e) { return "io " + display_path(e.path) + ": " + e.source.to_string(); },
          [](const DecommissionFailed& e) { return "decommission: " + e.message; },
      },
      value_);
}

}  // namespace kavri::migrate
