#include "kavri/net/rpc/dispatch.hpp"

namespace kavri::net {

std::optional<server::async::TaskHandle> dispatch_stream_method(std::shared_ptr<server::AppState> /*state*/,
                                                                const std::string& /*method*/,
                                                                support::Json /*params*/,
                                                                StreamItems::Sender /*items*/,
                                                                boost::asio::any_io_executor /*executor*/) {
  // No stream method is served yet: the caller answers `unknown_method`.
  return std::nullopt;
}

}  // namespace kavri::net
