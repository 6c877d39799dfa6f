// The GTK window and its WebKit web view: asset scheme, command bridge, events to the page,
// window operations, edge resizing and the attention request.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "shell/bridge_script.h"
#include "shell/main_loop_queue.h"
#include "shell/resize_edge.h"
#include "shell/shell_app.h"

namespace quorvel::shell {
namespace {

template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, Unref<T>>;

// The window as the main thread sees it. Touched only on the main thread.
struct Surface {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> closed = false;  // the window is gone: nothing more reaches the page
  bool maximized = false;
  bool minimized = false;
  // The last primary-button press on the page, which a window drag continues.
  struct Press {
    guint button;
    double x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press;
};

// One page call waiting for its answer. Answered on the main thread, once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { release(); }

  // The page parses "[ok, value]" and resolves with the value or rejects with it.
  void answer(const CommandReply& reply) {
    if (!reply_) return;
    std::string text = std::string(reply.ok ? "[true," : "[false,") + reply.json_text + "]";
    GRef<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    release();
  }

 private:
  void release() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    if (context_) g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Events from any thread, through the one FIFO onto the main loop. Events emitted one after the
// other while the main loop is busy travel to the page in one call (each still delivered on its
// own): at thousands of events a second the cost of a call would otherwise dominate.
class PageEvents final : public EventEmitter {
 public:
  PageEvents(std::shared_ptr<MainLoopQueue> queue, std::shared_ptr<Surface> surface)
      : queue_(std::move(queue)), surface_(std::move(surface)) {}

  void emit(const std::string& event, std::string json_payload) override {
    // Both run under the queue's lock, which also guards `open_`.
    const auto add = [&] { open_->emplace_back(event, std::move(json_payload)); };
    queue_->post_or_extend(this, add, [&]() -> std::function<void()> {
      open_ = std::make_shared<Batch>();
      add();
      return [surface = surface_, batch = open_] { deliver(*surface, *batch); };
    });
  }

 private:
  using Batch = std::vector<std::pair<std::string, std::string>>;  // event name, payload

  static GVariant* text(const std::string& value) {
    return g_variant_new_take_string(g_utf8_make_valid(value.data(), value.size()));
  }

  static void deliver(Surface& surface, const Batch& batch) {
    if (surface.closed) return;
    // Payloads travel as arguments of the page function, never as script text.
    GVariantDict events, payloads, args;
    g_variant_dict_init(&events, nullptr);
    g_variant_dict_init(&payloads, nullptr);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const std::string key = std::to_string(i);
      g_variant_dict_insert_value(&events, key.c_str(), text(batch[i].first));
      g_variant_dict_insert_value(&payloads, key.c_str(), text(batch[i].second));
    }
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "count",
                                g_variant_new_int32(static_cast<gint32>(batch.size())));
    g_variant_dict_insert_value(&args, "events", g_variant_dict_end(&events));
    g_variant_dict_insert_value(&args, "payloads", g_variant_dict_end(&payloads));
    webkit_web_view_call_async_javascript_function(surface.view, deliver_events_body, -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
  std::shared_ptr<Batch> open_;  // the batch of the last job posted, guarded by the queue's lock
};

// The urgency hint, not while the window is active and not minimised; cleared on focus.
class Attention final : public WindowAttention {
 public:
  Attention(std::shared_ptr<MainLoopQueue> queue, std::shared_ptr<Surface> surface)
      : queue_(std::move(queue)), surface_(std::move(surface)) {}

  bool request_attention() override {
    if (surface_->closed) return false;
    queue_->post([surface = surface_] {
      if (surface->closed) return;
      if (gtk_window_is_active(surface->window) && !surface->minimized) return;
      gtk_window_set_urgency_hint(surface->window, TRUE);
    });
    return true;
  }

