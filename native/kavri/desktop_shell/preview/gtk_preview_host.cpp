#include "kavri/desktop_shell/preview/gtk_preview_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/desktop/commands/router.hpp"
#include "kavri/desktop/context/authority.hpp"
#include "kavri/desktop_shell/build_options.hpp"
#include "kavri/desktop_shell/crash.hpp"
#include "kavri/desktop_shell/facilities/gtk_facilities.hpp"
#include "kavri/desktop_shell/gtk/main_thread.hpp"
#include "kavri/desktop_shell/gtk/script_message.hpp"
#include "kavri/desktop_shell/gtk/uncomposited.hpp"
#include "kavri/desktop_shell/web_process_tuning.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"

namespace kavri::desktop_shell {

namespace {

namespace fs = std::filesystem;
namespace log = support::log;
using desktop::preview::LoadFailure;
using desktop::preview::PageEvents;
using desktop::preview::RefusedLoad;
using desktop::preview::PreviewWebView;
using desktop::preview::WebViewSpec;

constexpr char kPreviewMessageHandler[] = "kavriPreview";
constexpr char kLayerKey[] = "kavri-preview-layer";

// The layer the preview views sit in: a GtkFixed over the main web view, passing input through where no
// view is. Made once per main window.
GtkFixed* preview_layer(WebKitWebView* main_view) {
  GtkWidget* parent = main_view ? gtk_widget_get_parent(GTK_WIDGET(main_view)) : nullptr;
  if (!parent || !GTK_IS_OVERLAY(parent)) return nullptr;
  if (auto* layer = static_cast<GtkFixed*>(g_object_get_data(G_OBJECT(parent), kLayerKey))) return layer;
  GtkWidget* fixed = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(parent), fixed);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(parent), fixed, TRUE);
  gtk_widget_show(fixed);
  g_object_set_data(G_OBJECT(parent), kLayerKey, fixed);
  // The interface that placed the views is gone with its web process; the one reloaded places them anew.
  g_signal_connect(main_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer layer) {
                     gtk_container_foreach(GTK_CONTAINER(layer), [](GtkWidget* view, gpointer) { gtk_widget_hide(view); },
                                           nullptr);
                   }),
                   fixed);
  return GTK_FIXED(fixed);
}

LoadFailure classify(const GError* error) {
  LoadFailure failure{LoadFailure::Kind::other, error && error->message ? error->message : ""};
  if (!error) return failure;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: failure.kind = LoadFailure::Kind::connection_refused; break;
      case G_IO_ERROR_CONNECTION_CLOSED: failure.kind = LoadFailure::Kind::connection_reset; break;
      case G_IO_ERROR_TIMED_OUT: failure.kind = LoadFailure::Kind::timed_out; break;
      case G_IO_ERROR_HOST_NOT_FOUND: failure.kind = LoadFailure::Kind::name_not_resolved; break;
      default: break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    failure.kind = LoadFailure::Kind::name_not_resolved;
  }
  return failure;
}

// What the engine would save rather than show: an answer marked as an attachment, or of a type it cannot show.
// (An answer without content, 204 or 205, is neither: the engine stays on the page, as browsers do.)
bool is_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const guint status = webkit_uri_response_get_status_code(response);
  if (status == 204 || status == 205) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0) return true;
  return !webkit_response_policy_decision_is_mime_type_supported(decision);
}

LoadFailure classify_tls(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return {LoadFailure::Kind::cert_authority_invalid, ""};
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return {LoadFailure::Kind::cert_common_name_invalid, ""};
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return {LoadFailure::Kind::cert_date_invalid, ""};
  return {LoadFailure::Kind::other, "the server's certificate is not trusted"};
}

void write_snapshot(WebKitWebView* view, const fs::path& file) {
  auto* target = new fs::path(file);
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<fs::path> path(static_cast<fs::path*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!surface) return;
        const fs::path temporary = fs::path(path->string() + ".tmp");
        if (cairo_surface_write_to_png(surface, temporary.c_str()) == CAIRO_STATUS_SUCCESS) {
          std::error_code ignored;
          fs::rename(temporary, *path, ignored);
        }
        cairo_surface_destroy(surface);
      },
      target);
}

}  // namespace

