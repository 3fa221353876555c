// One HTTP/1.1 exchange on a loopback stand-in's connection: reading the request (head and a body of the length
// it announces) and writing a scripted answer. The stand-ins of outside services share it so that each only says
// what it answers.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::support::testing {

struct HttpRequest {
  std::string method;
  std::string target;                                         // with its query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in the order sent
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline HttpRequest parse_http_head(std::string_view head) {
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string_view first = head.substr(0, line_end);
  request.method = std::string(first.substr(0, first.find(' ')));
  const std::size_t target_start = first.find(' ') + 1;
  request.target = std::string(first.substr(target_start, first.find(' ', target_start) - target_start));
  while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  return request;
}

// The next request on `fd`; none when the peer closes first.
inline std::optional<HttpRequest> read_http_request(int fd) {
  std::string data;
  char chunk[65536];
  while (data.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t head_end = data.find("\r\n\r\n");
  HttpRequest request = parse_http_head(std::string_view(data).substr(0, head_end));
  const auto given = request.header("content-length");
  const std::size_t length = given ? std::strtoull(given->c_str(), nullptr, 10) : 0;
  std::string body = data.substr(head_end + 4);
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);
  return request;
}

// The status line and headers of a one-request connection; `content_length` is what the body will send.
inline std::string http_answer_head(int status, const HttpHeaders& headers, std::size_t content_length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(content_length) + "\r\n\r\n";
  return out;
}

inline bool send_http_answer(int fd, int status, const HttpHeaders& headers, std::string_view body) {
  return LoopbackServer::send_all(fd, http_answer_head(status, headers, body.size())) &&
         LoopbackServer::send_all(fd, body);
}

}  // namespace kavri::support::testing
