#include "kavri/server/config/keybindings.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "kavri/server/runtime/identity.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::config {
namespace {

using support::Json;

enum Flag : unsigned { kMod = 1, kShift = 2, kAlt = 4 };
enum class When { none, terminal_focus, not_terminal_focus, preview_focus, model_picker_open };

struct BuiltinRule {
  std::string_view command;
  std::string_view key;
  unsigned flags;
  When when;
};

// The interface's own default list, compiled: shortcut texts parsed, `when` texts as trees.
constexpr BuiltinRule kBuiltinRules[] = {
    {"sidebar.toggle", "b", kMod, When::none},
    {"terminal.toggle", "j", kMod, When::none},
    {"rightPanel.toggle", "b", kMod | kAlt, When::none},
    {"terminal.split", "d", kMod, When::terminal_focus},
    {"terminal.splitVertical", "d", kMod | kShift, When::terminal_focus},
    {"terminal.new", "n", kMod, When::terminal_focus},
    {"terminal.close", "w", kMod, When::terminal_focus},
    {"diff.toggle", "d", kMod, When::not_terminal_focus},
    {"preview.toggle", "j", kMod | kShift, When::none},
    {"preview.refresh", "r", kMod, When::preview_focus},
    {"preview.focusUrl", "l", kMod, When::preview_focus},
    {"preview.zoomIn", "=", kMod, When::preview_focus},
    {"preview.zoomIn", "+", kMod, When::preview_focus},
    {"preview.zoomOut", "-", kMod, When::preview_focus},
    {"preview.resetZoom", "0", kMod, When::preview_focus},
    {"commandPalette.toggle", "k", kMod, When::not_terminal_focus},
    {"filePicker.toggle", "p", kMod, When::not_terminal_focus},
    {"projectSearch.toggle", "f", kMod | kShift, When::not_terminal_focus},
    {"themeEditor.toggle", "t", kMod | kShift | kAlt, When::none},
    {"composer.stash", "s", kMod, When::not_terminal_focus},
    {"chat.new", "n", kMod, When::not_terminal_focus},
    {"chat.new", "o", kMod | kShift, When::not_terminal_focus},
    {"chat.newLocal", "n", kMod | kShift, When::not_terminal_focus},
    {"modelPicker.toggle", "m", kMod | kShift, When::not_terminal_focus},
    {"editor.openFavorite", "o", kMod, When::none},
    {"thread.previous", "[", kMod | kShift, When::none},
    {"thread.next", "]", kMod | kShift, When::none},
};

Json shortcut(std::string key, bool meta, bool ctrl, bool shift, bool alt, bool mod) {
  return Json{{"key", std::move(key)}, {"metaKey", meta}, {"ctrlKey", ctrl},
              {"shiftKey", shift},     {"altKey", alt},   {"modKey", mod}};
}

Json identifier(std::string_view name) { return Json{{"type", "identifier"}, {"name", std::string(name)}}; }

Json rule(std::string command, std::string key, unsigned flags, When when) {
  Json r{{"command", std::move(command)},
         {"shortcut", shortcut(std::move(key), false, false, (flags & kShift) != 0, (flags & kAlt) != 0, (flags & kMod) != 0)}};
  switch (when) {
    case When::none: break;
    case When::terminal_focus: r["whenAst"] = identifier("terminalFocus"); break;
    case When::not_terminal_focus: r["whenAst"] = Json{{"type", "not"}, {"node", identifier("terminalFocus")}}; break;
    case When::preview_focus: r["whenAst"] = identifier("previewFocus"); break;
    case When::model_picker_open: r["whenAst"] = identifier("modelPickerOpen"); break;
  }
  return r;
}

std::string lower_unicode(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The interface's condition grammar: identifiers, "!", "&&" (tighter than "||"), "||" and parentheses, at most
// kMaxWhenDepth levels of parentheses and of "!" in a row.
constexpr int kMaxWhenDepth = 64;

struct WhenToken {
  enum Kind { and_op, or_op, not_op, open, close, name } kind;
  std::string text;
};

bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_identifier_part(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

std::optional<std::vector<WhenToken>> tokenize_when(std::string_view text) {
  std::vector<WhenToken> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (text.substr(i, 2) == "&&" || text.substr(i, 2) == "||") {
      tokens.push_back({c == '&' ? WhenToken::and_op : WhenToken::or_op, {}});
      i += 2;
    } else if (c == '!' || c == '(' || c == ')') {
      tokens.push_back({c == '!' ? WhenToken::not_op : c == '(' ? WhenToken::open : WhenToken::close, {}});
      ++i;
    } else if (is_identifier_start(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && is_identifier_part(text[end])) ++end;
      tokens.push_back({WhenToken::name, std::string(text.substr(i, end - i))});
      i = end;
    } else {
      return std::nullopt;
    }
  }
  if (tokens.empty()) return std::nullopt;
  return tokens;
}

class WhenParser {
 public:
  explicit WhenParser(const std::vector<WhenToken>& tokens) : tokens_(tokens) {}

  std::optional<Json> parse() {
    auto tree = or_expression(0);
    if (!tree || position_ != tokens_.size()) return std::nullopt;
    return tree;
  }

 private:
  bool at(WhenToken::Kind kind) const { return position_ < tokens_.size() && tokens_[position_].kind == kind; }

  // or: and ("||" and)*; and: unary ("&&" unary)*; both fold to the left.
  std::optional<Json> or_expression(int depth) { return chain(depth, WhenToken::or_op, "or", &WhenParser::and_expression); }
  std::optional<Json> and_expression(int depth) { return chain(depth, WhenToken::and_op, "and", &WhenParser::unary); }

  std::optional<Json> chain(int depth, WhenToken::Kind op, const char* type, std::optional<Json> (WhenParser::*operand)(int)) {
    auto left = (this->*operand)(depth);
    while (left && at(op)) {
      ++position_;
      auto right = (this->*operand)(depth);
      if (!right) return std::nullopt;
      left = Json{{"type", type}, {"left", std::move(*left)}, {"right", std::move(*right)}};
    }
    return left;
  }

  std::optional<Json> unary(int depth) {
    int nots = 0;
    while (at(WhenToken::not_op)) {
      ++position_;
      if (++nots > kMaxWhenDepth) return std::nullopt;
    }
    auto node = primary(depth);
    for (int i = 0; node && i < nots; ++i) node = Json{{"type", "not"}, {"node", std::move(*node)}};
    return node;
  }

  std::optional<Json> primary(int depth) {
    if (at(WhenToken::name)) return identifier(tokens_[position_++].text);
    if (!at(WhenToken::open) || depth + 1 > kMaxWhenDepth) return std::nullopt;
    ++position_;
    auto inner = or_expression(depth + 1);
    if (!inner || !at(WhenToken::close)) return std::nullopt;
    ++position_;
    return inner;
  }

  const std::vector<WhenToken>& tokens_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<Json> parse_keybinding_when_expression(std::string_view text) {
  auto tokens = tokenize_when(text);
  if (!tokens) return std::nullopt;
  return WhenParser(*tokens).parse();
}

std::optional<Json> parse_keybinding_shortcut(std::string_view text) {
  bool meta = false, ctrl = false, shift = false, alt = false, mod = false;
  std::optional<std::string> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    const std::string piece = lower_unicode(support::trim_unicode_white_space(text.substr(start, end - start)));
    if (piece.empty()) {
    } else if (piece == "mod" || piece == "cmdorctrl") mod = true;
    else if (piece == "cmd" || piece == "meta" || piece == "command") meta = true;
    else if (piece == "ctrl" || piece == "control") ctrl = true;
    else if (piece == "shift") shift = true;
    else if (piece == "alt" || piece == "option") alt = true;
    else key = piece;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return std::nullopt;
  return shortcut(std::move(*key), meta, ctrl, shift, alt, mod);
}

Json default_keybindings() {
  Json rules = Json::array();
  for (const auto& r : kBuiltinRules) rules.push_back(rule(std::string(r.command), std::string(r.key), r.flags, r.when));
  for (char digit = '1'; digit <= '9'; ++digit)
    rules.push_back(rule(std::string("thread.jump.") + digit, std::string(1, digit), kMod, When::none));
  for (char digit = '1'; digit <= '9'; ++digit)
    rules.push_back(rule(std::string("modelPicker.jump.") + digit, std::string(1, digit), kMod, When::model_picker_open));
  return rules;
}

Json load_keybindings(const std::filesystem::path& state_dir) {
  Json rules = default_keybindings();
  auto text = support::read_file(state_dir / "keybindings.json");
  auto file = text ? support::parse_json(*text) : support::Result<Json>(Json());
  if (text && file && file->is_array()) {
    for (auto& element : *file) {
      if (!element.is_object()) continue;
      const Json* key = support::find_member(element, "key");
      const Json* command = support::find_member(element, "command");
      if (!key || !key->is_string() || key->get_ref<const std::string&>().empty()) continue;
      if (!command || !command->is_string()) continue;
      auto parsed = parse_keybinding_shortcut(key->get_ref<const std::string&>());
      if (!parsed) continue;
      const std::string& name = command->get_ref<const std::string&>();
      Json user{{"command", name}, {"shortcut", std::move(*parsed)}};
      // The condition is passed on as written, and as the tree the interface reads (`whenAst`). A rule whose
      // condition does not parse is skipped, as the interface's own compiler drops it: taken without its
      // condition it would run everywhere, and it leaves the built-in rules of its command in place.
      if (const Json* when = support::find_member(element, "when")) {
        auto tree = when->is_string() ? parse_keybinding_when_expression(when->get_ref<const std::string&>()) : std::nullopt;
        if (!tree) continue;
        user["when"] = *when;
        user["whenAst"] = std::move(*tree);
      }
      Json kept = Json::array();
      for (auto& existing : rules) {
        const Json* c = existing.is_object() ? support::find_member(existing, "command") : nullptr;
        if (c && c->is_string() && c->get_ref<const std::string&>() == name) continue;
        kept.push_back(std::move(existing));
      }
      kept.push_back(std::move(user));
      rules = std::move(kept);
    }
  }
  if (rules.size() > kMaxResolvedKeybindings) {
    Json tail = Json::array();
    for (std::size_t i = rules.size() - kMaxResolvedKeybindings; i < rules.size(); ++i) tail.push_back(std::move(rules[i]));
    rules = std::move(tail);
  }
  return rules;
}

Json load_keybindings(const ServerIdentity& identity) { return load_keybindings(identity.state_dir); }

}  // namespace kavri::server::config