class GtkPreviewHost;

// One preview view with what its signals need; the signals are cut before the widget goes.
class GtkPreviewView final : public PreviewWebView {
 public:
  GtkPreviewView(GtkPreviewHost& host, WebKitWebView* view, std::string label, PageEvents events)
      : host_(host), view_(view), label_(std::move(label)), events_(std::move(events)) {
    g_object_ref_sink(view_);
  }
  // The last handle may go on a runtime thread (an automation call that outlived its tab); GTK is only
  // touched on the main thread.
  ~GtkPreviewView() override {
    if (on_main_thread()) {
      close();
      g_object_unref(view_);
      return;
    }
    WebKitWebView* view = view_;
    const bool closed = closed_;
    if (shape_) cairo_region_destroy(shape_);
    post_to_main_thread([view, closed] {
      if (!closed) gtk_widget_destroy(GTK_WIDGET(view));
      g_object_unref(view);
    });
  }

  support::Result<void> navigate(const std::string& url) override {
    if (closed_) return support::fail("the preview web view is closed");
    webkit_web_view_load_uri(view_, url.c_str());
    return {};
  }
  void reload() override {
    if (!closed_) webkit_web_view_reload(view_);
  }
  void evaluate(const std::string& script) override {
    if (!closed_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Added after the page script, so it runs after it in each document.
  void set_start_script(const std::string& source) override {
    if (closed_) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (start_script_) {
      webkit_user_content_manager_remove_script(content, start_script_);
      webkit_user_script_unref(start_script_);
      start_script_ = nullptr;
    }
    if (source.empty()) return;
    start_script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, start_script_);
  }
  void evaluate_reporting(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
    if (closed_) return done(std::string("the preview web view is closed"));
    auto* held = new std::function<void(std::optional<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::optional<std::string>)>> finish(
              static_cast<std::function<void(std::optional<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            note_engine_value(value);
            g_object_unref(value);
          }
          std::optional<std::string> text;
          if (error) text = error->message ? error->message : "the page refused the script";
          g_clear_error(&error);
          (*finish)(std::move(text));
        },
        held);
  }
  support::Result<void> set_position(int x, int y) override {
    GtkWidget* parent = closed_ ? nullptr : gtk_widget_get_parent(widget());
    if (!parent || !GTK_IS_FIXED(parent)) return support::fail("the preview web view is not in a window");
    gtk_fixed_move(GTK_FIXED(parent), widget(), x, y);
    return {};
  }
  support::Result<void> set_size(int width, int height) override {
    if (closed_) return support::fail("the preview web view is closed");
    gtk_widget_set_size_request(widget(), width, height);
    return {};
  }
  support::Result<void> show() override;
  void hide() override {
    if (!closed_) gtk_widget_hide(widget());
  }
  // The cut-outs are the shape of the view's own window, which GDK keeps the pointer out of, and a clip of its
  // drawing: the window's siblings are painted bottom up into one buffer, so the main view's notices under a
  // cut-out stay as it drew them.
  void set_cutouts(const std::vector<desktop::preview::PixelRect>& cutouts) override {
    if (closed_ || cutouts == cutouts_) return;
    cutouts_ = cutouts;
    if (shape_) cairo_region_destroy(shape_);
    shape_ = nullptr;
    if (!cutouts.empty()) {
      const cairo_rectangle_int_t whole{0, 0, 1 << 20, 1 << 20};
      shape_ = cairo_region_create_rectangle(&whole);
      for (const auto& cut : cutouts) {
        const cairo_rectangle_int_t hole{cut.x, cut.y, cut.width, cut.height};
        cairo_region_subtract_rectangle(shape_, &hole);
      }
    }
    gtk_widget_shape_combine_region(widget(), shape_);
    if (GtkWidget* top = gtk_widget_get_toplevel(widget())) gtk_widget_queue_draw(top);
  }
  void set_zoom(double factor) override {
    if (!closed_ && factor > 0) webkit_web_view_set_zoom_level(view_, factor);
  }
  void open_inspector() override {
    if (!closed_) webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    if (start_script_) webkit_user_script_unref(start_script_);
    start_script_ = nullptr;
    g_signal_handlers_disconnect_by_data(view_, this);
    if (shape_) cairo_region_destroy(shape_);
    shape_ = nullptr;
    if (message_handler_ != 0)
      g_signal_handler_disconnect(webkit_web_view_get_user_content_manager(view_), message_handler_);
    gtk_widget_destroy(widget());
  }

