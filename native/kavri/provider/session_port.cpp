/*
 * Adapts the server runtime to the session port interface by forwarding both operations to the
 * runtime's async functions.
 */
#include "kavri/provider/session_port.hpp"

#include "kavri/server/runtime/runtime_async.hpp"

namespace kavri::provider {

namespace {

class RuntimeSessionPort final : public SessionPort {
 public:
  explicit RuntimeSessionPort(server::ServerRuntime runtime) : runtime_(std::move(runtime)) {}

  // The coroutine reaches the runtime through a plain this pointer, so whoever awaits it must keep
  // the port alive until it finishes. The same holds for saving the cursor.
  boost::asio::awaitable<std::optional<std::string>> dispatch(contracts::InternalCommand command) override {
    auto dispatching = server::async_dispatch_internal_via_port(runtime_, std::move(command));
    co_return co_await std::move(dispatching);
  }

  boost::asio::awaitable<void> save_provider_cursor(std::string thread, ProviderSessionRecord record) override {
    // The record is taken by value, so its three fields can be moved out one by one.
    auto saving = server::async_save_provider_cursor(runtime_, std::move(thread), std::move(record.provider_name),
                                                     std::move(record.provider_session_id), std::move(record.resume_at));
    co_await std::move(saving);
  }

 private:
  server::ServerRuntime runtime_;
};

}  // namespace

std::shared_ptr<SessionPort> runtime_session_port(server::ServerRuntime runtime) {
  return std::make_shared<RuntimeSessionPort>(std::move(runtime));
}

}  // namespace kavri::provider
