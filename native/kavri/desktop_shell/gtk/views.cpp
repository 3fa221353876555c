#include "kavri/desktop_shell/gtk/views.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "kavri/core/version.hpp"
#include "kavri/desktop/commands/router.hpp"
#include "kavri/desktop_shell/bridge_script.hpp"
#include "kavri/desktop_shell/crash.hpp"
#include "kavri/desktop_shell/gtk/context_menu.hpp"
#include "kavri/desktop_shell/gtk/main_thread.hpp"
#include "kavri/desktop_shell/gtk/script_message.hpp"
#include "kavri/desktop_shell/gtk/uncomposited.hpp"
#include "kavri/desktop_shell/gtk/window_background.hpp"
#include "kavri/desktop_shell/web_process_tuning.hpp"
#include "kavri/desktop_shell/window_state.hpp"
#include "kavri/page_extension/page_messages.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"

namespace kavri::desktop_shell {

namespace {

namespace fs = std::filesystem;
namespace log = support::log;

constexpr char kScheme[] = "kavri";
constexpr char kEntryPage[] = "kavri://app/index.html";
constexpr char kMessageHandler[] = "kavri";
// The interface embeds no frames and no plug-ins; refusing them keeps foreign pages away from the message
// channel, which WebKit offers to every frame of the page.
constexpr char kContentSecurityPolicy[] = "frame-src 'none'; object-src 'none'";

bool opens_with_system(std::string_view url) {
  for (const std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
    if (url.size() >= scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) return true;
  return false;
}

void open_with_system(std::string_view url) {
  if (auto opened = desktop::system_launcher()->spawn(desktop::open_url_command(url, "")); !opened)
    log::warn(kShellTarget, "could not open the address with the system", {{"error", opened.error()}});
}

const GdkRGBA kBlack{0, 0, 0, 1};

void without_speech(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "SpeechSynthesisAPI")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

WebKitMemoryPressureSettings* interface_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  const WebProcessMemory& m = kInterfaceMemory;
  webkit_memory_pressure_settings_set_memory_limit(settings, m.limit_mb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, m.conservative);
  webkit_memory_pressure_settings_set_strict_threshold(settings, m.strict);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, m.poll_seconds);
  return settings;
}

// A web process that keeps dying is not reloaded again: this many ends within the window show the error page.
constexpr std::size_t kCrashLoopEnds = 3;
constexpr auto kCrashLoopWindow = std::chrono::seconds(60);
// Shown in place of the interface when its web process keeps ending; it needs nothing of the interface.
constexpr char kUnavailablePage[] = R"html(<!doctype html><html><head><meta charset="utf-8"><title>KavriCode</title>
<style>html,body{height:100%;margin:0;background:#111;color:#e6e6e6;font:14px system-ui,sans-serif}
main{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:12px;padding:0 32px;text-align:center}
h1{font-size:18px;font-weight:600;margin:0}p{margin:0;max-width:36em;color:#a8a8a8;line-height:1.5}
button{margin-top:8px;font:inherit;padding:6px 16px;border-radius:6px;border:1px solid #444;background:#222;color:inherit;cursor:pointer}
button:hover{background:#2c2c2c}</style></head><body><main role="alert">
<h1>KavriCode's window stopped working</h1>
<p>The page that shows the interface ended several times in a row, so it was not started again. Your threads, agents and
terminals keep running. The log file in the state folder says why.</p>
<button type="button" onclick="location.replace(%s)">Reload the window</button>
</main></body></html>)html";
constexpr char kUnavailablePageAddress[] = "kavri://app/unavailable";

// The error page, whose button goes back to `address` (an application page).
std::string unavailable_page(std::string_view address) {
  // A JSON string in a double-quoted attribute: its quotes, and anything HTML reads there, as character references.
  std::string literal;
  for (const char c : support::Json(std::string(address)).dump()) {
    switch (c) {
      case '"': literal += "&quot;"; break;
      case '&': literal += "&amp;"; break;
      case '<': literal += "&lt;"; break;
      case '>': literal += "&gt;"; break;
      default: literal += c;
    }
  }
  std::string page = kUnavailablePage;
  page.replace(page.find("%s"), 2, literal);
  return page;
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the program";
  }
  return "unknown";
}

}  // namespace

class GtkWindowPort;

struct Views::State {
  ViewsSetup setup;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* splash = nullptr;
  GtkWidget* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  WebKitUserContentManager* main_content = nullptr;
  WindowChangeFilter sizes;
  GdkWindowState last_state = GdkWindowState(0);
  bool main_loaded = false;
  std::unique_ptr<GtkWindowPort> port;
  std::deque<std::chrono::steady_clock::time_point> web_process_ends;
  // The application page the interface last showed, its route included: a reload after its web process ended
  // comes back there rather than to the start page.
  std::string shown_page = kEntryPage;
  // Whether the error page was the last page loaded: set when it is, cleared once an application page is committed
  // again (the address alone goes back to the last page when a process ends).
  bool error_page_loaded = false;
  GtkWidget* overlay = nullptr;
  GtkWidget* native_notice = nullptr;
  // Whether the interface's web context loads the page extension; the last input to the main view or change of its
  // address; the timer that waits for the rest after it; when the collection was asked for.
  bool collects_at_rest = false;
  std::chrono::steady_clock::time_point last_active;
  guint rest_timer = 0;
  std::chrono::steady_clock::time_point collect_asked;

  ~State() {
    if (rest_timer) g_source_remove(rest_timer);
  }

  // Input to the interface's view, or a new address in it: the window has rested once kRestSeconds pass without
  // either, and its web process then collects its garbage once (native/kavri/page_extension). Called for every
  // event of the view, pointer moves included, so it only notes the time; the one timer looks at it when it fires.
  void active() {
    if (!collects_at_rest || !web_context) return;
    last_active = std::chrono::steady_clock::now();
    if (!rest_timer) wait_for_rest(std::chrono::seconds(kRestSeconds));
  }
  void wait_for_rest(std::chrono::steady_clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    rest_timer = g_timeout_add(static_cast<guint>(ms), +[](gpointer data) -> gboolean {
      auto* self = static_cast<State*>(data);
      self->rest_timer = 0;
      const auto quiet = std::chrono::steady_clock::now() - self->last_active;
      if (quiet < std::chrono::seconds(kRestSeconds)) {
        self->wait_for_rest(std::chrono::seconds(kRestSeconds) - quiet);
        return G_SOURCE_REMOVE;
      }
      self->collect_asked = std::chrono::steady_clock::now();
      webkit_web_context_send_message_to_all_extensions(self->web_context,
                                                        webkit_user_message_new(page_extension::kCollectAtRest, nullptr));
      return G_SOURCE_REMOVE;
    }, this);
  }

  // The interface's web process ended: the window would stay on its last picture and take no input.
  void web_process_ended(WebKitWebProcessTerminationReason reason) {
    const auto now = std::chrono::steady_clock::now();
    web_process_ends.push_back(now);
    while (!web_process_ends.empty() && now - web_process_ends.front() > kCrashLoopWindow) web_process_ends.pop_front();
    const bool looping = web_process_ends.size() >= kCrashLoopEnds;
    log::error(kShellTarget, "the interface's web process ended",
               {{"reason", termination_reason(reason)}, {"recent", std::to_string(web_process_ends.size())}});
    if (!main_view) return;
    if (error_page_loaded) {
      // Not even the error page's process runs (a broken GL driver ends each one as it starts): loading any page
      // again would only start the next process to end at once, many times a second, for as long as the window
      // stays open. The window says so itself; its button tries once more.
      log::error(kShellTarget, "the error page's web process ended too; the window stops loading pages");
      show_native_notice();
      return;
    }
    if (looping) {
      log::error(kShellTarget, "the interface keeps ending; showing the error page instead of reloading it");
      error_page_loaded = true;
      webkit_web_view_load_alternate_html(main_view, unavailable_page(shown_page).c_str(), kUnavailablePageAddress, nullptr);
      return;
    }
    log::info(kShellTarget, "reloading the interface");
    webkit_web_view_load_uri(main_view, shown_page.c_str());
  }
  // The view's address changed (also within the page, as the interface's routes do).
  void address_changed() {
    const char* uri = main_view ? webkit_web_view_get_uri(main_view) : nullptr;
    if (!uri || !desktop::is_app_page_url(uri) || std::string_view(uri) == kUnavailablePageAddress) return;
    shown_page = uri;
    active();
  }
  // A page was committed, so a web process runs it: an application page ends a stretch of error pages.
  void page_committed() {
    const char* uri = main_view ? webkit_web_view_get_uri(main_view) : nullptr;
    if (uri && desktop::is_app_page_url(uri) && std::string_view(uri) != kUnavailablePageAddress) error_page_loaded = false;
  }
  // In place of the web view, drawn by the shell: what the error page says, with its button.
  void show_native_notice() {
    if (native_notice || !overlay) return;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* title = gtk_label_new("KavriCode's window stopped working");
    GtkWidget* text = gtk_label_new(
        "The page that shows the interface could not start. Your threads, agents and terminals keep running. The log "
        "file in the state folder says why.");
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    GtkWidget* button = gtk_button_new_with_label("Reload the window");
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* self = static_cast<State*>(data);
                       guard("reloading the window", [self] { self->reload_after_notice(); });
                     }),
                     this);
    for (GtkWidget* child : {title, text, button}) gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
    // Opaque, so that the web view's last picture does not show through.
    native_notice = gtk_event_box_new();
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, "* { background-color: #111111; color: #e6e6e6; } label:first-child { font-weight: 600; }", -1, nullptr);
    for (GtkWidget* widget : {native_notice, box, title, text})
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    gtk_container_add(GTK_CONTAINER(native_notice), box);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), native_notice);
    gtk_widget_show_all(native_notice);
  }
  void reload_after_notice() {
    if (native_notice) gtk_widget_destroy(native_notice);
    native_notice = nullptr;
    error_page_loaded = false;
    web_process_ends.clear();
    log::info(kShellTarget, "reloading the interface");
    if (main_view) webkit_web_view_load_uri(main_view, shown_page.c_str());
  }

  GtkWindow* window(std::string_view label) const {
    if (label == kMainLabel && main_window) return GTK_WINDOW(main_window);
    return nullptr;
  }
  WebKitWebView* view(std::string_view label) const {
    if (label == kMainLabel) return main_view;
    return nullptr;
  }
  void ensure_main_view();
  void window_changed() {
    guard("a window event", [this] {
      if (setup.on_window_change) setup.on_window_change();
    });
  }
};

