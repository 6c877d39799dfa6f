/*
 * Checks how calls from the page are routed and how page messages are read. route_call sends
 * plugin:window operations to WindowControls, refuses other plugin names itself, and hands every
 * other name to the program's dispatcher; each call gets exactly one reply through the sink it is
 * given. read_page_message accepts a JSON object only when it carries the frame's token and a
 * string name. It also repairs lone UTF-16 surrogate escapes, in keys as well as values.
 */
#include "shell/invoke_router.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::shell {
namespace {

// Records the name of each window operation, so a test can see which one, if any, a call reached.
struct RecordingWindow : WindowControls {
  std::vector<std::string> calls;
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
};

// A dispatcher that knows one command, "auth_restore", and answers it null.
struct Routed {
  std::vector<CommandReply> replies;
  std::vector<std::string> dispatched;
  RecordingWindow window;

  void call(const std::string& name) {
    // Records every command it sees before deciding, so a test can tell a refusal by the router
    // from one by the dispatcher; returning false leaves the router to send the not-found reply.
    CommandDispatch dispatch = [this](std::string_view command, nlohmann::json,
                                      ReplyChannel reply) {
      dispatched.emplace_back(command);
      if (command != "auth_restore") return false;
      reply(CommandReply::null());
      return true;
    };
    // Every reply the router sends lands in replies, so its size counts the answers.
    route_call(PageCall{name, nlohmann::json::object()}, dispatch, window,
               [this](CommandReply reply) { replies.push_back(std::move(reply)); });
  }
};

TEST(InvokeRouter, AnswersEveryCallExactlyOnceByItsKind) {
  struct Case {
    std::string name;
    bool ok;
    std::string reply;
    std::vector<std::string> window_calls;
    bool reaches_dispatcher;
  };
  // Names are matched exactly: "Auth_restore" still reaches the dispatcher and is not found, and
  // internal_toggle_maximize is a second name for the same toggle.
  const std::vector<Case> cases = {
      {"auth_restore", true, "null", {}, true},
      {"foo", false, R"("Command foo not found")", {}, true},
      {"Auth_restore", false, R"("Command Auth_restore not found")", {}, true},
      {"plugin:window|minimize", true, "null", {"minimize"}, false},
      {"plugin:window|toggle_maximize", true, "null", {"toggle_maximize"}, false},
      {"plugin:window|internal_toggle_maximize", true, "null", {"toggle_maximize"}, false},
      {"plugin:window|close", true, "null", {"close"}, false},
      {"plugin:window|start_dragging", true, "null", {"start_dragging"}, false},
      {"plugin:window|set_title",
       false,
       R"("plugin:window|set_title not allowed: the window \"main\" is not granted this operation")",
       {},
       false},
      {"plugin:notification|notify",
       false,
       R"("plugin:notification|notify not allowed: the window \"main\" is not granted this operation")",
       {},
       false},
      {"plugin:menu|new", false, R"("plugin:menu|new is not provided by this program")", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Routed for each case, so each call's replies and window calls are counted alone.
    Routed routed;
    routed.call(c.name);
    ASSERT_EQ(routed.replies.size(), 1u);
    EXPECT_EQ(routed.replies[0].ok, c.ok);
    EXPECT_EQ(routed.replies[0].json_text, c.reply);
    EXPECT_EQ(routed.window.calls, c.window_calls);
    EXPECT_EQ(!routed.dispatched.empty(), c.reaches_dispatcher);
  }
}

TEST(InvokeRouter, PluginNamesNeverReachTheDispatcher) {
  // A command name that looks like a shell operation is not one of the program's commands.
  Routed routed;
  // Refused without reaching the dispatcher, even though the part after the bar is a command the
  // dispatcher knows.
  routed.call("plugin:auth|auth_restore");
  EXPECT_TRUE(routed.dispatched.empty());
  ASSERT_EQ(routed.replies.size(), 1u);
  EXPECT_FALSE(routed.replies[0].ok);
}

TEST(PageMessage, AcceptsOnlyMessagesWithTheFramesToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  auto call = read_page_message(
      R"({"token":"0123456789abcdef0123456789abcdef","name":"market_ack","args":{"context":"c"}})",
      token);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "market_ack");
  EXPECT_EQ(call->args, nlohmann::json({{"context", "c"}}));

  // Missing or null arguments become {} (what the page sends for a command without arguments).
  auto bare =
      read_page_message(R"({"token":"0123456789abcdef0123456789abcdef","name":"x"})", token);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Refused: a wrong or missing token, a missing or non-string name, an array instead of an
  // object, and text that is not JSON.
  for (const char* refused : {
           R"({"token":"guess","name":"plugin:window|close"})",
           R"({"name":"plugin:window|close"})",
           R"({"token":"0123456789abcdef0123456789abcdef"})",
           R"({"token":"0123456789abcdef0123456789abcdef","name":7})",
           R"(["0123456789abcdef0123456789abcdef","x"])",
           "not json",
       }) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(read_page_message(refused, token));
  }
}

TEST(PageMessage, LoneSurrogatesBecomeTheReplacementCharacter) {
  // The page's JSON.stringify writes a lone UTF-16 surrogate as an escape; such a text must still
  // reach the command (one malformed team name must not silence an alert).
  const std::string token = "t";
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string escaped;   // the text as the page's JSON carries it
    std::string expected;  // the UTF-8 text the command receives
  };
  const std::vector<Case> cases = {
      {R"(a\ud800b)", "a" + fffd + "b"},
      {R"(\udc00)", fffd},
      {R"(x\ud83d)", "x" + fffd},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\ud83d\u0041)", fffd + "A"},
      {R"(\ude00\ud83d)", fffd + fffd},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\\\ud800)", "\\" + fffd},
      {R"(\"\uDBFF)", "\"" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    // The same text goes into a value and into a key, so keys are shown to be repaired the same
    // way.
    auto call = read_page_message(R"({"token":"t","name":"alert_signal","args":{"title":")" +
                                      c.escaped + R"(","k)" + c.escaped + R"(":1}})",
                                  token);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args.at("title"), c.expected);
    EXPECT_EQ(call->args.at("k" + c.expected), 1);
  }
}

}  // namespace
}  // namespace quorvel::shell
