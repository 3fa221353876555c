#include "kavri/net/ws/native_connection.hpp"

#include "kavri/server/app/app_state.hpp"

namespace kavri::net {

boost::asio::awaitable<void> run_native_connection(std::shared_ptr<WsConnection> socket,
                                                   std::shared_ptr<server::AppState> state,
                                                   server::auth::AuthPrincipal access) {
  (void)socket;
  (void)state;
  (void)access;
  co_return;
}

}  // namespace kavri::net