  void connect();
  void snapshot_if_shown();
  gulong message_handler_ = 0;
  std::string decided_;  // the target of the last navigation decision
  std::optional<LoadFailure> refused_;  // why the load under way was refused, until it ends

 private:
  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  GtkPreviewHost& host_;
  WebKitWebView* view_;
  std::string label_;
  PageEvents events_;
  WebKitUserScript* start_script_ = nullptr;
  std::vector<desktop::preview::PixelRect> cutouts_;
  cairo_region_t* shape_ = nullptr;  // the view less its cut-outs; none without cut-outs
  bool closed_ = false;
};

class GtkPreviewHost final : public desktop::preview::PreviewViewHost {
 public:
  explicit GtkPreviewHost(GtkPreviewSetup setup) : setup_(std::move(setup)) {}

  bool has_main_window() override { return preview_layer(find_main_widgets().view) != nullptr; }
  double main_zoom() override {
    WebKitWebView* main = find_main_widgets().view;
    return main ? webkit_web_view_get_zoom_level(main) : 1.0;
  }
  support::Result<std::shared_ptr<PreviewWebView>> create(const WebViewSpec& spec, PageEvents events) override;
  void clear_browsing_data(std::function<void()> done) override {
    auto* held = new std::function<void()>(std::move(done));
    webkit_website_data_manager_clear(
        data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
          GError* error = nullptr;
          if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
            log::warn(kShellTarget, "could not clear the preview browsing data", {{"error", error ? error->message : ""}});
            g_clear_error(&error);
          }
          (*finish)();
        },
        held);
  }

  const GtkPreviewSetup& setup() const { return setup_; }

 private:
  WebKitWebsiteDataManager* data_manager() {
    if (!data_) {
      const std::string base = setup_.data_dir.string();
      const std::string cache = (setup_.data_dir / "cache").string();
      data_ = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                              nullptr);
      std::error_code ignored;
      fs::create_directories(setup_.data_dir, ignored);
      const std::string cookies = (setup_.data_dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_), cookies.c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return data_;
  }
  // A context of their own: the application's scheme is not registered in it.
  WebKitWebContext* context() {
    if (!context_) {
      // Pages on the web may draw with GL (WebGL, video): their processes load the real driver.
      interface_processes_started();
      context_ = webkit_web_context_new_with_website_data_manager(data_manager());
      // A tab saves no files. Left to the engine, a download that a page (or an agent's navigation) starts is
      // written into the home folder under a name the page chose, unasked and unseen.
      g_signal_connect(context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         g_signal_connect(download, "decide-destination",
                                          G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                                            log::info(kShellTarget, "a preview page's download was refused");
                                            webkit_download_cancel(refused);
                                            return TRUE;
                                          }),
                                          nullptr);
                       }),
                       nullptr);
    }
    return context_;
  }

  GtkPreviewSetup setup_;
  WebKitWebsiteDataManager* data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
};

support::Result<void> GtkPreviewView::show() {
  if (closed_) return support::fail("the preview web view is closed");
  const bool was_hidden = !gtk_widget_get_visible(widget());
  gtk_widget_show(widget());
  // A view resized while hidden keeps drawing at its old size until it is resized once more while shown.
  if (was_hidden) {
    gint width = -1, height = -1;
    gtk_widget_get_size_request(widget(), &width, &height);
    gtk_widget_set_size_request(widget(), width + 1, height);
    gtk_widget_set_size_request(widget(), width, height);
  }
  return {};
}

