// market_request and market_diagnostic as the dispatcher runs them: the context check on the task,
// the work in a blocking job, and the one answer. No session is held, so a request ends at the
// access token without any network traffic.
#include "market/market_request_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "market/worker_queue.h"
#include "support/child_process.h"
#include "support/completion.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The answer for a request whose context is not the current connection, or whose connection has
// its stop flag set; the stale-context case and the stop case both compare against it.
const std::string kStopped = R"({"code":"cancelled","message":"此连接已经停止。"})";

class MarketRequestCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Diagnostics are written below data_dir, so pointing it at the temporary folder keeps each
    // test's log private and starts it empty.
    app_->data_dir = temp_.path();
    // Makes "c1" the current context and stop_ its stop flag; only the sender of the new queue
    // goes into the worker record.
    store_worker(env_.market, MarketWorker{make_worker_queue(4).sender, "c1",
                                           "http://127.0.0.1:47846|u1", stop_});
  }

  // Calls the command through the dispatcher and waits for its one answer.
  CommandReply call(const std::string& name, json args) {
    // The callback fills the completion; the fallback reply, whose text is "no answer", is what a
    // test sees when the command never answers.
    testing::Completion<CommandReply> answered;
    // True only means the dispatcher accepted the command; the actual answer comes later through
    // the callback.
    EXPECT_TRUE(command_dispatch(dispatcher_, name, std::move(args), answered.callback()));
    return answered.wait_or(CommandReply{false, "\"no answer\""});
  }

  std::vector<json> log_lines() {
    // The file name carries this process's id, so the log is market-<pid>.jsonl under
    // data_dir/diagnostics.
    std::ifstream in(fs::path(temp_.path()) / "diagnostics" /
                     ("market-" + std::to_string(::getpid()) + ".jsonl"));
    std::vector<json> lines;
    // Each line is parsed as one JSON object; a missing file gives an empty vector, which the
    // tests read as nothing logged.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  testing::TempDir temp_;
  std::shared_ptr<AppHandle> app_ = std::make_shared<AppHandle>();
  // The same flag object is in the stored worker, so storing true here makes later requests for
  // "c1" answer kStopped.
  StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  Runtime runtime_{1, 2};
  // The default AuthState holds no session, which is why a request that passes its checks stops at
  // the access token.
  CommandEnv env_{app_, AuthState{}, MarketState{}, &runtime_};
  Dispatcher dispatcher_{env_, default_command_handlers()};
};

// Each stage is shown refusing before the next one can run: context, then operation name, then
// access token.
TEST_F(MarketRequestCommands, RequestChecksContextThenInputThenToken) {
  // The operation is valid, but "c0" is not the stored context, so the answer is the cancelled
  // error.
  const auto stale =
      call("market_request", {{"context", "c0"}, {"operation", "leads"}, {"input", nullptr}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.json_text, kStopped);

  const auto unknown =
      call("market_request", {{"context", "c1"}, {"operation", "Board"}, {"input", nullptr}});
  // Operation names are exact, so "Board" is refused as a protocol error, and that refusal writes
  // no log line.
  EXPECT_EQ(unknown.json_text, R"({"code":"protocol","message":"未知行情操作。"})");
  EXPECT_TRUE(log_lines().empty());

  const auto signed_out =
      call("market_request", {{"context", "c1"}, {"operation", "board_multi"}, {"input", nullptr}});
  EXPECT_FALSE(signed_out.ok);
  EXPECT_EQ(signed_out.json_text, R"({"code":"unauthorized","message":"请先登录。"})");
  // Only the token failure is logged, once, as http_access_error; for this board_multi request the
  // logged operation is "board".
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "http_access_error");
  EXPECT_EQ(lines[0].at("details").at("context"), "c1");
  EXPECT_EQ(lines[0].at("details").at("operation"), "board");

  // With the shared flag set, even the current context "c1" with a valid operation gets kStopped.
  stop_->store(true);
  EXPECT_EQ(call("market_request", {{"context", "c1"}, {"operation", "leads"}, {"input", nullptr}})
                .json_text,
            kStopped);
}

// A job that ends without an answer (here: no application to reach the service through) is still
// answered once, with `internal`.
TEST_F(MarketRequestCommands, AJobThatGivesNoAnswerAnswersInternal) {
  // No AppHandle, but the same market state, so "c1" still passes the context check and the job
  // then has no application to go through.
  CommandEnv headless{nullptr, AuthState{}, env_.market, &runtime_};
  Dispatcher dispatcher{headless, default_command_handlers()};
  testing::Completion<CommandReply> answered;
  ASSERT_TRUE(command_dispatch(dispatcher, "market_request",
                               {{"context", "c1"}, {"operation", "leads"}, {"input", nullptr}},
                               answered.callback()));
  const auto reply = answered.wait_or(CommandReply{false, "\"no answer\""});
  // The dispatcher turns a job that ends without an answer into this internal error.
  EXPECT_EQ(reply.json_text, R"({"code":"internal","message":"行情读取失败。"})");
}

TEST_F(MarketRequestCommands, DiagnosticWritesTheFilteredDetails) {
  // The string "note" is dropped, the number and the boolean are kept, and "context" is added from
  // the call.
  const auto written = call("market_diagnostic",
                            {{"context", "c1"},
                             {"event", "board_check"},
                             {"details", {{"tick_gap_ms", 512}, {"note", "x"}, {"full", true}}}});
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.json_text, "null");
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "board_check");
  // nlohmann::json keeps object keys sorted by default, so the dumped text lists them
  // alphabetically.
  EXPECT_EQ(lines[0].at("details").dump(), R"({"context":"c1","full":true,"tick_gap_ms":512})");

  struct Case {
    json args;
    std::string answer;
  };
  // The three refusals: a stale context, an event name with a capital letter, and details that are
  // an array instead of an object.
  const Case refused[] = {
      {{{"context", "c0"}, {"event", "nope"}, {"details", nullptr}}, kStopped},
      {{{"context", "c1"}, {"event", "Board_check"}, {"details", json::object()}},
       R"({"code":"protocol","message":"诊断事件无效。"})"},
      {{{"context", "c1"}, {"event", "board_check"}, {"details", json::array()}},
       R"({"code":"protocol","message":"诊断内容无效。"})"},
  };
  for (const auto& c : refused) {
    const auto reply = call("market_diagnostic", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json_text, c.answer);
  }
  // Only the first, accepted call left a line.
  EXPECT_EQ(log_lines().size(), 1u) << "refused calls write nothing";
}

TEST_F(MarketRequestCommands, DiagnosticAnswersNullWhenTheLineCannotBeWritten) {
  app_->data_dir = fs::path(temp_.path()) / "not-a-folder";
  // Writing a regular file at data_dir means no diagnostics folder can be created below it.
  std::ofstream(app_->data_dir) << "x";
  const auto reply =
      call("market_diagnostic",
           {{"context", "c1"}, {"event", "clock_interrupted"}, {"details", json::object()}});
  // A failed write is still answered ok with null, so the page sees no difference.
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json_text, "null");
}

}  // namespace
}  // namespace quorvel
