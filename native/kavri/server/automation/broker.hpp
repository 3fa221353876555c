// Routes agents' browser requests to the interface windows that run the in-app browser ("hosts"). A host
// registers by opening its automation stream, gets requests as stream items and answers each by a method
// call; the broker picks the host, remembers each agent session's host connection and tab, and turns every
// failure into a tagged error object (automation_errors.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::server::automation {

inline constexpr std::size_t kHostQueueCapacity = 64;
inline constexpr std::uint64_t kDefaultRequestTimeoutMs = 15000;
// How long past a request's time limit its answer is still awaited. The host's own waits (its readiness
// checks, the desktop's call into the page, the page's own waitFor) end at that same limit and then say
// why; a broker deadline at the limit itself would beat them and hand the agent only its generic text.
inline constexpr std::uint64_t kHostAnswerGraceMs = 2000;

// What a host that names none can run.
const std::vector<std::string>& default_host_operations();

struct PreviewAutomationScope {
  std::string environment_id;
  std::string thread_id;
  std::string provider_session_id;
  std::string provider_instance_id;
};

using HostItems = support::async::AsyncQueue<support::Json>;
// A request's outcome: the host's result, or a tagged error object.
using AutomationOutcome = std::expected<support::Json, support::Json>;

class AutomationBroker;

// A host's registration, held by its automation stream; letting go of it unregisters the host.
class PreviewHostRegistration {
 public:
  PreviewHostRegistration(std::shared_ptr<AutomationBroker> broker, HostItems::Receiver items, std::string client_id,
                          std::string connection_id);
  ~PreviewHostRegistration();
  PreviewHostRegistration(const PreviewHostRegistration&) = delete;
  PreviewHostRegistration& operator=(const PreviewHostRegistration&) = delete;

  HostItems::Receiver& items() { return items_; }
  const std::string& client_id() const { return client_id_; }
  const std::string& connection_id() const { return connection_id_; }

 private:
  std::shared_ptr<AutomationBroker> broker_;
  HostItems::Receiver items_;
  std::string client_id_;
  std::string connection_id_;
};

// Why a registration was refused: another principal holds the client id.
struct HostRegistrationRefused {
  std::string message;
};

class AutomationBroker : public std::enable_shared_from_this<AutomationBroker> {
 public:
  // `owner` names the authenticated principal that opens the stream (automation_owner.hpp); a client id
  // held by another owner is refused, the same owner's earlier connection is replaced.
  std::expected<std::unique_ptr<PreviewHostRegistration>, HostRegistrationRefused> register_host(
      std::string client_id, std::string environment_id, std::optional<std::vector<std::string>> operations,
      std::string owner);

  // Focus reports and answers count only from the owner of the host they name.
  void set_host_focus(const std::string& client_id, const std::string& environment_id,
                      const std::string& connection_id, bool focused, const std::string& owner);
  void answer_request(const std::string& client_id, const std::string& connection_id, const std::string& request_id,
                      bool ok, std::optional<support::Json> result, std::optional<support::Json> error,
                      const std::string& owner);

  // Runs one operation on a host of the scope's environment: its result or a tagged error object. The
  // time limit (15000 ms when none, no upper bound) is counted from the moment the host's queue took the
  // request, plus `kHostAnswerGraceMs`; a full queue is waited on without a deadline, until it has room or
  // its stream ends.
  support::async::Awaitable<AutomationOutcome> request(PreviewAutomationScope scope, std::string operation,
                                                       support::Json input, std::optional<std::string> tab_id,
                                                       std::optional<std::uint64_t> timeout_ms,
                                                       const support::process::TimerSource* timers = nullptr);

  // For checks: the registered connections and the number of requests awaiting an answer.
  std::size_t host_count() const;
  std::size_t pending_count() const;

 private:
  friend class PreviewHostRegistration;
  using Reply = support::async::AsyncQueue<AutomationOutcome>;

  struct Host {
    std::string client_id;
    std::string connection_id;
    std::string environment_id;
    std::set<std::string> operations;
    HostItems::Sender items;
    std::uint64_t sequence = 0;
    bool focused = false;
    std::string owner;
  };
  struct Route {
    std::string client_id;
    std::string connection_id;
    std::optional<std::string> tab_id;
  };
  struct Pending {
    std::string connection_id;
    std::string client_id;
    std::string owner;
    support::Json context;
    Reply::Sender reply;
  };

  void unregister(const std::string& client_id, const std::string& connection_id);
  // Removes the connection's routes and takes out its pending requests; the lock is held.
  std::vector<Pending> release_connection_locked(const std::string& client_id, const std::string& connection_id);
  static void fail_disconnected(std::vector<Pending> requests);
  void forget_pending(const std::string& request_id);

  mutable std::mutex mutex_;  // "broker state"
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_map<std::string, Route> routes_;
  std::unordered_map<std::string, Pending> pending_;
  std::uint64_t next_request_number_ = 0;
  std::uint64_t next_host_sequence_ = 0;
};

std::shared_ptr<AutomationBroker> new_automation_broker();

}  // namespace kavri::server::automation
