// The native dialogs (confirmation, folder and theme-file pickers) and the context menu.
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/desktop/commands/desktop_commands.hpp"
#include "kavri/support/percent.hpp"

namespace kavri::desktop {

namespace {

using support::Json;
using namespace detail;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers the commands that open a native dialog or menu, usually after the handler has returned.
// A handler gives the facility a completion that shares one reply object, and the first report
// settles the call: the user's choice, the release of the last holder or, for the menu, a timer.
// Later reports are ignored. A missing facility is answered at once with false or null. Picked
// locations become plain paths before use, and a menu choice counts only if its id came with the
// call that opened the menu.
constexpr auto kMenuBound = 60s;

// Answers a call once: with the first reported value, or with `fallback` when every holder of the
// completion has gone without reporting.
template <class T>
struct OnceReply {
  OnceReply(std::function<void(T)> d, T f) : deliver(std::move(d)), fallback(std::move(f)) {}
  // Runs when the last shared_ptr goes, so a facility that drops its callback unused still settles
  // the call. After an earlier answer the fallback is discarded.
  ~OnceReply() { answer(std::move(fallback)); }
  void answer(T value) {
    // The exchange sets the flag and reads its old value in one step, so when a menu choice races
    // the timer just one of them delivers.
    if (!done.exchange(true)) deliver(std::move(value));
  }
  std::atomic<bool> done{false};
  std::function<void(T)> deliver;
  T fallback;
};

// Shared because std::function needs copyable captures, and every copy of a completion must count
// as a holder.
template <class T>
std::shared_ptr<OnceReply<T>> once(std::function<void(T)> deliver, T fallback) {
  return std::make_shared<OnceReply<T>>(std::move(deliver), std::move(fallback));
}

// A picked location as a path: a file URL is decoded; other URLs are no path.
std::optional<std::string> location_path(const std::string& location) {
  if (location.starts_with("file://")) {
    std::string_view rest = std::string_view(location).substr(7);
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
    // A plus sign stands for itself in a file URL: /a+b%20c decodes to /a+b c.
    return support::percent_decode(rest, support::PlusSign::literal);
  }
  if (location.find("://") != std::string::npos) return std::nullopt;
  return location;
}

// Unrepresentable bytes of a file name shown as U+FFFD.
std::string readable(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Copies the shortest valid sequence of one to four bytes, or replaces one byte and moves on:
  // the bytes 61 FF 62 give a, U+FFFD, b.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t len = 1;
    for (; len <= 4 && i + len <= bytes.size(); ++len)
      if (valid_utf8(bytes.substr(i, len))) break;
    // Holds when the inner loop stopped at a valid sequence; otherwise len has reached 5 or runs
    // past the input.
    if (len <= 4 && i + len <= bytes.size()) {
      out.append(bytes.substr(i, len));
      i += len - 1;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// Gathers ids at every depth, also those of headers, disabled items and submenu parents, so the
// set can be wider than what the menu offers.
void collect_ids(const Json& items, std::unordered_set<std::string>& ids) {
  for (const auto& element : items) {
    if (!element.is_object()) continue;
    if (auto it = element.find("id"); it != element.end() && it->is_string()) ids.insert(it->get<std::string>());
    if (const Json* children = array_member(element, "children")) collect_ids(*children, ids);
  }
}

}  // namespace

std::vector<MenuEntry> menu_entries(const Json& items) {
  std::vector<MenuEntry> entries;
  if (!items.is_array()) return entries;
  for (const auto& element : items) {
    if (true_member(element, "header")) continue;
    MenuEntry entry;
    entry.id = text_member(element, "id");
    entry.label = text_member(element, "label");
    if (!element.is_object() || entry.id.empty() || entry.label.empty()) {
      // An element without both an id and a label becomes a separator, the default kind of
      // MenuEntry.
      entries.push_back(MenuEntry{});
      continue;
    }
    if (const Json* children = array_member(element, "children")) {
      entry.kind = MenuEntry::Kind::submenu;
      entry.id.clear();  // a parent is never an answer
      // Builds one level only: a child becomes a plain item and its own children are not read.
      for (const auto& child : *children)
        entry.children.push_back(MenuEntry{.kind = MenuEntry::Kind::item,
                                           .id = text_member(child, "id"),
                                           .label = text_member(child, "label"),
                                           .enabled = !true_member(child, "disabled")});
    } else {
      entry.kind = MenuEntry::Kind::item;
      entry.enabled = !true_member(element, "disabled");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::unordered_set<std::string> menu_ids(const Json& items) {
  std::unordered_set<std::string> ids;
  if (items.is_array()) collect_ids(items, ids);
  return ids;
}

void DesktopCommands::register_dialogs(CommandTable& table) {
  add_async(table, "confirm", [this](CommandCall call, Responder respond) {
    if (!f_.dialogs) return respond(Json(false));
    // Once the handler returns, the facility's completion is what keeps the reply alive; dropping
    // it unused answers false.
    auto reply = once<bool>([respond](bool ok) { respond(Json(ok)); }, false);
    f_.dialogs->confirm("KavriCode", call.arg("message").get<std::string>(), [reply](bool ok) { reply->answer(ok); });
  });
  add_async(table, "pick_folder", [this](CommandCall call, Responder respond) {
    if (!f_.dialogs) return respond(Json(nullptr));
    std::optional<std::string> start;
    const Json& options = call.arg("options");
    if (options.is_object())
      if (auto it = options.find("initialPath"); it != options.end() && it->is_string()) start = it->get<std::string>();
    using Choice = std::optional<std::string>;
    auto reply = once<Choice>([respond](Choice choice) {
      respond(choice ? Json(std::move(*choice)) : Json(nullptr));
    }, std::nullopt);
    f_.dialogs->pick_folder(std::move(start), [reply](Choice chosen) {
      Choice path;
      if (chosen) path = location_path(*chosen);
      // File names may hold bytes that a JSON string cannot carry, so the answered path can differ
      // from the name on disk.
      if (path) path = readable(*path);
      reply->answer(std::move(path));
    });
  });
  add_async(table, "pick_theme_files", [this](CommandCall, Responder respond) {
    if (!f_.dialogs) return respond(Json(nullptr));
    using Files = std::optional<std::vector<std::string>>;
    auto reply = once<Files>([respond](Files files) {
      // Null means nothing was picked. If files were picked but all are skipped below, the answer
      // is an empty array.
      if (!files || files->empty()) return respond(Json(nullptr));
      Json records = Json::array();
      for (const auto& location : *files) {
        auto path = location_path(location);
        if (!path) continue;
        auto text = read_whole(*path);
        if (!text || !valid_utf8(*text)) continue;
        // Counted in bytes, and taken before the text is moved into the record.
        const std::size_t size = text->size();
        // Members in this order: name, size, text.
        Json record = Json::object();
        record["name"] = readable(fs::path(*path).filename().string());
        record["size"] = size;
        record["text"] = std::move(*text);
        records.push_back(std::move(record));
      }
      respond(std::move(records));
    }, std::nullopt);
    f_.dialogs->pick_files("Import theme files", "Theme files", {"json", "css"},
                           [reply](Files files) { reply->answer(std::move(files)); });
  });

  // context menu
  add_async(table, "show_context_menu", [this](CommandCall call, Responder respond) {
    if (!f_.window || !f_.window->exists() || !f_.menus) return respond(Json(nullptr));
    const Json& items = call.arg("items");
    const Json& position = call.arg("position");
    std::optional<MenuPoint> at;
    if (position.is_object()) {
      auto x = position.find("x");
      auto y = position.find("y");
      if (x != position.end() && y != position.end() && x->is_number() && y->is_number())
        at = MenuPoint{x->get<double>(), y->get<double>()};
    }
    using Choice = std::optional<std::string>;
    auto reply = once<Choice>([respond](Choice id) { respond(id ? Json(std::move(*id)) : Json(nullptr)); }, std::nullopt);
    auto ids = std::make_shared<const std::unordered_set<std::string>>(menu_ids(items));
    const bool shown = f_.menus->popup(menu_entries(items), at, [reply, ids](Choice id) {
      // A dismissal has no id and passes through as null. An unknown id leaves the call open for a
      // later report or the timer.
      if (id && !ids->contains(*id)) return;  // not one of this call's items
      reply->answer(std::move(id));
    });
    if (!shown) return reply->answer(std::nullopt);
    // The timer holds the reply too, so a completion dropped unused is answered when the 60
    // seconds end, not at once. Without a timer facility the wait has no bound.
    if (f_.after) f_.after(kMenuBound, [reply] { reply->answer(std::nullopt); });
  });
}

}  // namespace kavri::desktop