void GtkPreviewView::snapshot_if_shown() {
  if (host_.setup().snapshot_dir.empty() || !gtk_widget_get_visible(widget())) return;
  write_snapshot(view_, host_.setup().snapshot_dir / (label_ + ".png"));
}

namespace {

struct MessageData {
  GtkPreviewView* owner;
  WebKitWebView* view;
  std::string label;
  const GtkPreviewSetup* setup;
};

// A preview page's message {"cmd","args"}: checked by the authority as coming from this preview view.
gboolean on_preview_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* message_data = static_cast<MessageData*>(data);
  auto respond = script_message_responder(value, reply);
  guard("a preview page message", [&] {
    auto message = read_script_message(value);
    if (!message) return respond(desktop::reject("malformed message"));
    const char* uri = webkit_web_view_get_uri(message_data->view);
    desktop::Invocation invocation;
    invocation.command = std::move(message->command);
    if (!message->args.is_null()) invocation.args = std::move(message->args);
    invocation.window_label = "main";
    invocation.webview_label = message_data->label;
    invocation.page_url = uri ? uri : "";
    invocation.from_window = false;
    if (desktop::is_app_page_url(invocation.page_url) || !message_data->setup->route)
      return respond(desktop::reject(desktop::refusal_text(invocation.command)));
    message_data->setup->route(std::move(invocation), respond);
  });
  return TRUE;
}

// A page's alert, confirm, prompt or leave question as a box of the window. The engine draws its own inside the
// view, but there it takes no pointer input (only the keyboard answered it), so a user with the mouse was stuck
// with a page that waits on it. The page waits until the box is answered; a view that goes first takes its box.
struct PageDialog {
  WebKitScriptDialog* dialog;
  GtkWidget* entry;  // a prompt's field
};

std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  std::string origin;
  if (parsed && g_uri_get_host(parsed)) {
    origin = g_uri_get_host(parsed);
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  if (parsed) g_uri_unref(parsed);
  return origin.empty() ? std::string("This page") : origin;
}

void show_page_dialog(WebKitWebView* view, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const std::string origin = page_origin(view);
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s says", origin.c_str());
  gtk_window_set_title(GTK_WINDOW(box), origin.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", webkit_script_dialog_get_message(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    gtk_dialog_add_buttons(GTK_DIALOG(box), "Stay", GTK_RESPONSE_CANCEL, "Leave", GTK_RESPONSE_OK, nullptr);
  } else if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_buttons(GTK_DIALOG(box), "Cancel", GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE, FALSE, 0);
  }
  g_signal_connect_data(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto* page = static_cast<PageDialog*>(data);
                          const bool yes = response == GTK_RESPONSE_OK;
                          switch (webkit_script_dialog_get_dialog_type(page->dialog)) {
                            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                              webkit_script_dialog_confirm_set_confirmed(page->dialog, yes);
                              break;
                            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                              // a prompt left with Cancel answers null: no text is set
                              if (yes) webkit_script_dialog_prompt_set_text(page->dialog, gtk_entry_get_text(GTK_ENTRY(page->entry)));
                              break;
                            default:
                              break;
                          }
                          webkit_script_dialog_close(page->dialog);
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        new PageDialog{webkit_script_dialog_ref(dialog), entry},
                        // unanswered (its view closed first), the page's dialog ends as dismissed
                        [](gpointer data, GClosure*) {
                          auto* page = static_cast<PageDialog*>(data);
                          webkit_script_dialog_unref(page->dialog);
                          delete page;
                        },
                        GConnectFlags(0));
  g_signal_connect_object(view, "destroy", G_CALLBACK(gtk_widget_destroy), box, G_CONNECT_SWAPPED);
  gtk_widget_show_all(box);
}

}  // namespace

