/*
 * Holds the Codex model list as a shared snapshot, fills it from one of two JSON files, saves it
 * and turns it into provider entries. Loading tries the server's own file first, decoded strictly
 * through the field description of the model, and otherwise walks Codex's file leniently, element
 * by element. Both ways end in a store that swaps the whole list under a mutex, so a reader keeps
 * the list it already holds. The strict reader and the writer use the same field description,
 * which keeps key names and order in step.
 */
#include "kavri/server/catalog/codex_catalog.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/config/provider_instances.hpp"
#include "kavri/server/workspace/text_case.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::catalog {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::string_view kCodexCatalogTarget = "kavri_server::codex_catalog";
// The decoder names a field by its index in this list, and read_codex_model matches that index
// against describe(), so both must come from the same description.
constexpr auto kCodexModelFields = describe(std::type_identity<CodexModel>{}).specs();
constexpr contracts::RecordSpec kCodexModelSpec{"struct CodexModel", kCodexModelFields};
constexpr contracts::FieldSpec kCodexCacheFields[] = {{"models"}};
constexpr contracts::RecordSpec kCodexCacheSpec{"struct CodexCatalogCache", kCodexCacheFields};

// The read_codex_field overloads are picked by the type of the model's member. A member of a new
// type needs an overload here and a matching value() in CodexCacheSink.
contracts::DecodeStatus read_codex_field(contracts::JsonReader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}
contracts::DecodeStatus read_codex_field(contracts::JsonReader& r, bool& out) {
  auto flag = r.read_bool();
  if (!flag) return std::unexpected(flag.error());
  out = *flag;
  return {};
}
contracts::DecodeStatus read_codex_field(contracts::JsonReader& r, std::vector<std::string>& out) {
  // A failed peek passes on the reader's own error; only a readable value of another kind is
  // reported as a wrong type.
  if (auto kind = r.peek(); !kind || *kind != contracts::JsonKind::Array)
    return std::unexpected(kind ? r.invalid_type_here("a sequence") : kind.error());
  if (auto st = r.begin_array(); !st) return st;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    // The slot is added before its text is read, so a failure leaves a partial list behind;
    // read_codex_catalog_cache then drops everything.
    std::string& item = out.emplace_back();
    if (auto st = read_codex_field(r, item); !st) return st;
  }
}

contracts::DecodeStatus read_codex_model(contracts::JsonReader& r, CodexModel& model) {
  const auto described = describe(std::type_identity<CodexModel>{});
  return contracts::decode_record(r, kCodexModelSpec, [&](std::size_t i, contracts::JsonReader& in) {
    contracts::DecodeStatus status;
    std::size_t at = 0;
    // The fold visits the fields in described order while `at` counts along, and only the one at
    // position i is read. For i = 4 that is `efforts`, through the vector overload; the other
    // seven just advance the counter.
    contracts::apply_fields(
        [&](const auto&... f) { ((at++ == i ? (void)(status = read_codex_field(in, model.*(f.member))) : void()), ...); },
        described.fields);
    return status;
  });
}

// The speed descriptor, then before it the reasoning descriptor of a model with efforts.
Json codex_option_descriptors(const CodexModel& model) {
  Json descriptors = Json::array();
  if (!model.efforts.empty()) {
    const bool listed = std::ranges::find(model.efforts, model.default_effort) != model.efforts.end();
    // A default that is not among the efforts gives way to the middle one, the upper of two: four
    // efforts pick index 2, a single one index 0. The list must not be empty here.
    const std::string& current = listed ? model.default_effort : model.efforts[model.efforts.size() / 2];
    Json options = Json::array();
    for (const std::string& effort : model.efforts)
      options.push_back(config::option_choice(effort, codex_effort_label(effort), effort == current));
    descriptors.push_back(config::select_descriptor("reasoningEffort", "Reasoning", std::move(options), current));
  }
  descriptors.push_back(config::codex_speed_descriptor());
  return descriptors;
}

