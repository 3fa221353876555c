/*
 * Turns an automation request into a script evaluated in a tab's web view, then matches the answer
 * that comes back later as a separate command. run() picks the route, and run_preview_automation()
 * stores a slot under a token before anything is sent. From then on the page's answer, the timer,
 * a refused evaluation and the end or replacement of the page compete for that token, and
 * whichever removes it from pending_ settles the call. pending_mutex_ guards both the slots and
 * the load counts, and replies run after it is released, so a reply may enter this class again.
 */
#include "kavri/desktop/preview/preview_automation.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::desktop::preview {

using support::Json;

namespace {
// These strings become the "_tag" of error values, which is what a receiver can branch on; the
// message beside it is prose.
constexpr std::string_view kTabNotFound = "PreviewAutomationTabNotFoundError";
constexpr std::string_view kUnsupported = "PreviewAutomationUnsupportedClientError";
constexpr std::string_view kExecution = "PreviewAutomationExecutionError";
constexpr std::string_view kTimeout = "PreviewAutomationTimeoutError";
constexpr std::string_view kTooLarge = "PreviewAutomationResultTooLargeError";
constexpr std::string_view kInterrupted = "PreviewAutomationControlInterruptedError";
// The page part of a status has this long; the call's own wait adds the usual half second.
constexpr std::int64_t kStatusPageBudgetMs = 3000;
// Added to the desktop's timer but not to the budget the page is given, so a page that reports its
// own time-out can still be heard. A budget of 100 ms arms a 600 ms timer.
constexpr std::chrono::milliseconds kReplyGrace{500};
constexpr std::string_view kNoPageScript = "The tab shows no page to work in: its last load failed, or it is not a web page.";

// Accepts integers and fractions alike; a missing member arrives as a null pointer and counts as
// no number, as does the string "2".
bool is_point_number(const Json* value) { return value && value->is_number(); }
// The operations that only read the page: sent again into the document that replaced theirs.
bool reads_only(std::string_view operation) { return operation == "waitFor" || operation == "snapshot" || operation == "status"; }
}  // namespace

std::int64_t automation_budget_ms(const Json& input) {
  const Json* given = input.is_object() ? support::find_member(input, "timeoutMs") : nullptr;
  // True for signed and unsigned integers, so 2.5 and "3000" fall back to the default.
  if (!given || !given->is_number_integer()) return 15000;
  // Clamped while still unsigned: a value beyond the signed range would turn negative if it were
  // read as int64, and would end as 15000 instead of 60000.
  if (given->is_number_unsigned()) return static_cast<std::int64_t>(std::clamp<std::uint64_t>(given->get<std::uint64_t>(), 100, 60000));
  const std::int64_t n = given->get<std::int64_t>();
  // A negative number counts as not given, whereas 0 counts as given and is raised to 100 below.
  if (n < 0) return 15000;
  return std::clamp<std::int64_t>(n, 100, 60000);
}

Json automation_error(std::string_view tag, std::string message, std::optional<Json> detail) {
  Json error{{"_tag", tag}, {"message", std::move(message)}};
  // Without a detail the key is left out altogether, not set to null.
  if (detail) error["detail"] = std::move(*detail);
  return error;
}

Json unsupported_client_error(std::string_view feature) {
  return automation_error(kUnsupported, std::string(feature) + " is not available in the " + std::string(kPreviewFramework) +
                                            " preview yet.");
}

// Token and operation go through dump() so that they become quoted, escaped string literals: a
// quote or line break inside them cannot end the literal early. The input is written as JSON text,
// which the script reads as an object expression.
std::string automation_script(std::string_view token, std::string_view operation, const Json& input) {
  // A document that cannot answer would leave the call to its time-out: one without the page script, or one that is
  // no web page (the blank page a refused load ends on), whose answers the command authority refuses. The
  // evaluation fails instead, and the call with it.
  return "if (!window.__kavriPreview || !/^https?:$/.test(location.protocol)) throw new Error(" + Json(kNoPageScript).dump() +
         "); window.__kavriPreview.run(" + Json(token).dump() + ", " + Json(operation).dump() + ", " + input.dump() + ");";
}

