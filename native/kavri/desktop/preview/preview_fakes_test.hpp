// A recording fake of the preview web views and a harness that runs the preview commands through the
// command table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavri/desktop/preview/preview_tabs.hpp"

namespace kavri::desktop::preview::testing {

using support::Json;

// Declared ahead because the two fakes refer to each other: a view keeps a plain pointer to its
// host, and the host keeps a list of its views.
struct FakeHost;

// Page-level calls are logged in order as text in `calls`, while placement, visibility, zoom and
// cut-outs only overwrite a field, so a test reads the latest value of those and not their
// sequence.
struct FakeView final : PreviewWebView {
  FakeHost* host = nullptr;
  WebViewSpec spec;
  PageEvents events;
  std::vector<std::string> calls;
  // No method here clears it, so refusals go on until the test resets it.
  std::optional<std::string> refuse;  // the next navigate, set_position, set_size and show fail with it
  bool shown = false;
  bool closed = false;
  double zoom = 1.0;
  PixelRect rect;

  support::Result<void> navigate(const std::string& url) override {
    // Logged before the refusal check, so a refused address still shows in `calls`.
    calls.push_back("navigate " + url);
    if (refuse) return support::fail(*refuse);
    return {};
  }
  void reload() override { calls.push_back("reload"); }
  void evaluate(const std::string& script) override { calls.push_back("eval " + script); }
  std::string start_script;  // the WebViewSpec's until set
  void set_start_script(const std::string& script) override { start_script = script; }
  std::optional<std::string> refuse_script;  // the engine's text for every script that reports
  void evaluate_reporting(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
    calls.push_back("eval " + script);
    // The callback runs before this method returns; an empty `refuse_script` reports no error.
    done(refuse_script);
  }
  support::Result<void> set_position(int x, int y) override {
    // A refusal leaves `rect` as it was, so it holds the last position and the last size that were
    // accepted.
    if (refuse) return support::fail(*refuse);
    rect.x = x, rect.y = y;
    return {};
  }
  support::Result<void> set_size(int width, int height) override {
    if (refuse) return support::fail(*refuse);
    rect.width = width, rect.height = height;
    return {};
  }
  support::Result<void> show() override {
    if (refuse) return support::fail(*refuse);
    shown = true;
    return {};
  }
  void hide() override { shown = false; }
  std::vector<PixelRect> cutouts;
  void set_cutouts(const std::vector<PixelRect>& next) override { cutouts = next; }
  void set_zoom(double factor) override { zoom = factor; }
  void open_inspector() override { calls.push_back("inspector"); }
  void close() override { closed = true; }
};

struct FakeHost final : PreviewViewHost {
  bool main_window = true;
  double zoom = 1.0;
  std::optional<std::string> refuse_create;
  int clears = 0;
  // Shared ownership lets a test inspect a view, for instance its `closed` flag, after the tabs
  // have dropped it. The order is that of creation, and a refused creation adds nothing.
  std::vector<std::shared_ptr<FakeView>> views;

  bool has_main_window() override { return main_window; }
  double main_zoom() override { return zoom; }
  support::Result<std::shared_ptr<PreviewWebView>> create(const WebViewSpec& spec, PageEvents events) override {
    if (refuse_create) return support::fail(*refuse_create);
    auto view = std::make_shared<FakeView>();
    view->host = this;
    view->spec = spec;
    view->start_script = spec.start_script;
    view->events = std::move(events);
    view->shown = true;  // the tabs must hide it
    views.push_back(view);
    return view;
  }
  void clear_browsing_data(std::function<void()> done) override {
    ++clears;
    done();
  }
};

// The tabs keep the address of `host`, and the emit callback captures `this`, so a harness has to
// stay where it was built. `host` is declared before `tabs` and is therefore destroyed after it.
struct PreviewHarness {
  FakeHost host;
  std::vector<std::pair<std::string, Json>> events;
  std::unique_ptr<PreviewTabs> tabs;
  CommandTable table;

  PreviewHarness() {
    // The fixed clock makes every time taken from it predictable in an expected record.
    tabs = std::make_unique<PreviewTabs>(PreviewSetup{
        .views = &host,
        .emit = [this](std::string_view e, const Json& p) { events.emplace_back(std::string(e), p); },
        .now = [] { return std::string("2026-01-02T03:04:05.678Z"); },
    });
    tabs->register_in(table);
  }

  std::optional<CommandResult> call(std::string name, Json args = Json::object()) {
    std::optional<CommandResult> answer;
    Invocation inv{.command = std::move(name), .args = std::move(args), .window_label = "main", .webview_label = "main", .page_url = ""};
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [&answer](CommandResult r) { answer = std::move(r); }));
    // Empty when the command has not answered by the time the handler returns.
    return answer;
  }
  // The value of a command that must succeed.
  Json value(std::string name, Json args = Json::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_TRUE(answer && answer->has_value()) << (answer && !answer->has_value() ? answer->error().dump() : "no answer");
    // The placeholder lets the test run on after the recorded failure without reading an empty
    // answer.
    return answer && answer->has_value() ? **answer : Json("<none>");
  }
  // The rejection text of a command that must fail.
  std::string rejection(std::string name, Json args = Json::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_TRUE(answer && !answer->has_value());
    return answer && !answer->has_value() ? answer->error().get<std::string>() : std::string("<none>");
  }
  // Needs at least one recorded event, the last of them with a "state" member. The reference
  // points into `events`, so copy the value before running a command that may emit another.
  const Json& last_state() const { return events.back().second["state"]; }
  // Views count from 0 in creation order; `at` throws when no such view was made.
  FakeView& view(std::size_t i = 0) { return *host.views.at(i); }
};

}  // namespace kavri::desktop::preview::testing
