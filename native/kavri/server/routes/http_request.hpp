// An HTTP request as the router hands it to a route handler, independent of the HTTP library.
#pragma once

#include <map>
#include <string>

#include "kavri/server/auth/access.hpp"

namespace kavri::server::routes {

struct HttpRequest {
  std::string method;  // as sent: "GET", "HEAD", "POST", ...
  std::string path;    // without the query string
  std::string query;   // after '?', undecoded; empty when absent
  auth::Headers headers;
  std::string body;
  std::map<std::string, std::string> path_params;  // {token}, {name}, {thread_id}
};

using HttpResponse = auth::HttpAnswer;

}  // namespace kavri::server::routes
