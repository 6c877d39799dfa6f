// The application: the web view in the window "main", put together from the shell's parts (asset
// serving, the command bridge, the window frame, attention), with navigation kept on the page's
// origin and the hooks that let tests drive the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "config/app_config.h"
#include "shell/asset_serving.h"
#include "shell/attention.h"
#include "shell/bridge_script.h"
#include "shell/main_loop_queue.h"
#include "shell/page_bridge.h"
#include "shell/shell_app.h"
#include "shell/surface.h"
#include "shell/window_frame.h"

namespace quorvel::shell {
namespace {

// The one application: holds the window's shared state and wires the view, bridge, frame and
// navigation hooks together; it must outlive the GTK main loop because every signal here gets a
// raw `this`.
class ShellWindow final : public ShellApp {
 public:
  // The member initialisers run in declaration order: `frame_` needs `surface_`, and `bridge_`
  // needs both `surface_` and the address of `frame_`.
  ShellWindow(Builder builder, AppContext context, std::filesystem::path data_dir)
      : automation_(builder.automation),
        context_(std::move(context)),
        surface_(std::make_shared<Surface>()),
        frame_(surface_),
        bridge_{.invoke_handler = std::move(builder.invoke_handler),
                .page = builder.page,
                .token = new_bridge_token(),
                .queue = MainLoopQueue::create(),
                .surface = surface_,
                .window = &frame_},
        handle_(std::make_shared<AppHandle>()) {
    // `make_web_context` reads the data folder from the handle, so it has to be set here, before
    // `build`.
    handle_->data_dir = std::move(data_dir);
    handle_->events = page_events(bridge_.queue, surface_);
    handle_->window = window_attention(bridge_.queue, surface_);
  }

  std::shared_ptr<AppHandle> handle() override { return handle_; }

  // Must run once, after `gtk_init_check` succeeded: the view is created first, then wired, then
  // placed in a new window, shown, and only then pointed at the start page.
  void build() {
    WebKitWebContext* web_context = make_web_context();
    WebKitUserContentManager* content = make_bridge_content(bridge_);
    // Developer tools are on only in builds without NDEBUG.
    bool devtools = false;
#ifndef NDEBUG
    devtools = true;
#endif
    GRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), devtools);
    // The view takes the bridge's content manager, so page calls and the injected script exist
    // from the first load.
    surface_->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
        "settings", settings.get(), "is-controlled-by-automation", automation_, nullptr));
    // Only the view uses these from here on, so the references this method made are dropped.
    g_object_unref(content);
    g_object_unref(web_context);

    g_signal_connect(surface_->view, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy),
                     this);
    g_signal_connect(surface_->view, "create", G_CALLBACK(&ShellWindow::on_create), this);
    // The pointer handlers resize the undecorated window from the view's edges and record presses
    // for a page-started drag.
    frame_.watch_pointer(surface_->view);

    // Creates `surface_->window` and adds the view to it; the attention hook below needs that
    // window.
    frame_.open(surface_->view, context_.icon_rgba);
    clear_attention_on_focus(GTK_WIDGET(surface_->window));
    gtk_widget_show_all(GTK_WIDGET(surface_->window));
    // Loaded last, so every handler and the navigation policy are in place before the first
    // request.
    webkit_web_view_load_uri(surface_->view, std::string(bridge_.page.start_uri).c_str());
  }

  // `gtk_main` returns once the window's destroy handler quits the loop.
  [[noreturn]] void run(std::function<void(RunEvent)> on_run_event) override {
    gtk_main();
    on_run_event(RunEvent::exit);
    // Worker threads are not waited for: they end with the process.
    std::fflush(nullptr);
    // `_Exit` skips static destructors and thread joins, so buffered output is flushed by hand
    // first.
    std::_Exit(0);
  }

 private:
  // Each call gives a new context with one reference that the caller owns; the app scheme serves
  // the embedded page from `context_.assets`.
  WebKitWebContext* make_web_context() {
    // The page's storage (localStorage and the rest) lives under the app data folder.
    const auto data = handle_->data_dir / "webview";
    const auto cache = handle_->data_dir / "webview-cache";
    GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager.get());
    serve_app_scheme(web_context, *context_.assets);

    // Without the automation flag, no WebDriver session can attach.
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started",
                       G_CALLBACK(&ShellWindow::on_automation_started), this);
    }
    return web_context;
  }

  // --- navigation ---------------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    // Requests for new windows are refused outright.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    // A request without a URI is refused, like any URI off the page's origin.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page never leaves its origin.
    if (uri && is_on_origin(self.bridge_.page.origin, uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    // Returning TRUE means the decision was made here, whether it was allowed or refused.
    return TRUE;
  }

  // Returning no widget means a script asking for a new view gets none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
  }

  // --- automation (tests drive the real window through WebDriver) ------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    // Names the session's browser after the product, so a WebDriver client sees which program it
    // drives.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, 0, 7, 11);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&ShellWindow::on_automation_view),
                     data);
  }

  // The session gets the existing view instead of a new one, so tests drive the real window with
  // its bridge.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ShellWindow*>(data)->surface_->view;
  }

  // Declaration order matters to the constructor; moving these fields changes what is initialised
  // before what.
  bool automation_;
  AppContext context_;
  std::shared_ptr<Surface> surface_;
  WindowFrame frame_;
  PageBridge bridge_;
  std::shared_ptr<AppHandle> handle_;
};

}  // namespace

// GTK is set up first, and the assets are checked before the window is constructed, because the
// web context serves them by dereference.
std::variant<std::unique_ptr<ShellApp>, std::string> build_app(Builder builder, AppContext context,
                                                               std::filesystem::path data_dir,
                                                               int* argc, char*** argv) {
  // The error names the DISPLAY value after a space when that variable is set.
  if (!gtk_init_check(argc, argv)) {
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open display") + (display ? std::string(" ") + display : "");
  }
  if (!context.assets) return std::string("no embedded assets");
  g_set_application_name(std::string(config::product_name).c_str());
  auto app =
      std::make_unique<ShellWindow>(std::move(builder), std::move(context), std::move(data_dir));
  // The caller owns the app and is expected to call `run` next.
  app->build();
  return std::unique_ptr<ShellApp>(std::move(app));
}

}  // namespace quorvel::shell