 private:
  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
};

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return "nw-resize";
    case ResizeEdge::north:
      return "n-resize";
    case ResizeEdge::north_east:
      return "ne-resize";
    case ResizeEdge::west:
      return "w-resize";
    case ResizeEdge::east:
      return "e-resize";
    case ResizeEdge::south_west:
      return "sw-resize";
    case ResizeEdge::south:
      return "s-resize";
    case ResizeEdge::south_east:
      return "se-resize";
  }
  return "default";
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

class ShellWindow final : public ShellApp, public WindowControls {
 public:
  ShellWindow(Builder builder, AppContext context, std::filesystem::path data_dir)
      : invoke_handler_(std::move(builder.invoke_handler)),
        automation_(builder.automation),
        page_(builder.page),
        context_(std::move(context)),
        queue_(MainLoopQueue::create()),
        surface_(std::make_shared<Surface>()),
        token_(new_bridge_token()),
        handle_(std::make_shared<AppHandle>()) {
    handle_->data_dir = std::move(data_dir);
    handle_->events = std::make_shared<PageEvents>(queue_, surface_);
    handle_->window = std::make_shared<Attention>(queue_, surface_);
  }

  std::shared_ptr<AppHandle> handle() override { return handle_; }

  void build() {
    WebKitWebContext* web_context = make_web_context();
    WebKitUserContentManager* content = make_user_content();
    bool devtools = false;
#ifndef NDEBUG
    devtools = true;
#endif
    GRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), devtools);
    surface_->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
        "settings", settings.get(), "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);

    g_signal_connect(surface_->view, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy),
                     this);
    g_signal_connect(surface_->view, "create", G_CALLBACK(&ShellWindow::on_create), this);
    g_signal_connect(surface_->view, "button-press-event", G_CALLBACK(&ShellWindow::on_press),
                     this);
    g_signal_connect(surface_->view, "motion-notify-event", G_CALLBACK(&ShellWindow::on_motion),
                     this);