std::optional<Json> pointer_payload(std::string_view tab_id, std::string_view phase, const Json& value,
                                    std::uint64_t sequence, std::string_view created_at) {
  if (!value.is_object()) return std::nullopt;
  const Json* x = support::find_member(value, "x");
  const Json* y = support::find_member(value, "y");
  if (!is_point_number(x) || !is_point_number(y)) return std::nullopt;
  // Both coordinates are turned into doubles, so an integer 10 from the page is written as 10.0.
  return Json{{"createdAt", created_at}, {"phase", phase},           {"sequence", sequence},
              {"tabId", tab_id},         {"x", x->get<double>()}, {"y", y->get<double>()}};
}

// One call's reply: the first of the page's answer, a refused evaluation and the time-out wins.
struct PreviewAutomation::Slot {
  std::string tab_id;
  std::string operation;
  // Kept as the caller gave it, because page_load() may have to send the operation into another
  // document.
  Json input;
  // The end of the budget without the reply grace; page_load() works out the remaining wait from
  // it.
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t loads_started = 0;  // the tab's count of loads begun when the call went into its page
  // Guards done alone; the other fields are filled in before the slot is shared and only read
  // afterwards.
  std::mutex mutex;
  Reply done;
  // Moves the callback out under the lock and calls it outside, so it runs at most once and may
  // take locks of its own. A second settle finds it empty and does nothing.
  void settle(bool ok, Json value) {
    Reply reply;
    {
      std::lock_guard lock(mutex);
      reply = std::move(done);
      // A moved-from std::function has an unspecified state, so it is emptied explicitly for the
      // test in a later settle.
      done = nullptr;
    }
    if (reply) reply(ok, std::move(value));
  }
};

PreviewAutomation::PreviewAutomation(AutomationSetup setup) : setup_(std::move(setup)) {
  // The calls waiting on a page hear of its end from the tabs, which see it.
  if (setup_.tabs) setup_.tabs->set_page_gone_listener([this](const std::string& tab_id, PageGone why) { page_gone(tab_id, why); });
  // This listener, the one above, the timers and the evaluation callbacks hold a plain `this`, so
  // the object must live as long as any of them can still fire.
  if (setup_.tabs) setup_.tabs->set_page_load_listener([this](const std::string& tab_id, PageLoad what) { page_load(tab_id, what); });
}

std::string PreviewAutomation::now() { return setup_.now ? setup_.now() : detail::iso_now(); }

std::size_t PreviewAutomation::pending_count() {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

// Decides every race over a call: lookup and removal happen under one lock, so one contender gets
// the slot and later ones get null. The pointer is moved out before erase() destroys the map
// entry.
std::shared_ptr<PreviewAutomation::Slot> PreviewAutomation::take(const std::string& token) {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(token);
  if (it == pending_.end()) return nullptr;
  auto slot = std::move(it->second);
  pending_.erase(it);
  return slot;
}

// Answers through `done` in every case. The slot has to be in pending_ before the timer is set and
// the script sent, since a refusal may be reported during the send itself and would otherwise find
// no token.
void PreviewAutomation::run_preview_automation(const std::string& tab_id, const std::string& operation,
                                               const Json& input, Reply done) {
  auto view = setup_.tabs->tab_webview(tab_id);
  // Leaves before a token is made, so no slot or timer exists for a tab without a page.
  if (!view) return done(false, automation_error(kTabNotFound, "Preview tab " + tab_id + " has no page yet."));
  const std::string token = setup_.new_token ? setup_.new_token() : support::new_uuid_v4();
  const std::int64_t budget = automation_budget_ms(input);
  auto slot = std::make_shared<Slot>();
  slot->tab_id = tab_id;
  slot->operation = operation;
  slot->input = input;
  slot->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget);
  slot->done = std::move(done);
  {
    std::lock_guard lock(pending_mutex_);
    // The count is read under the same lock as the insertion, so no load can begin between the
    // two. A tab with no recorded load leaves it at 0.
    if (auto started = loads_started_.find(tab_id); started != loads_started_.end()) slot->loads_started = started->second;
    // Tokens must differ among pending calls, since a repeated one would replace the slot already
    // waiting.
    pending_.insert_or_assign(token, slot);
  }
  // The time-out and the answer race for the token: whoever removes it answers.
  if (setup_.after)
    setup_.after(std::chrono::milliseconds(budget) + kReplyGrace, [this, token, budget] {
      // The message names the budget, not the longer delay the timer had.
      if (auto expired = take(token))
        expired->settle(false, automation_error(kTimeout, "The page did not answer within " + std::to_string(budget) + "ms."));
    });
  send_to_page(std::move(view), token, operation, input);
}