// The window requests of the platform commands, for the window labelled "main".
class GtkWindowPort final : public desktop::WindowPort {
 public:
  explicit GtkWindowPort(Views::State& state) : state_(state) {}

  support::Result<void> start_dragging(std::string_view label) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!pointer || !surface) return {};
    // The page's press comes here by way of its web process. When the button is already up, a move begun now
    // would go on with the pointer until the next click: the press was a click, and moves nothing.
    GdkModifierType held = GdkModifierType(0);
    gdk_device_get_state(pointer, surface, nullptr, &held);
    if ((held & GDK_BUTTON1_MASK) == 0) return {};
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
    return {};
  }
  support::Result<void> toggle_maximize(std::string_view label, bool only_if_resizable) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    if (only_if_resizable && !gtk_window_get_resizable(window)) return {};
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
    return {};
  }
  support::Result<bool> is_fullscreen(std::string_view label) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  support::Result<bool> is_maximized(std::string_view label) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    return gtk_window_is_maximized(window) != FALSE;
  }
  support::Result<void> close(std::string_view label) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    gtk_window_close(window);
    return {};
  }
  support::Result<void> minimize(std::string_view label) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    gtk_window_iconify(window);
    return {};
  }
  support::Result<void> set_fullscreen(std::string_view label, bool value) override {
    GtkWindow* window = find(label);
    if (!window) return missing(label);
    if (value) gtk_window_fullscreen(window);
    else gtk_window_unfullscreen(window);
    return {};
  }
  support::Result<void> toggle_devtools(std::string_view label) override {
    WebKitWebView* view = state_.view(label);
    if (!view) return missing(label);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return {};
  }

 private:
  // Window state is only ever asked on the main thread; other threads get "no window".
  GtkWindow* find(std::string_view label) const { return on_main_thread() ? state_.window(label) : nullptr; }
  static std::unexpected<support::Error> missing(std::string_view label) {
    return support::fail("window not found: " + std::string(label));
  }
  Views::State& state_;
};

