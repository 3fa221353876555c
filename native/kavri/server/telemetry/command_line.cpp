#include "kavri/server/telemetry/command_line.hpp"

#include <array>
#include <utility>

#include "kavri/support/process/pipe.hpp"

namespace kavri::server::telemetry {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 3> kSecretOptions = {"--token", "--password", "--api-key"};

bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n'; }

// "scheme://user:pw@host" → "scheme://***@host", for every URL inside the argument.
void mask_url_user_info(std::string& arg) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t scheme_end = arg.find("://", from);
    if (scheme_end == std::string::npos) return;
    const std::size_t start = scheme_end + 3;
    std::size_t end = start;
    while (end < arg.size() && !ends_authority(arg[end])) ++end;
    const std::size_t at = arg.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start && at < end) {
      arg.replace(start, at - start, kMask);
      end = start + kMask.size() + (end - at);
    }
    from = end;
  }
}

// "Bearer <word>" → "Bearer ***" wherever it appears in the argument.
void mask_bearer(std::string& arg) {
  constexpr std::string_view word = "Bearer ";
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = arg.find(word, from);
    if (at == std::string::npos) return;
    const std::size_t start = at + word.size();
    std::size_t end = start;
    while (end < arg.size() && arg[end] != ' ' && arg[end] != '\t' && arg[end] != '\n') ++end;
    if (end > start) arg.replace(start, end - start, kMask);
    from = start + (end > start ? kMask.size() : 0);
  }
}

}  // namespace

void mask_command_secrets(std::vector<std::string>& args) {
  bool mask_next = false;
  for (std::string& arg : args) {
    if (mask_next) {
      arg = std::string(kMask);
      mask_next = false;
      continue;
    }
    for (std::string_view option : kSecretOptions) {
      if (arg == option) {
        mask_next = true;
      } else if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=') {
        arg.replace(option.size() + 1, std::string::npos, kMask);
      }
    }
    mask_url_user_info(arg);
    mask_bearer(arg);
  }
}

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // Back off continuation bytes (10xxxxxx) so that the cut lands on a character's first byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string record_command(std::vector<std::string> args, std::string_view name) {
  if (args.empty()) return std::string(cut_utf8(name, kCommandByteLimit));
  for (std::string& arg : args) arg = support::process::to_valid_utf8(arg);
  mask_command_secrets(args);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += args[i];
    if (joined.size() > kCommandByteLimit + 4) break;
  }
  return std::string(cut_utf8(joined, kCommandByteLimit));
}

}  // namespace kavri::server::telemetry
