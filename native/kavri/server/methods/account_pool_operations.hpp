// The account-pool client's operations as the server's methods and pages call them. The client fills them
// in; until it does, every operation answers as a server without an account pool would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::methods {

inline constexpr std::string_view kSignInNotStarted =
    "This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode.";

class AccountPoolOperations {
 public:
  virtual ~AccountPoolOperations() = default;

  // Finishes the browser sign-in kept under `state` with what the service sent back (`code` or `error`) and
  // answers the message the sign-in page shows. A `state` that was already completed answers the message
  // recorded then, without a second request to the service (a reload of the page must not overwrite a
  // stored sign-in with the failure of a repeated exchange); one that matches no pending sign-in answers
  // kSignInNotStarted. Blocking: it talks to the service.
  virtual std::string complete_qlix_oauth(std::string_view state, std::optional<std::string> code,
                                          std::optional<std::string> error) const {
    (void)state;
    (void)code;
    (void)error;
    return std::string(kSignInNotStarted);
  }
};

}  // namespace kavri::server::methods