void GtkPreviewView::connect() {
  // With cut-outs the view draws once per rectangle of its shape, clipped to it: the engine draws its frame
  // inside the bounding box of the clip it is given, so a clip with holes would not keep it out of them.
  g_signal_connect(view_, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     if (!self->shape_) return FALSE;
                     auto draw = GTK_WIDGET_GET_CLASS(widget)->draw;
                     for (int i = 0, n = cairo_region_num_rectangles(self->shape_); i < n && draw; ++i) {
                       cairo_rectangle_int_t part;
                       cairo_region_get_rectangle(self->shape_, i, &part);
                       cairo_save(cr);
                       cairo_rectangle(cr, part.x, part.y, part.width, part.height);
                       cairo_clip(cr);
                       draw(widget, cr);
                       cairo_restore(cr);
                     }
                     return TRUE;
                   }),
                   this);
  // Main-frame events only: load-changed never reports subframes, and it sees history moves and redirects.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     guard("a preview page event", [&] {
                       const char* uri = webkit_web_view_get_uri(view);
                       const std::string url = uri ? uri : "";
                       if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
                         // A history move starts while the view still names the page it leaves; the
                         // navigation's own decision named where it goes.
                         std::string target = event == WEBKIT_LOAD_STARTED && !self->decided_.empty() ? self->decided_ : url;
                         self->decided_.clear();
                         if (event == WEBKIT_LOAD_STARTED) self->refused_.reset();
                         if (self->events_.navigation) self->events_.navigation(target);
                       } else if (event == WEBKIT_LOAD_FINISHED && self->refused_) {
                         // The view keeps the page it showed, at the address it names again now.
                         const char* title = webkit_web_view_get_title(view);
                         RefusedLoad refused{*self->refused_, url, title ? title : ""};
                         self->refused_.reset();
                         if (self->events_.refused) self->events_.refused(refused);
                       } else if (event == WEBKIT_LOAD_FINISHED) {
                         if (self->events_.finished) self->events_.finished(url);
                         if (!self->closed_) self->snapshot_if_shown();
                       }
                     });
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) -> gboolean {
                     // A load stopped for another one, or turned into a download, did not fail.
                     if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
                       return FALSE;
                     auto* self = static_cast<GtkPreviewView*>(data);
                     log::debug(kShellTarget, "preview page failed to load",
                                {{"domain", g_quark_to_string(error->domain)}, {"code", std::to_string(error->code)}});
                     guard("a preview page event", [&] {
                       if (self->events_.failed) self->events_.failed(classify(error));
                     });
                     return TRUE;  // the interface shows its own page for a failure
                   }),
                   this);
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     guard("a preview page event", [&] {
                       if (self->events_.failed) self->events_.failed(classify_tls(flags));
                     });
                     return TRUE;
                   }),
                   this);
  // Test builds keep a snapshot of what a shown view draws, taken once it has its new size.
  if (!host_.setup().snapshot_dir.empty())
    g_signal_connect(view_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                       static_cast<GtkPreviewView*>(data)->snapshot_if_shown();
                     }),
                     this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     log::warn(kShellTarget, "a preview page's web process ended",
                               {{"label", self->label_},
                                {"reason", reason == WEBKIT_WEB_PROCESS_CRASHED                     ? "crashed"
                                           : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                                                 : "ended by the program"}});
                     guard("a preview page event", [&] {
                       if (self->events_.gone) self->events_.gone();
                     });
                   }),
                   this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     guard("a preview page event", [&] {
                       const char* title = webkit_web_view_get_title(view);
                       if (self->events_.title) self->events_.title(title ? title : "");
                     });
                   }),
                   this);
  // The panel's keys are taken before the page's web process sees them; every other key goes to the page.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkPreviewView*>(data);
                     const auto mods = static_cast<GdkModifierType>(event->state);
                     const auto action = desktop::preview::preview_key_action({
                         .key = static_cast<char32_t>(gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval))),
                         .ctrl = (mods & GDK_CONTROL_MASK) != 0,
                         .shift = (mods & GDK_SHIFT_MASK) != 0,
                         .alt = (mods & GDK_MOD1_MASK) != 0,
                         .super = (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0,
                     });
                     if (!action) return FALSE;
                     guard("a preview key", [&] {
                       // The address field is in the main view: the keyboard has to go back there with it.
                       if (*action == "focus-url")
                         if (WebKitWebView* main = find_main_widgets().view) gtk_widget_grab_focus(GTK_WIDGET(main));
                       if (self->events_.key) self->events_.key(std::string(*action));
                     });
                     return TRUE;
                   }),
                   this);
  // Navigations are always allowed, except to the application's own pages, which only the main view shows.
  // The decision names the target; the main frame's next load start confirms it was the main frame's.
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                       // A page's answer that is a file to save, not to show: a tab saves no files, and the load
                       // fails (the agent's navigation with it) while the view keeps the page it showed.
                       auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                       if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || !is_download(response))
                         return FALSE;
                       log::info(kShellTarget, "a preview page's download was refused");
                       static_cast<GtkPreviewView*>(data)->refused_ = (LoadFailure{LoadFailure::Kind::download, ""});
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                       return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri && desktop::is_app_page_url(uri)) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     // A tab has no other window to open: a link meant for a new one, or a window.open, opens its
                     // page in the tab itself, where the user and the agents see it.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                       g_object_ref(request);
                       webkit_policy_decision_ignore(decision);
                       webkit_web_view_load_request(view, request);
                       g_object_unref(request);
                       return TRUE;
                     }
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri) static_cast<GtkPreviewView*>(data)->decided_ = uri;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                     guard("a preview page dialog", [&] { show_page_dialog(view, dialog); });
                     return TRUE;
                   }),
                   nullptr);
  // A script's window.open asks for the new view directly; its page opens in the tab as a link's does.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView* view, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
                     WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                     const char* uri = webkit_uri_request_get_uri(request);
                     if (uri && *uri && !desktop::is_app_page_url(uri)) webkit_web_view_load_request(view, request);
                     return nullptr;
                   }),
                   nullptr);
}