namespace {

// kavri://app/<path>: the embedded interface file, or 404.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<Views::State*>(data);
  guard("the application scheme", [&] {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<desktop::UiAsset> asset;
    if (desktop::is_app_page_url(uri) && state->setup.context && state->setup.context->assets)
      asset = state->setup.context->assets->get(path);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    WebKitURISchemeResponse* response = nullptr;
    if (!asset) {
      GInputStream* empty = g_memory_input_stream_new();
      response = webkit_uri_scheme_response_new(empty, 0);
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
      soup_message_headers_replace(headers, "Content-Type", "text/plain");
      g_object_unref(empty);
    } else {
      if (path == "/index.html") asset->bytes = std::make_shared<const std::string>(page_without_module_preloads(*asset->bytes));
      auto* holder = new std::shared_ptr<const std::string>(asset->bytes);
      GBytes* bytes = g_bytes_new_with_free_func(
          (*holder)->data(), (*holder)->size(),
          [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, holder);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
      const std::string mime(asset->mime);
      webkit_uri_scheme_response_set_content_type(response, mime.c_str());
      // The header list below replaces the response's headers: without its own Content-Type, "nosniff" makes
      // WebKit drop every stylesheet.
      soup_message_headers_replace(headers, "Content-Type", mime.c_str());
      webkit_uri_scheme_response_set_status(response, 200, nullptr);
      g_object_unref(stream);
      g_bytes_unref(bytes);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  });
}

// The main frame stays on the application's pages; http, https, mailto and tel addresses go to the
// system's handler, as links that would open a new window do.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && desktop::is_app_page_url(url)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (opens_with_system(url)) open_with_system(url);
  else log::warn(kShellTarget, "refused a navigation away from the application", {{"scheme", std::string(url.substr(0, url.find(':')))}});
  return TRUE;
}

struct MessageContext {
  Views::State* state;
  std::string label;
};

// A page's message {"id","cmd","args"}: answered through the reply with {"ok",…} text.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* context = static_cast<MessageContext*>(data);
  Views::State& state = *context->state;
  auto respond = script_message_responder(value, reply);
  guard("a page message", [&] {
    auto message = read_script_message(value);
    if (!message) return respond(desktop::reject("malformed message"));
    WebKitWebView* view = state.view(context->label);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    desktop::Invocation invocation;
    invocation.command = std::move(message->command);
    if (!message->args.is_null()) invocation.args = std::move(message->args);
    invocation.window_label = context->label;
    invocation.webview_label = context->label;
    invocation.page_url = uri ? uri : "";
    invocation.from_window = true;
    // The page must be one of the application's own, shown in the labelled web view.
    if (!view || !desktop::is_app_page_url(invocation.page_url))
      return respond(desktop::reject(desktop::refusal_text(invocation.command)));
    state.setup.on_message(std::move(invocation), respond);
  });
  return TRUE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* state = static_cast<Views::State*>(data);
  state->ensure_main_view();
  return state->main_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kavri-desktop");
  webkit_application_info_set_version(info, 0, 1, 103);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void set_window_icon(GtkWindow* window, const std::optional<desktop::WindowIcon>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                               int(icon->height), int(icon->width) * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

void Views::State::ensure_main_view() {
  if (main_view) return;
  main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(main_window);
  gtk_window_set_title(window, "KavriCode");
  gtk_window_set_default_size(window, 1100, 780);
  gtk_window_set_resizable(window, TRUE);
  // The interface draws its own title bar: the window keeps client-side decorations (so its resize edges
  // stay) with an empty title bar.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(titlebar, -1, 0);
  GtkCssProvider* flat = gtk_css_provider_new();
  gtk_css_provider_load_from_data(flat, "* { min-height: 0; padding: 0; margin: 0; border-width: 0; background: none; box-shadow: none; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(titlebar), GTK_STYLE_PROVIDER(flat),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(flat);
  gtk_window_set_titlebar(window, titlebar);
  if (setup.context) set_window_icon(window, setup.context->default_window_icon);

  main_content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(main_content, kMessageHandler, nullptr);
  auto* messages = new MessageContext{this, std::string(kMainLabel)};
  g_signal_connect(main_content, "script-message-with-reply-received::kavri", G_CALLBACK(on_script_message), messages);
  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                           main_content, "is-controlled-by-automation", setup.automation, nullptr));
  webkit_web_view_set_background_color(main_view, &kBlack);
  set_answer_view(main_view);
  WebKitSettings* settings = webkit_web_view_get_settings(main_view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // The application's own page writes the clipboard when the user chose Copy in one of its native menus too: the
  // choice comes back after the click's user activation is spent, and the engine refused the write then.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The interface never speaks, and its processes load the speech libraries' stand-in, which has no voices
  // (web_processes_load_stand_ins): the page gets no speech interface at all rather than one that cannot work.
  without_speech(settings);
  if (setup.software_rendering) {
    // GL is the software driver: compositing through it cost the web process about 40 MB, and WebGL, only the
    // decorative metal rings' (which fall back to plain buttons), would hold a context of its own in it.
    paint_uncomposited(settings);
    webkit_settings_set_enable_webgl(settings, FALSE);
  }
  g_signal_connect(main_view, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(main_view, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<State*>(data)->active();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
                     if (std::string_view(webkit_user_message_get_name(message)) != page_extension::kCollectedAtRest) return FALSE;
                     const auto took = std::chrono::steady_clock::now() - static_cast<State*>(data)->collect_asked;
                     // Whether it released as under memory pressure, compiled code included (its first rest).
                     GVariant* released = webkit_user_message_get_parameters(message);
                     const bool whole = released && g_variant_is_of_type(released, G_VARIANT_TYPE_BOOLEAN) &&
                                        g_variant_get_boolean(released);
                     log::debug(kShellTarget, "the interface's web process collected its garbage at rest",
                                {{"ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())},
                                 {"released", whole ? "true" : "false"}});
                     return TRUE;
                   }),
                   this);
  g_signal_connect(main_view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                     return trim_context_menu(menu) ? TRUE : FALSE;
                   }),
                   nullptr);
  g_signal_connect(main_view, "notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                     static_cast<State*>(data)->address_changed();
                   }),
                   this);
  g_signal_connect(main_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // A load reported, so the interface's web process runs (it is started after the load is asked
                     // for, not within it): the preview tabs' processes and what the shell starts from now on get
                     // GL and the speech libraries again. One started for the interface later (after one ended)
                     // loads them too, which costs only memory.
                     interface_processes_started();
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<State*>(data)->page_committed();
                   }),
                   this);
  g_signal_connect(main_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* self = static_cast<State*>(data);
                     guard("the interface's web process ending", [self, reason] { self->web_process_ended(reason); });
                   }),
                   this);
  // The preview tabs' web views are laid over the main web view (desktop_shell/preview/).
  overlay = gtk_overlay_new();
  native_notice = nullptr;
  // The smallest page the interface is laid out for. Asked of the content rather than as window geometry hints:
  // those bound the whole toplevel, frame and resize borders included, and let the page shrink below it.
  gtk_widget_set_size_request(overlay, 840, 620);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(main_view));
  gtk_container_add(GTK_CONTAINER(main_window), overlay);

  g_signal_connect(main_window, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* rect, gpointer data) {
                     auto* self = static_cast<State*>(data);
                     if (self->sizes.resized(rect->width, rect->height)) self->window_changed();
                   }),
                   this);
  g_signal_connect(main_window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<State*>(data)->window_changed();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<State*>(data)->window_changed();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     constexpr auto watched = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
                     if ((event->changed_mask & watched) != 0) static_cast<State*>(data)->window_changed();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<State*>(data);
                     guard("closing the window", [self] {
                       if (self->setup.on_exit_requested) self->setup.on_exit_requested();
                     });
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<State*>(data);
                     self->main_window = nullptr;
                     self->main_view = nullptr;
                     set_answer_view(nullptr);
                     if (self->setup.on_closed) self->setup.on_closed();
                   }),
                   this);
}

