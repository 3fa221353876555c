/*
 * Runs the tailscale program and translates between its text and the program's own values.
 * run_tailscale blocks its caller until the child's output is collected or the limit ends the run,
 * and a non-zero exit is still a successful result holding the code and both outputs. The other
 * functions are pure: they build the serve arguments, read the request's JSON, word a failure from
 * standard error and take the DNS name from status output.
 */
#include "kavri/desktop/exposure/tailscale.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "kavri/support/ascii.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/collect.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::desktop::exposure {

using support::Json;
namespace process = support::process;

support::Result<TailscaleOutput> run_tailscale(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  // The loop is private to this call and driven by io.run() below on the calling thread, so the
  // call must not be made where blocking is unacceptable.
  boost::asio::io_context io;
  auto strand = boost::asio::make_strand(io);
  process::Command command{.program = "tailscale", .args = args, .stdin_mode = process::Stdio::null};
  command.kill_grace = std::chrono::milliseconds(0);
  auto child = process::spawn(strand, command);
  if (!child) return std::unexpected(support::Error("could not run tailscale: " + child.error().error.message()));
  std::optional<process::CollectedRun> run;
  // The coroutine captures the locals by reference. That holds because io.run() returns only once
  // the loop has no work left, before they go out of scope.
  boost::asio::co_spawn(
      strand,
      [&]() -> boost::asio::awaitable<void> {
        run = co_await process::collect_child_output(std::move(*child), limit, process::default_timers());
      },
      boost::asio::detached);
  io.run();
  // The text is fixed whatever limit was passed: a run cut off at 300 ms also says 10 s.
  if (!run) return std::unexpected(support::Error(std::string(kTailscaleTimeout)));
  return TailscaleOutput{run->status.code.value_or(-1), std::move(run->out), std::move(run->err)};
}

TailscaleServeInput read_tailscale_serve_input(const Json& input) {
  TailscaleServeInput read;
  if (!input.is_object()) return read;
  if (auto it = input.find("enabled"); it != input.end() && it->is_boolean()) read.enabled = it->get<bool>();
  if (auto it = input.find("port"); it != input.end() && it->is_number_integer()) {
    // The range is checked before narrowing, since 65979 cast to 16 bits would become 443. Values
    // outside it leave port empty, and enabled keeps what was read above.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() <= 65535
                                 : (it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 65535))
      read.port = static_cast<std::uint16_t>(it->get<std::int64_t>());
  }
  return read;
}

std::vector<std::string> tailscale_serve_args(bool enabled, std::uint16_t port, std::uint16_t local_port) {
  const std::string https = "--https=" + std::to_string(port);
  // Only switching on needs the local port; switching off names just the HTTPS port.
  if (enabled) return {"serve", "--bg", https, "http://127.0.0.1:" + std::to_string(local_port)};
  return {"serve", https, "off"};
}

namespace {
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}
}  // namespace

std::string tailscale_failure_message(std::string_view stderr_bytes) {
  const std::string detail = process::to_valid_utf8(stderr_bytes);
  std::string lower = detail;
  // Only ASCII letters are lowered, so multi-byte characters stay intact. The copy serves matching
  // alone, and the message quotes detail in its original case.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  std::string message;
  // The first match wins, so "Logged out; Permission needed" is reported as a login problem.
  if (has("not logged in") || has("logged out"))
    message = "Tailscale is not logged in.";
  else if (has("https") && (has("not enabled") || has("disabled")))
    message = "HTTPS certificates are not enabled for this tailnet.";
  else if (has("access denied") || has("permission"))
    message = "Tailscale Serve needs operator access for this user.";
  else
    message = "tailscale serve failed.";
  // The outer trim drops the joining space when detail is blank, leaving "tailscale serve failed."
  // It views a temporary, so the copy into a string must happen in this same statement.
  return std::string(trim(message + " " + std::string(trim(detail))));
}

std::optional<std::string> dns_name_from_status(std::string_view status_json) {
  const Json status = Json::parse(status_json.begin(), status_json.end(), nullptr, /*allow_exceptions=*/false);
  if (status.is_discarded() || !status.is_object()) return std::nullopt;
  const auto self = status.find("Self");
  if (self == status.end() || !self->is_object()) return std::nullopt;
  const auto name = self->find("DNSName");
  if (name == self->end() || !name->is_string()) return std::nullopt;
  // A view into the string owned by status, copied on return. Blanks go before dots: " box.. "
  // becomes "box..", then "box", while "..." ends up empty and gives no name.
  std::string_view text = trim(name->get_ref<const std::string&>());
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace kavri::desktop::exposure
