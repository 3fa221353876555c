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

}  // namespace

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
      // The condition is passed on as written; the interface reads conditions from `whenAst` only.
      if (const Json* when = support::find_member(element, "when")) user["when"] = *when;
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
