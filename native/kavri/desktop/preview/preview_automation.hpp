// Agent automation inside a preview tab's page: `preview_automation` sends one operation into the page's
// automation object with a fresh token and waits for the page's `preview_result` (a one-shot reply slot
// raced against a timer, nothing polls), then answers with the success value or a tagged error value; a
// successful click is numbered and reported as `desktop:preview-pointer`.
//
// Calls run on the runtime's threads; the page is asked on the main thread (`on_main`). The "pending" lock is
// held only to insert or remove a token, the "pointer sequence" lock from the increment until the event was
// handed over, so pointer events leave in the order of their numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/preview/preview_tabs.hpp"

namespace kavri::desktop::preview {

inline constexpr std::string_view kPreviewPointerEvent = "desktop:preview-pointer";
// Success values above this many bytes of compact JSON are refused.
inline constexpr std::size_t kAutomationResultLimit = 65536;
// The framework that hosts the preview pages, as errors name it.
inline constexpr std::string_view kPreviewFramework = "WebKitGTK";

// The call's time-out in ms: a non-negative integer `timeoutMs` of an input object, held to 100..60000;
// otherwise 15000.
std::int64_t automation_budget_ms(const support::Json& input);
// {"_tag", "message"} and, when given, "detail".
support::Json automation_error(std::string_view tag, std::string message,
                               std::optional<support::Json> detail = std::nullopt);
// "<feature> is not available in the WebKitGTK preview yet."
support::Json unsupported_client_error(std::string_view feature);
// The script that hands one operation to the page's automation object.
std::string automation_script(std::string_view token, std::string_view operation, const support::Json& input);
// The `desktop:preview-pointer` payload of a click answer, or nothing when the answer has no numeric x and y.
std::optional<support::Json> pointer_payload(std::string_view tab_id, std::string_view phase, const support::Json& value,
                                             std::uint64_t sequence, std::string_view created_at);

struct AutomationSetup {
  PreviewTabs* tabs = nullptr;
  std::function<void(std::string_view event, const support::Json& payload)> emit = {};
  // Runs `work` after the delay, off the calling thread.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after = {};
  // Runs `work` on the thread that may touch web views; empty: at once.
  std::function<void(std::function<void()>)> on_main = {};
  std::function<std::string()> new_token = {};  // default: a random UUID
  std::function<std::string()> now = {};        // default: ISO-8601 UTC of now
};

class PreviewAutomation {
 public:
  explicit PreviewAutomation(AutomationSetup setup);
  PreviewAutomation(const PreviewAutomation&) = delete;
  PreviewAutomation& operator=(const PreviewAutomation&) = delete;

  void register_in(CommandTable& table);

  // `preview_automation`: answers exactly once, success value or error value.
  void run(std::string tab_id, std::string operation, support::Json input, Responder respond);
  // `preview_result` from the web view labelled `caller`.
  void deliver(std::string_view caller, const std::string& token, bool ok, support::Json value);
  // The tab's page went away under its calls (its web process ended, or the tab was closed): each fails as
  // interrupted.
  void page_gone(std::string_view tab_id, PageGone why);
  // The tab's page began loading another address, or finished loading a document. A finished document takes up
  // the waits and reads still pending from the one it replaced; an action sent into a replaced document fails as
  // interrupted, since it ran there or not at all and the page it was meant for is gone.
  void page_load(std::string_view tab_id, PageLoad what);
  // Emits the pointer event of a click answer; nothing without a point.
  void emit_preview_pointer(std::string_view tab_id, std::string_view phase, const support::Json& value);
  std::size_t pending_count();

 private:
  struct Slot;
  using Reply = std::function<void(bool ok, support::Json value)>;
  // Sends the operation into the tab's page and hands the page's reply (or the desktop's error) to `done`.
  void run_preview_automation(const std::string& tab_id, const std::string& operation, const support::Json& input,
                              Reply done);
  void send_to_page(std::shared_ptr<PreviewWebView> view, const std::string& token, const std::string& operation,
                    const support::Json& input);
  void status(const std::string& tab_id, Responder respond);
  std::shared_ptr<Slot> take(const std::string& token);
  std::string now();

  AutomationSetup setup_;
  std::mutex pending_mutex_;  // "pending"
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> pending_;
  std::map<std::string, std::uint64_t, std::less<>> loads_started_;  // per tab, under "pending"
};

}  // namespace kavri::desktop::preview
