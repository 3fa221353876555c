// The small HTML page the server shows a person at a browser on its own routes (the end of an account-pool
// sign-in, a pairing link opened by itself): a heading and paragraphs of plain text, escaped here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavri::server::routes {

// `<!doctype html>…<h1>KavriCode</h1><p>…</p>…</body>`, one paragraph per text, all on one line.
std::string message_page(std::initializer_list<std::string_view> paragraphs);

}  // namespace kavri::server::routes
