#include "kavri/server/routes/pairing_page.hpp"

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/routes/message_page.hpp"

namespace kavri::server::routes {

std::string pairing_link_page(std::string_view label) {
  const std::string which = "This address is a link to pair a KavriCode client with the server " + std::string(label) + ".";
  return message_page({
      which,
      "It is not opened by itself: copy the whole address, with the part after #token=, and paste it as the pairing "
      "link in KavriCode, on its Connect to a server page or under Settings, Connections, Add environment.",
  });
}

HttpResponse handle_pairing_link_page(AppState& state, const HttpRequest&) {
  HttpResponse response;
  response.status = 200;
  response.content_type = "text/html; charset=utf-8";
  response.body = pairing_link_page(state.config.host_name);
  return response;
}

}  // namespace kavri::server::routes
