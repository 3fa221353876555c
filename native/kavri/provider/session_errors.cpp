/*
 * Turns session error variants into display text and appends an agent's last error output to a
 * failure text. The two display functions test the alternatives in turn and leave the last one to
 * std::get, so an alternative added to a variant needs its own branch before that line, or
 * std::get throws for it.
 */
#include "kavri/provider/session_errors.hpp"

#include "kavri/provider/mapping/text.hpp"
#include "kavri/server/integration/redact.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider {

std::string claude_session_error_display(const ClaudeSessionError& error) {
  if (const auto* driver = std::get_if<claude::ClaudeDriverError>(&error)) return claude::claude_error_display(*driver);
  if (const auto* dispatch = std::get_if<SessionDispatchError>(&error)) return "dispatch: " + dispatch->message;
  return "no such pending approval " + std::get<NoSuchPendingApproval>(error).approval_id;
}

std::string codex_session_error_display(const CodexSessionError& error) {
  if (const auto* driver = std::get_if<codex::CodexError>(&error)) return codex::codex_error_display(*driver);
  if (const auto* dispatch = std::get_if<SessionDispatchError>(&error)) return "dispatch failed: " + dispatch->message;
  return "unknown request " + std::get<UnknownRequest>(error).request_id;
}

std::string with_error_output(std::string text, const std::vector<std::string>& error_lines) {
  // The newest lines say why: taken from the end until the budget is spent.
  std::vector<std::string_view> kept;
  std::size_t chars = 0;
  for (auto line = error_lines.rbegin(); line != error_lines.rend(); ++line) {
    const std::string_view trimmed = support::trim_unicode_white_space(*line);
    if (trimmed.empty()) continue;
    const std::size_t count = mapping::char_count(trimmed);
    // The extra one added per kept line pays for the newline that joins it. With the limit of
    // 2000, a newest line of 1500 characters brings the sum to 1501, so an older line of 499 still
    // fits and one of 500 ends the walk.
    if (chars + count > kErrorOutputChars) break;
    chars += count + 1;
    kept.push_back(trimmed);
  }
  if (kept.empty()) return text;
  std::string output;
  // The lines were collected newest first, so walking them backwards restores their original
  // order.
  for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
    if (!output.empty()) output += '\n';
    output += *line;
  }
  text += ": ";
  // Masking runs on the joined text after the budget was applied, so the limit counts characters
  // before masking.
  text += server::integration::redact_secrets(output);
  return text;
}

}  // namespace kavri::provider