    make_window();
    webkit_web_view_load_uri(surface_->view, std::string(page_.start_uri).c_str());
  }

  [[noreturn]] void run(std::function<void(RunEvent)> on_run_event) override {
    gtk_main();
    on_run_event(RunEvent::exit);
    // Worker threads are not waited for: they end with the process.
    std::fflush(nullptr);
    std::_Exit(0);
  }

  // WindowControls, called on the main thread by the page's calls.
  void minimize() override {
    gtk_window_iconify(surface_->window);
  }
  void toggle_maximize() override {
    if (surface_->maximized)
      gtk_window_unmaximize(surface_->window);
    else
      gtk_window_maximize(surface_->window);
  }
  void close() override {
    gtk_window_close(surface_->window);
  }
  void start_dragging() override {
    if (!surface_->last_press) return;
    const auto& press = *surface_->last_press;
    gtk_window_begin_move_drag(surface_->window, static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                               press.time);
  }

 private:
  WebKitWebContext* make_web_context() {
    // The page's storage (localStorage and the rest) lives under the app data folder.
    const auto data = handle_->data_dir / "webview";
    const auto cache = handle_->data_dir / "webview-cache";
    GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager.get());

    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(),
                                           &ShellWindow::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started",
                       G_CALLBACK(&ShellWindow::on_automation_started), this);
    }
    return web_context;
  }

  WebKitUserContentManager* make_user_content() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, message_handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quorvel",
                     G_CALLBACK(&ShellWindow::on_script_message), this);
    // Only the page's top frame gets the bridge (and so the token).
    const std::string origin_pattern = user_script_pattern(page_.origin);
    const char* allow_list[] = {origin_pattern.c_str(), nullptr};
    const std::string source = bridge_script(token_);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
  }

  void make_window() {
    const auto& config = config::main_window;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    surface_->window = GTK_WINDOW(widget);
    gtk_window_set_title(surface_->window, std::string(config.title).c_str());
    gtk_window_set_default_size(surface_->window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(surface_->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(surface_->window, config.decorations);

    if (context_.icon_rgba.size() == 16 * 16 * 4) {
      GBytes* pixels = g_bytes_new(context_.icon_rgba.data(), context_.icon_rgba.size());
      GRef<GdkPixbuf> icon(
          gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4));
      g_bytes_unref(pixels);
      gtk_window_set_icon(surface_->window, icon.get());
    }

    g_signal_connect(widget, "destroy", G_CALLBACK(&ShellWindow::on_destroy), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(&ShellWindow::on_window_state), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&ShellWindow::on_focus_in), this);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(surface_->view));
    gtk_widget_show_all(widget);
  }

  // --- the asset scheme -------------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                          "not the application's origin");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    SchemeResponse answer =
        answer_asset_request(*self.context_.assets, webkit_uri_scheme_request_get_path(request));

    const auto size = static_cast<gint64>(answer.body.size());
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  answer.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // --- the command bridge -----------------------------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    // Accepted only while the view shows the page's origin, and only with the token that the
    // bridge of the page's top frame carries.
    const char* current = webkit_web_view_get_uri(self.surface_->view);
    std::optional<PageCall> call;
    if (current && is_on_origin(self.page_.origin, current) && jsc_value_is_string(message)) {
      char* text = jsc_value_to_string(message);
      call = read_page_message(text, self.token_);
      g_free(text);
    }
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, "message refused");
      return TRUE;
    }

    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    ReplyChannel channel = [queue = self.queue_, pending](CommandReply answer) {
      queue->post([pending, answer = std::move(answer)] { pending->answer(answer); });
    };
    try {
      route_call(std::move(*call), self.invoke_handler_, self, channel);
    } catch (const std::exception& error) {
      channel(CommandReply::text(std::string("internal error: ") + error.what()));
    }
    return TRUE;
  }

  // --- navigation ---------------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page never leaves its origin.
    if (uri && is_on_origin(self.page_.origin, uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
  }

  // --- pointer: drag and edge resize ----------------------------------------------------------

  std::optional<ResizeEdge> edge_under(double x, double y) const {
    if (surface_->maximized) return std::nullopt;
    GtkWidget* view = GTK_WIDGET(surface_->view);
    return resize_edge_at(x, y, gtk_widget_get_allocated_width(view),
                          gtk_widget_get_allocated_height(view));
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (auto edge = self.edge_under(event->x, event->y)) {
      gtk_window_begin_resize_drag(
          self.surface_->window, gdk_edge(*edge), static_cast<gint>(event->button),
          static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
    self.surface_->last_press =
        Surface::Press{event->button, event->x_root, event->y_root, event->time};
    return FALSE;
  }

  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    auto edge = self.edge_under(event->x, event->y);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!edge) {
      if (self.resize_cursor_shown_) gdk_window_set_cursor(window, nullptr);
      self.resize_cursor_shown_ = false;
      return FALSE;
    }
    GRef<GdkCursor> cursor(
        gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge)));
    gdk_window_set_cursor(window, cursor.get());
    self.resize_cursor_shown_ = true;
    return TRUE;  // the page does not see pointer moves on the edge
  }

  // --- window state -------------------------------------------------------------------------

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& surface = *static_cast<ShellWindow*>(data)->surface_;
    surface.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    surface.minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    static_cast<ShellWindow*>(data)->surface_->closed = true;
    gtk_main_quit();
  }

  // --- automation (tests drive the real window through WebDriver) ------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, 0, 7, 11);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&ShellWindow::on_automation_view),
                     data);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ShellWindow*>(data)->surface_->view;
  }

  CommandDispatch invoke_handler_;
  bool automation_;
  PageSource page_;
  AppContext context_;
  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
  std::string token_;
  std::shared_ptr<AppHandle> handle_;
  bool resize_cursor_shown_ = false;
};

}  // namespace

std::variant<std::unique_ptr<ShellApp>, std::string> build_app(Builder builder, AppContext context,
                                                               std::filesystem::path data_dir,
                                                               int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) {
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open display") + (display ? std::string(" ") + display : "");
  }
  if (!context.assets) return std::string("no embedded assets");
  g_set_application_name(std::string(config::product_name).c_str());
  auto app =
      std::make_unique<ShellWindow>(std::move(builder), std::move(context), std::move(data_dir));
  app->build();
  return std::unique_ptr<ShellApp>(std::move(app));
}

}  // namespace quorvel::shell
