#include "kavri/server/routes/message_page.hpp"

#include "kavri/server/runtime/search_path.hpp"

namespace kavri::server::routes {

std::string message_page(std::initializer_list<std::string_view> paragraphs) {
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><title>KavriCode</title><body "
      "style=\"font-family:system-ui;margin:3rem;color:#222\"><h1 style=\"font-size:1.25rem\">KavriCode</h1>";
  for (const std::string_view paragraph : paragraphs) page += "<p>" + escape_html(paragraph) + "</p>";
  return page + "</body>";
}

}  // namespace kavri::server::routes
