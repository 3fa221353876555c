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
// kMaxWhenExpressionDepth levels of parentheses and of "!" in a row.
struct WhenToken {
  enum Kind { and_op, or_op, not_op, open, close, name } kind;
  std::string_view text;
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
      tokens.push_back({WhenToken::name, text.substr(i, end - i)});
      i = end;
    } else {
      return std::nullopt;
    }
  }
  if (tokens.empty()) return std::nullopt;
  return tokens;
}

// Operator precedence with explicit stacks, so the call stack stays flat however the text nests: the same
// trees, and the same refusals, as recursive descent over or ("||"), and ("&&"), unary ("!"*) and primary
// (a name, or "(" or ")") with both operators folding to the left.
class WhenParser {
 public:
  std::optional<Json> parse(const std::vector<WhenToken>& tokens) {
    for (const WhenToken& token : tokens) {
      if (!(expecting_operand_ ? operand_token(token) : operator_token(token))) return std::nullopt;
    }
    if (expecting_operand_) return std::nullopt;
    while (!pending_.empty()) {
      if (pending_.back() == Pending::open) return std::nullopt;  // a "(" never closed
      reduce();
    }
    return std::move(operands_.back());
  }

 private:
  enum class Pending { open, negation, conjunction, disjunction };

  bool operand_token(const WhenToken& token) {
    switch (token.kind) {
      case WhenToken::not_op:
        if (++negations_in_row_ > kMaxWhenExpressionDepth) return false;
        pending_.push_back(Pending::negation);
        return true;
      case WhenToken::open:
        if (++depth_ > kMaxWhenExpressionDepth) return false;
        negations_in_row_ = 0;
        pending_.push_back(Pending::open);
        return true;
      case WhenToken::name:
        operands_.push_back(identifier(token.text));
        operand_done();
        return true;
      default: return false;
    }
  }

  bool operator_token(const WhenToken& token) {
    switch (token.kind) {
      case WhenToken::and_op: return binary(Pending::conjunction);
      case WhenToken::or_op: return binary(Pending::disjunction);
      case WhenToken::close:
        while (!pending_.empty() && pending_.back() != Pending::open) reduce();
        if (pending_.empty()) return false;  // a ")" that closes nothing
        pending_.pop_back();
        --depth_;
        operand_done();
        return true;
      default: return false;  // a second operand without an operator between
    }
  }

  // An operand is complete: the "!" right before it apply to it.
  void operand_done() {
    while (!pending_.empty() && pending_.back() == Pending::negation) reduce();
    negations_in_row_ = 0;
    expecting_operand_ = false;
  }

  bool binary(Pending op) {
    // Left folding: what is pending of the same or a tighter operator is complete.
    while (!pending_.empty() && (pending_.back() == Pending::conjunction ||
                                 (op == Pending::disjunction && pending_.back() == Pending::disjunction)))
      reduce();
    pending_.push_back(op);
    expecting_operand_ = true;
    return true;
  }

  void reduce() {
    const Pending op = pending_.back();
    pending_.pop_back();
    Json right = std::move(operands_.back());
    operands_.pop_back();
    if (op == Pending::negation) {
      operands_.push_back(Json{{"type", "not"}, {"node", std::move(right)}});
      return;
    }
    Json left = std::move(operands_.back());
    operands_.back() = Json{{"type", op == Pending::conjunction ? "and" : "or"}, {"left", std::move(left)},
                            {"right", std::move(right)}};
  }

  std::vector<Pending> pending_;
  std::vector<Json> operands_;
  bool expecting_operand_ = true;
  int depth_ = 0;
  int negations_in_row_ = 0;
};

}  // namespace

std::optional<Json> parse_keybinding_when_expression(std::string_view text) {
  // Bounded first: the tree's depth follows the text's length, and every walk of a tree is recursive.
  if (support::utf8_code_points(text) > kMaxKeybindingWhenLength) return std::nullopt;
  auto tokens = tokenize_when(text);
  if (!tokens) return std::nullopt;
  return WhenParser().parse(*tokens);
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

std::optional<Json> read_keybindings_file(const std::filesystem::path& state_dir) {
  auto text = support::read_file(state_dir / "keybindings.json", kMaxKeybindingsFileBytes);
  if (!text) return std::nullopt;
  auto file = support::parse_json(*text);
  if (!file || !file->is_array()) return std::nullopt;
  return std::move(*file);
}

Json load_keybindings(const std::filesystem::path& state_dir) {
  Json rules = default_keybindings();
  if (auto file = read_keybindings_file(state_dir)) {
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
  if (rules.size() > kMaxKeybindingsCount) {
    Json tail = Json::array();
    for (std::size_t i = rules.size() - kMaxKeybindingsCount; i < rules.size(); ++i) tail.push_back(std::move(rules[i]));
    rules = std::move(tail);
  }
  return rules;
}

Json load_keybindings(const ServerIdentity& identity) { return load_keybindings(identity.state_dir); }

}  // namespace kavri::server::config
