#include "kavri/net/rpc/dispatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/server/methods/dispatch.hpp"

namespace kavri::net {

boost::asio::awaitable<RpcResult> dispatch_rpc_method(std::shared_ptr<server::AppState> state, std::string method,
                                                      support::Json params, server::methods::CallerPrincipal caller) {
  return server::methods::dispatch_rpc_method(std::move(state), std::move(method), std::move(params),
                                              std::move(caller));
}

}  // namespace kavri::net