// Used for the first send and again by page_load() under the same token. The script is built
// before the hop to the main thread, and the captured view pointer keeps the view alive until
// then.
void PreviewAutomation::send_to_page(std::shared_ptr<PreviewWebView> view, const std::string& token,
                                     const std::string& operation, const Json& input) {
  auto send = [this, view = std::move(view), token, script = automation_script(token, operation, input)] {
    view->evaluate_reporting(script, [this, token](std::optional<std::string> error) {
      // No error means only that the evaluation was accepted; the operation's result arrives
      // through deliver().
      if (!error) return;
      if (auto refused = take(token)) refused->settle(false, automation_error(kExecution, std::move(*error)));
    });
  };
  if (setup_.on_main) setup_.on_main(std::move(send));
  else send();
}

void PreviewAutomation::deliver(std::string_view caller, const std::string& token, bool ok, Json value) {
  // Replies are taken from views whose label starts with "preview-"; one from "main" is dropped
  // and leaves the call waiting.
  if (!caller.starts_with("preview-")) return;
  if (auto slot = take(token)) slot->settle(ok, std::move(value));
}

// Collects the tab's slots under the lock and settles them afterwards, because a reply that starts
// a new call would lock pending_mutex_ again, which a std::mutex does not allow.
void PreviewAutomation::page_gone(std::string_view tab_id, PageGone why) {
  std::vector<std::shared_ptr<Slot>> gone;
  {
    std::lock_guard lock(pending_mutex_);
    // A closed tab needs no load count any more. When only the page went away the tab lives on, so
    // its count stays and keeps rising.
    if (why == PageGone::tab_closed)
      if (auto started = loads_started_.find(tab_id); started != loads_started_.end()) loads_started_.erase(started);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second->tab_id == tab_id) {
        gone.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  const std::string message =
      why == PageGone::tab_closed ? "The tab was closed while the operation ran." : "The page went away while the operation ran.";
  for (auto& slot : gone) slot->settle(false, automation_error(kInterrupted, message));
}

void PreviewAutomation::page_load(std::string_view tab_id, PageLoad what) {
  std::vector<std::pair<std::string, std::shared_ptr<Slot>>> again;
  std::vector<std::shared_ptr<Slot>> gone;
  {
    std::lock_guard lock(pending_mutex_);
    auto started = loads_started_.find(tab_id);
    // A load may be reported finished with no start recorded; the count then begins at 0 and
    // interrupts no action.
    if (started == loads_started_.end()) started = loads_started_.emplace(std::string(tab_id), 0).first;
    if (what == PageLoad::started) {
      // A start touches no pending call, since the old document can still answer until the new one
      // has loaded.
      ++started->second;
      return;
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      Slot& slot = *it->second;
      if (slot.tab_id != tab_id) {
        ++it;
      } else if (reads_only(slot.operation)) {
        // Its own document may still answer (it loaded this one); whichever answer comes first wins.
        again.emplace_back(it->first, it->second);
        ++it;
      } else if (slot.loads_started < started->second) {
        gone.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& slot : gone)
    slot->settle(false, automation_error(kInterrupted, "The page navigated away while the operation ran."));
  if (again.empty()) return;
  auto view = setup_.tabs->tab_webview(tab_id);
  // Without a view the reads stay pending, to be ended by their timers or by page_gone().
  if (!view) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto& [token, slot] : again) {
    if (slot->deadline <= now) continue;  // its timer answers
    // A copy, so the slot keeps the original input for a further load. If 3000 of 8000 ms have
    // passed, a waitFor is sent with 5000; a remainder below one millisecond is cut to 0 and
    // raised to 1.
    Json input = slot->input;
    // The page's own wait ends with the call's: "did not match" rather than "did not answer".
    if (slot->operation == "waitFor" && input.is_object())
      input["timeoutMs"] = std::max<std::int64_t>(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(slot->deadline - now).count());
    // No new timer is set: the one from the first send still bounds the whole call.
    send_to_page(view, token, slot->operation, input);
  }
}

void PreviewAutomation::emit_preview_pointer(std::string_view tab_id, std::string_view phase, const Json& value) {
  const Json* x = value.is_object() ? support::find_member(value, "x") : nullptr;
  const Json* y = value.is_object() ? support::find_member(value, "y") : nullptr;
  // Tested before the counter moves, so an answer without a point leaves no gap in the numbers.
  if (!is_point_number(x) || !is_point_number(y)) return;
  PreviewHost& host = setup_.tabs->host();
  // Held across the emission, so that events leave in the order of their numbers.
  std::lock_guard lock(host.pointer_mutex);
  // The counter belongs to the host, so all tabs share one sequence, and incrementing first makes
  // a fresh counter hand out 1.
  const std::uint64_t sequence = ++host.pointer_sequence;
  if (auto payload = pointer_payload(tab_id, phase, value, sequence, now()); payload && setup_.emit)
    setup_.emit(kPreviewPointerEvent, *payload);
}

// Only an unknown tab is an error here. A page that is absent, silent or interrupted leaves the
// desktop's own navigation state to answer from.
void PreviewAutomation::status(const std::string& tab_id, Responder respond) {
  auto state = setup_.tabs->get_preview_tab_state(tab_id);
  if (!state) return respond(std::unexpected(automation_error(kTabNotFound, "Unknown preview tab " + tab_id + ".")));
  // Captures by value because it may run long after this method has returned; nav is the
  // navigation state from before the page was asked.
  auto finish = [this, tab_id, nav = (*state)["navStatus"], respond](std::optional<Json> page) {
    // Takes a member from the page's answer first, then from the navigation state, then null.
    const auto pick = [&](std::string_view key) -> Json {
      if (page && page->is_object())
        if (const Json* member = support::find_member(*page, key)) return *member;
      if (const Json* member = support::find_member(nav, key)) return *member;
      return nullptr;
    };
    const bool navigating = nav.value("kind", "") == "Loading";
    bool loading = navigating;
    if (page && page->is_object())
      if (const Json* member = support::find_member(*page, "loading"); member && member->is_boolean()) loading = member->get<bool>();
    // Until a navigation the desktop sent has replaced the document, the page that answers is the one it leaves,
    // whole and at its own address: the tab is still loading.
    if (navigating && !loading && page && page->is_object()) {
      const Json* shown = support::find_member(*page, "url");
      const Json* target = support::find_member(nav, "url");
      if (shown && shown->is_string() && target && target->is_string() &&
          serialised_url(shown->get_ref<const std::string&>()) != serialised_url(target->get_ref<const std::string&>()))
        loading = true;
    }
    // Looked up again, since the tab may have been closed while the page was asked; available and
    // visible are then false.
    const auto tab = setup_.tabs->tab(tab_id);
    respond(Json{{"available", tab && tab->webview != nullptr},
                 {"loading", loading},
                 {"tabId", tab_id},
                 {"title", pick("title")},
                 {"url", pick("url")},
                 {"visible", tab && tab->visible}});
  };
  if (!setup_.tabs->tab_webview(tab_id)) return finish(std::nullopt);
  run_preview_automation(tab_id, "status", Json{{"timeoutMs", kStatusPageBudgetMs}},
                         [finish](bool ok, Json value) { finish(ok ? std::optional<Json>(std::move(value)) : std::nullopt); });
}

// Checks the operation before it looks for a page, so an unknown one is refused as unsupported
// even on a tab without a page.
void PreviewAutomation::run(std::string tab_id, std::string operation, Json input, Responder respond) {
  // Leaves before the controller is marked, so asking for the status does not make a tab
  // agent-driven.
  if (operation == "status") return status(tab_id, std::move(respond));
  if (operation == "pickElement") return respond(std::unexpected(unsupported_client_error("The element picker")));
  // For these operations the page's value is dropped and the caller gets an empty object.
  const bool acts = operation == "click" || operation == "type" || operation == "press" || operation == "scroll" ||
                    operation == "waitFor";
  if (!acts && operation != "evaluate" && operation != "snapshot")
    return respond(std::unexpected(automation_error(kUnsupported, "Unsupported preview operation " + operation + ".")));
  if (operation != "snapshot") {
    // The lock ends with this block, before the call is sent on and asks the tabs for the web
    // view.
    std::lock_guard tabs(setup_.tabs->host().tabs_mutex);
    if (auto it = setup_.tabs->host().tabs.find(tab_id); it != setup_.tabs->host().tabs.end()) it->second.controller = "agent";
  }
  run_preview_automation(tab_id, operation, input, [this, tab_id, operation, acts, respond](bool ok, Json value) {
    if (!ok) return respond(std::unexpected(std::move(value)));
    // Measured on the page's own value, before a snapshot gains its extra members and before an
    // action's value is dropped. A string of 65534 plain characters just fits, as its two quotes
    // bring it to 65536 bytes.
    if (value.dump().size() > kAutomationResultLimit)
      return respond(std::unexpected(automation_error(kTooLarge, "The result exceeds 64 KB.",
                                                      Json{{"maximumBytes", kAutomationResultLimit}})));
    // Reported before the caller is answered, so the pointer event goes out ahead of the click's
    // result.
    if (operation == "click") emit_preview_pointer(tab_id, "click", value);
    if (operation == "snapshot") {
      // Anything but an object is replaced, so that the four members below can be set; they
      // overwrite whatever the page sent under those names.
      if (!value.is_object()) value = Json::object();
      value["accessibilityTree"] = nullptr;
      value["actionTimeline"] = Json::array();
      value["consoleEntries"] = Json::array();
      value["networkEntries"] = Json::array();
      return respond(std::move(value));
    }
    if (acts) return respond(Json::object());
    respond(std::move(value));
  });
}

// The first command keeps its responder until the call is settled. The second returns null at once
// whether or not the token was still pending, so a page cannot tell a late answer from an accepted
// one.
void PreviewAutomation::register_in(CommandTable& table) {
  detail::add_async(table, "preview_automation", [this](CommandCall call, Responder respond) {
    run(call.arg("tabId").get<std::string>(), call.arg("operation").get<std::string>(), call.arg("input"),
        std::move(respond));
  });
  detail::add_sync(table, "preview_result", [this](const CommandCall& call) -> CommandResult {
    deliver(call.invocation.webview_label, call.arg("token").get<std::string>(), call.arg("ok").get<bool>(), call.arg("value"));
    return Json(nullptr);
  });
}

}  // namespace kavri::desktop::preview