Views::Views() : state_(std::make_unique<State>()) { state_->port = std::make_unique<GtkWindowPort>(*state_); }
Views::~Views() = default;

desktop::WindowPort& Views::window_port() { return *state_->port; }

void Views::setup(ViewsSetup setup) {
  State& s = *state_;
  s.setup = std::move(setup);
  WebKitWebsiteDataManager* data = nullptr;
  if (s.setup.state_dir) {
    const std::string base = (*s.setup.state_dir / "webview").string();
    const std::string cache = (*s.setup.state_dir / "webview" / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitMemoryPressureSettings* pressure = interface_memory_pressure();
  // The network process's too, before the context starts one.
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  s.web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  // GTK has opened the display and the context has chosen how to paint (without GL in the shell where there is only
  // the software driver): the interface's web processes it starts from now on open their display only.
  interface_processes_open_display_only();
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // One page of the application's own, never navigated back to: no cache of pages or decoded resources.
  webkit_web_context_set_cache_model(s.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (const auto extensions = interface_page_extensions()) {
    webkit_web_context_set_web_extensions_directory(s.web_context, extensions->c_str());
    s.collects_at_rest = true;
  }
  webkit_web_context_register_uri_scheme(s.web_context, kScheme, serve_app_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (s.setup.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), &s);
  }
}

support::Result<void> Views::show_splash() {
  State& s = *state_;
  s.splash = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!s.splash) return support::fail("could not create the splash window");
  GtkWindow* window = GTK_WINDOW(s.splash);
  gtk_window_set_title(window, "KavriCode");
  gtk_window_set_default_size(window, 360, 220);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Black where the page has not painted yet, rather than the theme's grey.
  set_window_background(s.splash, true);
  gtk_widget_show(s.splash);
  return {};
}

void Views::fill_splash(const std::string& script) {
  State& s = *state_;
  if (!s.splash) return;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* page = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  webkit_web_view_set_background_color(view, &kBlack);
  gtk_container_add(GTK_CONTAINER(s.splash), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "about:blank");
  gtk_widget_show(GTK_WIDGET(view));
}

void Views::close_splash() {
  if (state_->splash) gtk_widget_destroy(state_->splash);
  state_->splash = nullptr;
}

support::Result<void> Views::open_main(std::vector<std::string> scripts) {
  State& s = *state_;
  s.ensure_main_view();
  if (!s.main_view) return support::fail("could not create the main window");
  const char* const app_pages[] = {"kavri://app/*", nullptr};
  for (const auto& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
    webkit_user_content_manager_add_script(s.main_content, script);
    webkit_user_script_unref(script);
  }
  webkit_web_view_load_uri(s.main_view, kEntryPage);
  gtk_widget_show_all(s.main_window);
  return {};
}

void Views::evaluate(std::string_view webview, std::string script) {
  post_to_main_thread([state = state_.get(), label = std::string(webview), script = std::move(script)] {
    if (WebKitWebView* view = state->view(label))
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace kavri::desktop_shell
