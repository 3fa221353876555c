#include "kavri/server/routes/qlix_oauth_callback.hpp"

#include <exception>
#include <memory>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/routes/message_page.hpp"
#include "kavri/support/percent.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::routes {

namespace {

std::string form_text(std::string_view encoded) {
  return support::process::to_valid_utf8(support::percent_decode(encoded, support::PlusSign::space));
}

}  // namespace

SignInReturn read_sign_in_return(std::string_view query) {
  SignInReturn out;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(end == query.size() ? end : end + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = form_text(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_text(pair.substr(eq + 1));
    if (name == "state")
      out.state = std::move(value);
    else if (name == "code")
      out.code = std::move(value);
    else if (name == "error")
      out.error = std::move(value);
  }
  return out;
}

std::string sign_in_page(std::string_view message) { return message_page({message}); }

HttpResponse handle_qlix_oauth_callback(AppState& state, const HttpRequest& request) {
  SignInReturn query = read_sign_in_return(request.query);
  const std::shared_ptr<const methods::MethodHooks> hooks = methods::method_hooks_of(state);
  static const methods::AccountPoolOperations kDefaults;
  const methods::AccountPoolOperations& pool = hooks->account_pool ? *hooks->account_pool : kDefaults;
  std::string message;
  try {
    message = pool.complete_qlix_oauth(query.state, std::move(query.code), std::move(query.error));
  } catch (const std::exception& e) {
    message = std::string("Sign-in could not be finished: ") + e.what() + ". Close this tab and try again from KavriCode.";
  }
  HttpResponse response;
  response.status = 200;
  response.content_type = "text/html; charset=utf-8";
  response.body = sign_in_page(message);
  return response;
}

}  // namespace kavri::server::routes
