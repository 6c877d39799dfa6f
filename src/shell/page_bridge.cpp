#include "shell/page_bridge.h"

#include <exception>
#include <optional>

#include "shell/bridge_script.h"

namespace quorvel::shell {
namespace {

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

// Events from any thread, through the one FIFO onto the main loop.
class PageEvents final : public EventEmitter {
 public:
  PageEvents(std::shared_ptr<MainLoopQueue> queue, std::shared_ptr<Surface> surface)
      : queue_(std::move(queue)), surface_(std::move(surface)) {}

  void emit(const std::string& event, std::string json_payload) override {
    queue_->post([surface = surface_, event, payload = std::move(json_payload)] {
      if (surface->closed) return;
      // The payload travels as an argument of the page function, never as script text.
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert_value(
          &args, "event", g_variant_new_take_string(g_utf8_make_valid(event.data(), event.size())));
      g_variant_dict_insert_value(
          &args, "payload",
          g_variant_new_take_string(g_utf8_make_valid(payload.data(), payload.size())));
      webkit_web_view_call_async_javascript_function(surface->view, deliver_event_body, -1,
                                                     g_variant_dict_end(&args), nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
    });
  }

 private:
  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& bridge = *static_cast<PageBridge*>(data);
  // Accepted only while the view shows the page's origin, and only with the token that the
  // bridge of the page's top frame carries.
  const char* current = webkit_web_view_get_uri(bridge.surface->view);
  std::optional<PageCall> call;
  if (current && is_on_origin(bridge.page.origin, current) && jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    call = read_page_message(text, bridge.token);
    g_free(text);
  }
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, "message refused");
    return TRUE;
  }

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  ReplyChannel channel = [queue = bridge.queue, pending](CommandReply answer) {
    queue->post([pending, answer = std::move(answer)] { pending->answer(answer); });
  };
  try {
    route_call(std::move(*call), bridge.invoke_handler, *bridge.window, channel);
  } catch (const std::exception& error) {
    channel(CommandReply::text(std::string("internal error: ") + error.what()));
  }
  return TRUE;
}

}  // namespace

WebKitUserContentManager* make_bridge_content(PageBridge& bridge) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, message_handler_name, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quorvel",
                   G_CALLBACK(&on_script_message), &bridge);
  // Only the page's top frame gets the bridge (and so the token).
  const std::string origin_pattern = user_script_pattern(bridge.page.origin);
  const char* allow_list[] = {origin_pattern.c_str(), nullptr};
  const std::string source = bridge_script(bridge.token);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

std::shared_ptr<EventEmitter> page_events(std::shared_ptr<MainLoopQueue> queue,
                                          std::shared_ptr<Surface> surface) {
  return std::make_shared<PageEvents>(std::move(queue), std::move(surface));
}

}  // namespace quorvel::shell