support::Result<std::shared_ptr<PreviewWebView>> GtkPreviewHost::create(const WebViewSpec& spec, PageEvents events) {
  GtkFixed* layer = preview_layer(find_main_widgets().view);
  if (!layer) return support::fail("main window is not available");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!spec.page_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(spec.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kPreviewMessageHandler, nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!view) return support::fail("could not create the preview web view");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // The shell composites nothing there: a preview page is drawn as the interface is.
  if (painting_on_processor()) paint_uncomposited(settings);
  auto preview = std::make_shared<GtkPreviewView>(*this, view, spec.label, std::move(events));
  preview->connect();
  preview->set_start_script(spec.start_script);
  auto* message_data = new MessageData{preview.get(), view, spec.label, &setup_};
  preview->message_handler_ = g_signal_connect_data(content, "script-message-with-reply-received::kavriPreview", G_CALLBACK(on_preview_message),
                        message_data, [](gpointer data, GClosure*) { delete static_cast<MessageData*>(data); },
                        GConnectFlags(0));
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
  gtk_fixed_put(layer, GTK_WIDGET(view), 0, 0);
  webkit_web_view_load_uri(view, spec.url.c_str());
  return preview;
}

fs::path preview_data_dir(const std::string& identifier) {
  return fs::path(g_get_user_data_dir()) / identifier / "preview-partition";
}

fs::path preview_snapshot_dir() {
  if (!automation_build()) return {};
  if (const char* dir = std::getenv("KAVRI_DESKTOP_PREVIEW_SNAPSHOTS"); dir && *dir) return dir;
  return {};
}

std::unique_ptr<desktop::preview::PreviewViewHost> make_gtk_preview_host(GtkPreviewSetup setup) {
  return std::make_unique<GtkPreviewHost>(std::move(setup));
}

}  // namespace kavri::desktop_shell
