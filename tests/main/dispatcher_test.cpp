/*
 * Drives the Dispatcher through command_dispatch, using fake handlers that record each call as
 * text along with the thread it ran on, then reply null. DispatcherTest::call turns the reply
 * callback into a future, so a case can tell whether the reply came before command_dispatch
 * returned and can wait for it. The tests cover argument reading and the exact error text for bad
 * arguments, and the byte-exact matching of command names. They also cover which commands run on
 * the calling thread and which go to the Runtime's task threads, and the way task commands report
 * argument errors from inside the task.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using nlohmann::json;

// What a fake handler saw: the call written out, and the thread it ran on.
struct Ran {
  // The call written as name(args...), compared against the "ran ..." texts in the argument table.
  std::string call;
  // The id of the thread that ran the handler. The tests compare it with the test thread to tell
  // inline runs from task runs.
  std::thread::id thread;
};

// The show overloads print "-" for an absent optional, so a recorded call tells a missing value
// apart from an empty string.
std::string show(const std::optional<std::string>& v) {
  return v ? *v : "-";
}
std::string show(const std::optional<bool>& v) {
  return v ? (*v ? "true" : "false") : "-";
}
// The byte is widened before to_string, so a volume of 255 prints as "255" rather than as a
// character.
std::string show(const std::optional<std::uint8_t>& v) {
  return v ? std::to_string(*v) : "-";
}
// Any value other than strong prints as "double". The tests use only those two styles.
std::string show(const std::optional<SoundStyle>& v) {
  if (!v) return "-";
  return *v == SoundStyle::strong ? "strong" : "double";
}

// Fake commands: each writes down its arguments and answers null.
class FakeCommands {
 public:
  // Each handler captures this, so FakeCommands must outlive the dispatcher that holds the
  // handlers. In the fixture, fake_ is declared before dispatcher_, which gives that order.
  CommandHandlers handlers() {
    CommandHandlers h;
    h.auth_login = [this](auto&, std::string u, std::string p, bool r, ReplyChannel reply) {
      record("auth_login(" + u + "," + p + "," + (r ? "true" : "false") + ")", reply);
    };
    // Builds one recording handler per name. The name is captured by value, so each handler keeps
    // its own copy after no_args returns.
    auto no_args = [this](std::string name) {
      return [this, name](auto&, ReplyChannel reply) { record(name + "()", reply); };
    };
    h.auth_restore = no_args("auth_restore");
    h.auth_validate = no_args("auth_validate");
    h.auth_logout = no_args("auth_logout");
    h.auth_saved_login = no_args("auth_saved_login");
    h.auth_forget_login = no_args("auth_forget_login");
    h.auth_protected_check = no_args("auth_protected_check");
    h.market_start = [this](auto&, std::string scope, ReplyChannel reply) {
      record("market_start(" + scope + ")", reply);
    };
    h.market_stop = [this](auto&, std::string context, ReplyChannel reply) {
      record("market_stop(" + context + ")", reply);
    };
    h.market_ack = [this](auto&, std::string context, std::uint64_t sequence, ReplyChannel reply) {
      record("market_ack(" + context + "," + std::to_string(sequence) + ")", reply);
    };
    h.market_channels = [this](auto&, std::string context, ChannelList list, ReplyChannel reply) {
      std::string shown;
      for (const auto& c : list)
        shown += (shown.empty() ? "" : ";") + c.channel + "@" + c.generation;
      record("market_channels(" + context + ",[" + shown + "])", reply);
    };
    h.market_request = [this](auto&, std::string context, std::string op, json input,
                              ReplyChannel reply) {
      record("market_request(" + context + "," + op + "," + input.dump() + ")", reply);
    };
    h.market_diagnostic = [this](auto&, std::string context, std::string event, json details,
                                 ReplyChannel reply) {
      record("market_diagnostic(" + context + "," + event + "," + details.dump() + ")", reply);
    };
    h.alert_signal = [this](auto&, AlertSignalArgs a, ReplyChannel reply) {
      record("alert_signal(" + show(a.title) + "," + show(a.body) + "," + show(a.system) + "," +
                 show(a.sound) + "," + show(a.sound_style) + "," + show(a.sound_volume) + ")",
             reply);
    };
    h.preview_alert_sound = [this](auto&, PreviewSoundArgs a, ReplyChannel reply) {
      record("preview_alert_sound(" + show(a.sound_style) + "," + show(a.sound_volume) + ")",
             reply);
    };
    return h;
  }

  // Returns a copy taken under the lock, so a test can read the records while task threads may
  // still be appending.
  std::vector<Ran> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  // The lock covers only the push. The reply is sent after the lock is released, so a reply
  // callback that calls ran() cannot deadlock on the non-recursive mutex_.
  void record(std::string call, const ReplyChannel& reply) {
    {
      std::lock_guard lock(mutex_);
      ran_.push_back({std::move(call), std::this_thread::get_id()});
    }
    reply(CommandReply::null());
  }

  std::mutex mutex_;
  std::vector<Ran> ran_;
};

// handled is command_dispatch's return value. replied_before_return shows whether the reply
// callback had already run when dispatch returned. reply stays empty if the name was not handled
// or no answer came within 10 seconds.
struct Outcome {
  bool handled = false;
  bool replied_before_return = false;
  std::optional<CommandReply> reply;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches one call and waits for its reply (tasks answer from the runtime).
  Outcome call(std::string_view name, const json& args) {
    // The promise is held by shared_ptr inside the callback, so a reply that arrives after call
    // has given up waiting still finds a live promise.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answered = promise->get_future();
    Outcome out;
    out.handled = command_dispatch(dispatcher_, name, args,
                                   [promise](CommandReply r) { promise->set_value(std::move(r)); });
    // A zero-second wait only polls, so this is true exactly when the handler replied on the
    // calling thread before command_dispatch returned.
    out.replied_before_return =
        answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // Unhandled names skip the wait. The 10-second limit turns a missing reply into an empty reply
    // rather than a hang.
    if (out.handled && answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      out.reply = answered.get();
    }
    return out;
  }

  FakeCommands fake_;
  Runtime runtime_{2, 2};
  // The app pointer is null because the fake handlers never touch it. runtime_ and fake_ are
  // declared above, so both exist before dispatcher_ takes the runtime's address and the handlers.
  Dispatcher dispatcher_{CommandEnv{nullptr, {}, {}, &runtime_}, fake_.handlers()};
};

struct Case {
  const char* command;
  const char* args;      // JSON text
  // A value starting with "ran " means the handler must have run with exactly this call text. Any
  // other value is the error message the reply must carry.
  const char* expected;  // "ran <call>" or the argument error text
};

TEST_F(DispatcherTest, ReadsArgumentsByTheCommandsRules) {
  // Bad arguments produce "invalid args `<key>` for command `<command>`: <reason>". Any number
  // written with a fraction or exponent counts as floating point even when its value is whole: 1e3
  // is reported as `1000.0`. 18446744073709551616, one more than the largest u64, is also parsed
  // as floating point.
  const Case cases[] = {
      // missing key, and an arguments value that is not an object
      {"market_ack", R"({"context":"c"})",
       "invalid args `sequence` for command `market_ack`: "
       "command market_ack missing required key sequence"},
      {"market_stop", "[]",
       "invalid args `context` for command `market_stop`: "
       "command market_stop missing required key context"},
      // unsigned 64-bit integers
      {"market_ack", R"({"context":"c","sequence":0})", "ran market_ack(c,0)"},
      {"market_ack", R"({"context":"c","sequence":18446744073709551615})",
       "ran market_ack(c,18446744073709551615)"},
      {"market_ack", R"({"context":"c","sequence":1.5})",
       "invalid args `sequence` for command `market_ack`: "
       "invalid type: floating point `1.5`, expected u64"},
      {"market_ack", R"({"context":"c","sequence":1e3})",
       "invalid args `sequence` for command `market_ack`: "
       "invalid type: floating point `1000.0`, expected u64"},
      {"market_ack", R"({"context":"c","sequence":18446744073709551616})",
       "invalid args `sequence` for command `market_ack`: "
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"market_ack", R"({"context":"c","sequence":-1})",
       "invalid args `sequence` for command `market_ack`: "
       "invalid value: integer `-1`, expected u64"},
      {"market_ack", R"({"context":"c","sequence":"7"})",
       "invalid args `sequence` for command `market_ack`: "
       "invalid type: string \"7\", expected u64"},
      {"market_ack", R"({"context":1,"sequence":1})",
       "invalid args `context` for command `market_ack`: "
       "invalid type: integer `1`, expected a string"},
      // a required boolean refuses null; texts may be empty
      {"auth_login", R"({"username":"u","password":"","remember":null})",
       "invalid args `remember` for command `auth_login`: "
       "invalid type: null, expected a boolean"},
      {"auth_login", R"({"username":"用户","password":"","remember":false})",
       "ran auth_login(用户,,false)"},
      // only the first bad argument, in the command's order, is named
      {"auth_login", R"({"remember":"yes","password":2,"username":[1]})",
       "invalid args `username` for command `auth_login`: "
       "invalid type: sequence, expected a string"},
      {"market_ack", R"({"sequence":-1})",
       "invalid args `context` for command `market_ack`: "
       "command market_ack missing required key context"},
      // extra keys are ignored; commands without arguments accept anything
      {"market_stop", R"({"context":"c","extra":{"a":1}})", "ran market_stop(c)"},
      {"auth_restore", "null", "ran auth_restore()"},
      {"market_start", R"({"scopeId":"s","context":1})", "ran market_start(s)"},
      // JSON value arguments take null but must be present
      {"market_request", R"({"context":"c","operation":"op","input":null})",
       "ran market_request(c,op,null)"},
      {"market_diagnostic", R"({"context":"c","event":"e"})",
       "invalid args `details` for command `market_diagnostic`: "
       "command market_diagnostic missing required key details"},
      // optional arguments: null is the same as absent
      {"alert_signal", "{}", "ran alert_signal(-,-,-,-,-,-)"},
      {"alert_signal",
       R"({"title":null,"body":null,"system":null,"sound":null,"soundStyle":null,"soundVolume":null})",
       "ran alert_signal(-,-,-,-,-,-)"},
      {"alert_signal",
       R"({"title":"T","body":"B","system":true,"sound":false,"soundStyle":"strong","soundVolume":255})",
       "ran alert_signal(T,B,true,false,strong,255)"},
      {"alert_signal", R"({"soundStyle":"Double"})",
       "invalid args `soundStyle` for command `alert_signal`: "
       "unknown variant `Double`, expected `double` or `strong`"},
      {"alert_signal", R"({"sound":1,"soundVolume":256})",
       "invalid args `sound` for command `alert_signal`: "
       "invalid type: integer `1`, expected a boolean"},
      {"preview_alert_sound", R"({"soundStyle":"double","soundVolume":0})",
       "ran preview_alert_sound(double,0)"},
      {"preview_alert_sound", R"({"soundVolume":256})",
       "invalid args `soundVolume` for command `preview_alert_sound`: "
       "invalid value: integer `256`, expected u8"},
      {"preview_alert_sound", R"({"soundVolume":80.0})",
       "invalid args `soundVolume` for command `preview_alert_sound`: "
       "invalid type: floating point `80.0`, expected u8"},
      // channel lists: records or two-text arrays; other members ignored
      {"market_channels",
       R"({"context":"c","channels":[{"channel":"leads:all","generation":"","x":1},["a","g"]]})",
       "ran market_channels(c,[leads:all@;a@g])"},
      {"market_channels", R"({"context":"c","channels":[]})", "ran market_channels(c,[])"},
      {"market_channels", R"({"context":"c","channels":{}})",
       "invalid args `channels` for command `market_channels`: "
       "invalid type: map, expected a sequence"},
      {"market_channels", R"({"context":"c","channels":[{"channel":"a"}]})",
       "invalid args `channels` for command `market_channels`: missing field `generation`"},
      {"market_channels", R"({"context":"c","channels":[{"generation":5}]})",
       "invalid args `channels` for command `market_channels`: "
       "invalid type: integer `5`, expected a string"},
      {"market_channels", R"({"context":"c","channels":[["a"]]})",
       "invalid args `channels` for command `market_channels`: "
       "invalid length 1, expected struct Channel with 2 elements"},
      {"market_channels", R"({"context":"c","channels":[["a","g","h"]]})",
       "invalid args `channels` for command `market_channels`: "
       "invalid length 3, expected struct Channel with 2 elements"},
      {"market_channels", R"({"context":"c","channels":["leads:all"]})",
       "invalid args `channels` for command `market_channels`: "
       "invalid type: string \"leads:all\", expected struct Channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // The record count before the call shows afterwards whether this call added a record, that is,
    // whether the handler ran.
    const auto before = fake_.ran().size();
    Outcome out = call(c.command, json::parse(c.args));
    // Every name in the table is a known command, so each call must be handled and answered,
    // whether by the handler or with an argument error.
    ASSERT_TRUE(out.handled);
    ASSERT_TRUE(out.reply.has_value());
    const auto ran = fake_.ran();
    std::string expected = c.expected;
    if (expected.starts_with("ran ")) {
      // Exactly one new record, so the handler ran once for this call.
      ASSERT_EQ(ran.size(), before + 1);
      EXPECT_EQ("ran " + ran.back().call, expected);
      EXPECT_TRUE(out.reply->ok);
    } else {
      // On an argument error the handler must not run at all, not even partly.
      EXPECT_EQ(ran.size(), before) << "the command ran despite a bad argument";
      EXPECT_FALSE(out.reply->ok);
      // The error reply's json_text is the message as a JSON string, so the expected text is
      // quoted and escaped through json(expected).dump() before comparing.
      EXPECT_EQ(out.reply->json_text, json(expected).dump());
    }
  }
}

// Case changes, surrounding whitespace, a missing or extra trailing character, a partial name and
// the empty name must all fail to match any command.
TEST_F(DispatcherTest, NamesAreMatchedByteForByte) {
  for (const char* name : {"Market_ack", "market_ack ", " market_ack", "MARKET_STOP", "market_ac",
                           "auth_login\n", "", "alert", "preview_alert_sound_x", "market_acK"}) {
    SCOPED_TRACE(name);
    Outcome out = call(name, json::object({{"context", "c"}, {"sequence", 1}}));
    EXPECT_FALSE(out.handled);
    // An unknown name must not call the reply callback at all, not even before dispatch returns.
    EXPECT_FALSE(out.replied_before_return);
  }
  EXPECT_TRUE(fake_.ran().empty());
  // The explicit length 11 keeps a trailing NUL byte in the name. The name would read as
  // "market_ack" as a C string, so this checks that the whole view is compared.
  EXPECT_FALSE(call(std::string_view("market_ack\0", 11), json::object()).handled);
}

TEST_F(DispatcherTest, MarketCommandsRunInlineAndTheOthersAsTasks) {
  // The arguments hold every key that any command reads, so each call gets past argument reading.
  // The extra keys are ignored by commands that do not use them.
  const json args = {{"context", "c"},   {"sequence", 1},    {"channels", json::array()},
                     {"scopeId", "s"},   {"username", "u"},  {"password", "p"},
                     {"remember", true}, {"operation", "o"}, {"input", nullptr},
                     {"event", "e"},     {"details", {}}};
  const std::vector<std::string> inline_commands = {"market_start", "market_stop", "market_ack",
                                                    "market_channels"};
  const std::vector<std::string> task_commands = {
      "auth_login",        "auth_restore",      "auth_validate",        "auth_logout",
      "auth_saved_login",  "auth_forget_login", "auth_protected_check", "market_request",
      "market_diagnostic", "alert_signal",      "preview_alert_sound"};
  // Each of the four market commands must reply before dispatch returns, and must record the test
  // thread as its thread.
  for (const auto& name : inline_commands) {
    SCOPED_TRACE(name);
    Outcome out = call(name, args);
    EXPECT_TRUE(out.handled);
    EXPECT_TRUE(out.replied_before_return);
    // back() is this call's record, because an inline handler has finished before dispatch
    // returns.
    EXPECT_EQ(fake_.ran().back().thread, std::this_thread::get_id());
  }
  // The eleven other commands go to the Runtime. Each must still reply with ok, after running on a
  // thread other than the test thread.
  for (const auto& name : task_commands) {
    SCOPED_TRACE(name);
    Outcome out = call(name, args);
    ASSERT_TRUE(out.handled);
    ASSERT_TRUE(out.reply.has_value());
    EXPECT_TRUE(out.reply->ok);
    EXPECT_TRUE(fake_.ran().back().call.starts_with(name + "("));
    EXPECT_NE(fake_.ran().back().thread, std::this_thread::get_id());
  }
  // 4 inline calls and 11 task calls leave 15 records, one per call.
  EXPECT_EQ(fake_.ran().size(), 15u);
}

TEST_F(DispatcherTest, TaskCommandsAnswerArgumentErrorsFromTheTask) {
  // The task reads its own arguments: the calling thread returns before the error is known.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // With both task threads waiting on the gate, the auth_login task cannot start, so no reply can
  // exist yet when dispatch returns.
  runtime_.spawn([opened] { opened.wait(); });  // keeps both task threads busy
  runtime_.spawn([opened] { opened.wait(); });
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answered = promise->get_future();
  // Dispatch accepts the known name and returns true even though every argument is missing. The
  // check happens later, inside the task.
  EXPECT_TRUE(command_dispatch(dispatcher_, "auth_login", json::object(),
                               [promise](CommandReply r) { promise->set_value(std::move(r)); }));
  // A timeout here shows that the argument error was not sent from the calling thread.
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Opening the gate frees the task threads. get() then blocks until the auth_login task reads its
  // arguments and replies.
  gate.set_value();
  // username is the first argument of auth_login, so its absence is the error reported.
  EXPECT_EQ(answered.get().json_text, json("invalid args `username` for command `auth_login`: "
                                           "command auth_login missing required key username")
                                          .dump());
}

}  // namespace
}  // namespace quorvel