std::optional<std::string> codex_process_getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The models of Codex's own cache, best priority first; none when the file gives no `models` array.
std::optional<std::vector<CodexModel>> read_codex_home_cache(const fs::path& home) {
  auto text = support::read_file(home / "models_cache.json");
  if (!text) return std::nullopt;
  auto document = support::parse_json(*text);
  if (!document || !document->is_object()) return std::nullopt;
  auto models = document->find("models");
  if (models == document->end() || !models->is_array()) return std::nullopt;
  std::vector<std::pair<std::uint64_t, CodexModel>> entries;
  // The walk only points into `document`, which therefore has to outlive the loop.
  CodexCacheWalk walk{&*models, 0};
  while (auto entry = next_codex_model_entry(walk)) entries.push_back(std::move(*entry));
  // The sort must be stable: models of equal priority, and all those without a usable one, keep
  // their order in the file.
  std::ranges::stable_sort(entries, {}, &std::pair<std::uint64_t, CodexModel>::first);
  std::vector<CodexModel> out;
  out.reserve(entries.size());
  for (auto& [priority, model] : entries) out.push_back(std::move(model));
  return out;
}

// The writer of the cache file's members, in the described order.
struct CodexCacheSink {
  // Borrowed from write_codex_catalog_cache, which opens and closes the object around each model.
  support::JsonWriter& writer;
  void value(std::string_view key, const std::string& text) { writer.member(key, text); }
  void value(std::string_view key, bool flag) { writer.member(key, flag); }
  void value(std::string_view key, const std::vector<std::string>& list) {
    writer.key(key).begin_array();
    for (const auto& item : list) writer.value(item);
    writer.end_array();
  }
  void null(std::string_view key) { writer.key(key).null(); }
};

}  // namespace

// The lock covers only the copy of the pointer. The caller can then go through the list unlocked,
// since it is const and a later store puts another list in its place.
std::shared_ptr<const std::vector<CodexModel>> CodexCatalog::models() const {
  std::lock_guard lock(mutex_);
  return models_;
}

void CodexCatalog::store(std::vector<CodexModel> models) {
  // Built before the lock is taken, so readers do not wait for the allocation.
  auto stored = std::make_shared<const std::vector<CodexModel>>(std::move(models));
  std::lock_guard lock(mutex_);
  models_ = std::move(stored);
}

std::optional<fs::path> codex_home_dir(const GetEnv& getenv) {
  // The conditional yields a temporary, either a copy of `getenv` or the wrapped process lookup,
  // and the reference keeps it alive until the function returns.
  const GetEnv& read = getenv ? getenv : GetEnv(codex_process_getenv);
  if (auto home = read("CODEX_HOME")) return fs::path(*home);
  if (auto home = read("HOME")) return fs::path(*home) / ".codex";
  if (auto home = read("USERPROFILE")) return fs::path(*home) / ".codex";
  return std::nullopt;
}

std::optional<std::vector<CodexModel>> read_codex_catalog_cache(std::string_view text) {
  contracts::JsonReader r(text);
  std::vector<CodexModel> models;
  // The index is ignored because the spec has a single field, `models`. The returns are spelled as
  // DecodeStatus since the lambda's result type is deduced and must agree throughout.
  auto status = contracts::decode_record(r, kCodexCacheSpec, [&](std::size_t, contracts::JsonReader& in) {
    if (auto kind = in.peek(); !kind || *kind != contracts::JsonKind::Array)
      return contracts::DecodeStatus(std::unexpected(kind ? in.invalid_type_here("a sequence") : kind.error()));
    if (auto st = in.begin_array(); !st) return st;
    for (;;) {
      auto more = in.next_element();
      if (!more) return contracts::DecodeStatus(std::unexpected(more.error()));
      if (!*more) return contracts::DecodeStatus();
      if (auto st = read_codex_model(in, models.emplace_back()); !st) return st;
    }
  });
  // Refuses text after the closing brace, and runs only after a good decode so that an earlier
  // error is not overwritten.
  if (status) status = r.finish();
  if (!status) return std::nullopt;
  return models;
}

std::optional<std::pair<std::uint64_t, CodexModel>> next_codex_model_entry(CodexCacheWalk& walk) {
  if (!walk.models || !walk.models->is_array()) return std::nullopt;
  while (walk.next < walk.models->size()) {
    // The cursor moves on before any check, so a skipped element cannot be met again and the next
    // call resumes right after this one.
    const Json& element = (*walk.models)[walk.next++];
    const std::string* slug = nullptr;
    if (const Json* value = support::find_member(element, "slug"); value && value->is_string())
      slug = &value->get_ref<const std::string&>();
    if (!slug) continue;
    // A value of another type counts as missing, so one odd member costs its default and not the
    // whole model.
    auto text = [&element](std::string_view key) -> std::optional<std::string> {
      const Json* value = support::find_member(element, key);
      return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
    };
    CodexModel model;
    model.slug = *slug;
    model.name = text("display_name").value_or(*slug);
    model.description = text("description").value_or("");
    model.default_effort = text("default_reasoning_level").value_or("");
    if (const Json* levels = support::find_member(element, "supported_reasoning_levels"); levels && levels->is_array())
      for (const Json& level : *levels)
        if (const Json* effort = support::find_member(level, "effort"); effort && effort->is_string())
          model.efforts.push_back(effort->get<std::string>());
    // Only the exact word counts: "Hide" or an absent value leaves the model visible.
    model.hidden = text("visibility") == "hide";
    model.deprecated = support::member_state(element, "upgrade") == support::MemberState::present;
    // Stays at the maximum unless the value is an unsigned integer; -1, 1.5 and 1e2 all keep it.
    std::uint64_t priority = std::numeric_limits<std::uint64_t>::max();
    if (const Json* value = support::find_member(element, "priority"); value && value->is_number_unsigned())
      priority = value->get<std::uint64_t>();
    return std::pair{priority, std::move(model)};
  }
  return std::nullopt;
}

