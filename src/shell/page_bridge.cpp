#include "shell/page_bridge.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge_script.h"

namespace quorvel::shell {
namespace {

// Answers of this size or more are followed by a hint to collect (see `answer`).
constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

// One page call waiting for its answer. Answered on the main thread, once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
               std::shared_ptr<Surface> surface)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        surface_(std::move(surface)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { release(); }

  // The page parses "[ok, value]" and resolves with the value or rejects with it. The answer's
  // text is made in the reply's own buffer (market replies run to 20 MiB and leave room).
  void answer(CommandReply reply) {
    if (!reply_) return;
    std::string text = std::move(reply.json_text);
    text.insert(0, reply.ok ? "[true," : "[false,");
    text.push_back(']');
    GRef<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    release();
    // The answer was a string of this process's script engine, which frees it only when it next
    // collects, and it collects by what its few objects allocate: after a board or directory
    // read, two or three answers of 10 MB or more would stay resident. Ask it to collect soon.
    if (text.size() >= kLargeAnswerBytes && !surface_->closed) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      JSGarbageCollect(webkit_web_view_get_javascript_global_context(surface_->view));
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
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
  std::shared_ptr<Surface> surface_;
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
    // The view does not take over a floating reference to the arguments: held and dropped here,
    // or every batch of payloads would stay allocated for the rest of the session.
    GRef<GVariant> arguments(g_variant_ref_sink(g_variant_dict_end(&args)));
    webkit_web_view_call_async_javascript_function(surface.view, deliver_events_body, -1,
                                                   arguments.get(), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
  }

  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
  std::shared_ptr<Batch> open_;  // the batch of the last job posted, guarded by the queue's lock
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

  auto pending =
      std::make_shared<PendingReply>(reply, jsc_value_get_context(message), bridge.surface);
  ReplyChannel channel = [queue = bridge.queue, pending](CommandReply answer) {
    queue->post(
        [pending, answer = std::move(answer)]() mutable { pending->answer(std::move(answer)); });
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
