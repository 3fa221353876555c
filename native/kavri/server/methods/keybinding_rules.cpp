/*
 * Edits a JSON array of keybinding rules by testing each element against one given rule. The rule
 * is unpacked once into two strings and an optional pointer to its `when`, which the element test
 * then reuses.
 */
#include "kavri/server/methods/keybinding_rules.hpp"

#include <algorithm>
#include <string>

namespace kavri::server::methods {

namespace {

// The result views the string inside `object`, so it is valid only while `object` lives unchanged.
std::string_view rule_string(const support::Json& object, std::string_view name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

bool keybinding_rule_matches(const support::Json& element, std::string_view key, std::string_view command,
                             const support::Json* when) {
  if (!element.is_object()) return false;
  auto k = element.find("key");
  auto c = element.find("command");
  if (k == element.end() || !k->is_string() || c == element.end() || !c->is_string()) return false;
  if (k->get_ref<const std::string&>() != key || c->get_ref<const std::string&>() != command) return false;
  if (!when) return true;
  auto w = element.find("when");
  // Numbers compare by value, so {"a":[1.0,2]} equals {"a":[1,2]}, while {"a":[2,1]} does not.
  return w != element.end() && *w == *when;
}

void remove_matching_keybindings(support::Json& rules, const support::Json& rule) {
  if (!rules.is_array()) return;
  const std::string key(rule_string(rule, "key"));
  const std::string command(rule_string(rule, "command"));
  // Points into `rule`, which therefore must not be an element of `rules`: erasing moves elements
  // while this is still read.
  const support::Json* when = nullptr;
  if (rule.is_object())
    if (auto w = rule.find("when"); w != rule.end()) when = &*w;
  auto& items = rules.get_ref<support::Json::array_t&>();
  std::erase_if(items, [&](const support::Json& element) { return keybinding_rule_matches(element, key, command, when); });
}

}  // namespace kavri::server::methods