void load_codex_catalog_from_disk(CodexCatalog& catalog, const fs::path& state_dir, const GetEnv& getenv) {
  if (auto text = support::read_file(state_dir / kCodexCatalogCacheFile)) {
    // A file that is missing or fails to decode falls through to Codex's cache.
    if (auto own = read_codex_catalog_cache(*text)) {
      catalog.store(std::move(*own));  // even an empty list: Codex's cache is not consulted then
      return;
    }
  }
  const auto home = codex_home_dir(getenv);
  if (!home) return;
  if (auto models = read_codex_home_cache(*home)) catalog.store(std::move(*models));
}

void write_codex_catalog_cache(const fs::path& state_dir, const std::vector<CodexModel>& models) {
  support::JsonWriter writer;
  writer.begin_object();
  // Informational: the strict reader passes over this key.
  writer.member("fetchedAt", core::now_iso());
  writer.key("models").begin_array();
  const auto described = describe(std::type_identity<CodexModel>{});
  for (const CodexModel& model : models) {
    writer.begin_object();
    CodexCacheSink sink{writer};
    contracts::write_record_fields(model, described, sink);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  // Replaced whole, never written in place: a torn file would hide the list until the next live listing.
  auto written = support::write_file_atomically(state_dir / kCodexCatalogCacheFile, writer.text(),
                                                support::TempName::append(".tmp"), support::FileAccess::secret);
  if (!written)
    support::log::debug(kCodexCatalogTarget, "could not cache the Codex model list", {{"e", written.error()}});
}

std::string codex_effort_label(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"minimal", "Minimal"}, {"low", "Low"}, {"medium", "Medium"}, {"high", "High"},
      {"xhigh", "Extra High"}, {"max", "Max"}, {"ultra", "Ultra"}};
  // The table goes first because plain upper-casing would turn "xhigh" into "Xhigh".
  for (const auto& [word, label] : kLabels)
    if (word == id) return std::string(label);
  if (id.empty()) return {};
  // The first character's length in UTF-8 (a stray byte counts as one).
  const auto lead = static_cast<unsigned char>(id.front());
  // A lead byte of 0xC3 gives 2; a continuation byte such as 0xA9 gives 1.
  std::size_t first = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Clips a sequence cut short: a lone 0xE2 asks for 3 bytes but has 1, and substr would throw on
  // a start past the end.
  first = std::min(first, id.size());
  return workspace::unicode_upper(id.substr(0, first)) + std::string(id.substr(first));
}

// Does not look at `hidden`; codex_models_from_catalog filters on it beforehand.
Json codex_model_provider_entry(const CodexModel& model) {
  Json entry = Json::object();
  entry["slug"] = model.slug;
  entry["name"] = model.name;
  entry["isCustom"] = false;
  entry["fromCatalog"] = true;
  entry["capabilities"] = Json{{"optionDescriptors", codex_option_descriptors(model)}};
  // The key is left out, not set to false, for other models.
  if (model.deprecated) entry["isLegacy"] = true;
  return entry;
}

Json codex_models_from_catalog(const CodexCatalog& catalog, const std::vector<std::string>& excluded) {
  Json entries = Json::array();
  // Holding the pointer keeps this list alive through the loop even if another thread stores a new
  // one.
  const auto models = catalog.models();
  if (!models) return entries;
  for (const CodexModel& model : *models) {
    if (model.hidden || std::ranges::find(excluded, model.slug) != excluded.end()) continue;
    entries.push_back(codex_model_provider_entry(model));
  }
  return entries;
}

}  // namespace kavri::server::catalog
