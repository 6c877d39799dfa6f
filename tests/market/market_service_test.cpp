// market_request end to end against the local service on its fixed port: with the demo account's
// session and a current connection, each call goes through the dispatcher, the context check, the
// input checks, refresh_tokens, the executor, the shared client and BASE_URL; board replies leave
// their line in a private diagnostics folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "auth/session.h"
#include "main/dispatcher.h"
#include "market/worker_queue.h"
#include "network/account_request.h"
#include "network/http_client.h"
#include "support/child_process.h"
#include "support/completion.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// devservice/start.sh --fixture on the default ports, once for the whole program.
class LocalService : public ::testing::Environment {
 public:
  // Starts the service script with --fixture, writing its output to a private log, and polls that
  // log every 100 ms, up to 600 times, for the ready line.
  void SetUp() override {
    const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/devservice/start.sh";
    log_ = fs::path(temp_.path()) / "devservice.log";
    service_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{script, "--fixture"}, std::map<std::string, std::string>{},
        log_.string());
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(log_);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("devservice ready") != std::string::npos) return;
      // If the child has already ended, the test fails at once and shows the log instead of
      // waiting out every poll.
      ASSERT_TRUE(service_->running()) << "the local service ended:\n" << text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the local service did not start";
  }
  void TearDown() override { service_.reset(); }

 private:
  testing::TempDir temp_;
  fs::path log_;
  std::unique_ptr<testing::ChildProcess> service_;
};

// Signs in the demo account; any failure along the way gives empty Tokens, which SetUp then
// catches with its token-length check.
Tokens sign_in() {
  const auto reply = account_request(
      "/v1/auth/login",
      json{{"username", "demo"}, {"password", "quorvel-demo"}, {"remember", false}}, std::nullopt);
  if (!reply) return {};
  auto tokens = decode_tokens(reply.value());
  return tokens ? tokens.value() : Tokens{};
}

class MarketService : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->data_dir = temp_.path();
    tokens_ = sign_in();
    // A 43-character access token is the sign that sign_in worked; an empty token stops the test
    // here.
    ASSERT_EQ(tokens_.access_token.size(), 43u);
    {
      // The session is written while the auth lock is held; the guard is released at the end of
      // the block, before the worker is stored.
      auto held = env_.auth.lock();
      env_.auth.session(held) = Session{tokens_, env_.auth.now(), false};
    }
    // Context "5", with the scope id derived from these tokens, becomes the current connection
    // that every request names.
    store_worker(env_.market,
                 MarketWorker{make_worker_queue(4).sender, "5", build_auth_view(tokens_).scope_id,
                              std::make_shared<std::atomic<bool>>(false)});
  }

  // The page's call, answered as the page would receive it.
  Result<json> request(const std::string& operation, const json& input) {
    testing::Completion<CommandReply> answered;
    command_dispatch(dispatcher_, "market_request",
                     {{"context", "5"}, {"operation", operation}, {"input", input}},
                     answered.callback());
    const CommandReply reply = answered.wait_or(CommandReply{false, "null"});
    // An ok reply's text is returned as JSON; otherwise its code and message are rebuilt into an
    // error, so tests can compare against errors::X.make().
    const json value = json::parse(reply.json_text);
    if (reply.ok) return value;
    return new_error(value.value("code", ""), value.value("message", ""));
  }

  void use_access_token(std::string token) {
    auto held = env_.auth.lock();
    // Only the access token in the held session changes, so the service refuses the next request.
    env_.auth.session(held)->tokens.access_token = std::move(token);
  }

  std::vector<json> log_lines() {
    std::ifstream in(app_->data_dir / "diagnostics" /
                     ("market-" + std::to_string(::getpid()) + ".jsonl"));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  testing::TempDir temp_;
  std::shared_ptr<AppHandle> app_ = std::make_shared<AppHandle>();
  Tokens tokens_;
  Runtime runtime_{1, 2};
  CommandEnv env_{app_, AuthState{}, MarketState{}, &runtime_};
  Dispatcher dispatcher_{env_, default_command_handlers()};
};

TEST_F(MarketService, RequestsRoundTripAndBoardsAreLogged) {
  // leads is not in this loop; every operation listed must answer an object carrying a numeric
  // round_trip_ms.
  for (const char* operation : {"health", "directory", "selection", "board", "board_multi"}) {
    SCOPED_TRACE(operation);
    const auto reply = request(operation, nullptr);
    ASSERT_TRUE(reply.ok()) << reply.error().code << " " << reply.error().message;
    ASSERT_TRUE(reply.value().is_object());
    EXPECT_TRUE(reply.value().at("round_trip_ms").is_number_unsigned());
  }
  // board and board_multi in the loop, plus this call, give the three board_http lines, and the
  // last line carries this reply's revision.
  const auto board = request("board", nullptr).value();
  ASSERT_TRUE(board.contains("revision"));

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u) << "one line per board reply";
  for (const auto& line : lines) {
    EXPECT_EQ(line.at("event"), "board_http");
    EXPECT_EQ(line.at("details").at("context"), "5");
    EXPECT_EQ(line.at("details").at("http_version"), "HTTP/1.1");
  }
  EXPECT_EQ(lines.back().at("details").at("revision"), board.at("revision"));
}

TEST_F(MarketService, RefusedTokenAndBadInput) {
  // Right length but not a real token: the service's 401 becomes session_expired and is logged
  // once as http_status.
  use_access_token(std::string(43, 'x'));
  const auto refused = request("leads", nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), errors::session_expired.make());
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "http_status");
  EXPECT_EQ(lines[0].at("details").at("status"), 401);

  // A bad event id is refused before anything is sent, so the log still has only the 401 line.
  EXPECT_EQ(request("snapshot", {{"event_id", "x"}}).error(),
            errors::snapshot_input_invalid.make());
  EXPECT_EQ(log_lines().size(), 1u) << "input errors are answered before any request";
}

// A generation is the service's opaque text of 36 bytes: one spelled outside ASCII goes out as
// it is, and the service, not the client, decides about it.
TEST_F(MarketService, GenerationOutsideAsciiReachesTheService) {
  const auto directory = request("directory", nullptr);
  ASSERT_TRUE(directory.ok()) << directory.error().message;
  // A real event id from the directory keeps the path valid, so only the generation is foreign to
  // the service.
  const std::string event_id = directory.value().at("events").at(0).at("id");
  std::string generation;
  // The character is three bytes in UTF-8, so twelve of them give the 36 bytes the input check
  // requires.
  for (int i = 0; i < 12; ++i) generation += "一";

  const auto snapshot = request("snapshot", {{"event_id", event_id}, {"generation", generation}});
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(), errors::subscription_changed.make())
      << "the service's answer to a generation it did not give";
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "http_status");
  // The service's 409 for a generation it did not give is the reply mapped to
  // subscription_changed.
  EXPECT_EQ(lines[0].at("details").at("status"), 409);

  // The service reads each header byte as one Latin-1 character, and logs those in UTF-8.
  HttpClient client;
  // The fixture's control endpoint on its second port returns its request log; the body may be up
  // to 1 MiB.
  const auto logged = client.perform(
      {.url = "http://127.0.0.1:47848/control/log?kind=http", .body_limit = 1 << 20});
  ASSERT_TRUE(logged.complete());
  const json entry = json::parse(logged.reply->body).back();
  EXPECT_EQ(entry.at("path"), "/v1/events/" + event_id + "/snapshot");
  const std::string latin1 = entry.at("generation");
  std::string bytes;
  // Undoes the service's logging: a character from U+0080 to U+00FF is two UTF-8 bytes, and the
  // lead's low two bits with the next byte's low six rebuild the original byte, e.g. C3 A4 gives
  // 0xC0|0x24 = 0xE4.
  for (std::size_t i = 0; i < latin1.size(); ++i) {
    const auto lead = static_cast<unsigned char>(latin1[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
    } else {  // U+0080 to U+00FF: two bytes
      ASSERT_LT(i + 1, latin1.size());
      bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (latin1[++i] & 0x3F)));
    }
  }
  // The bytes the service saw equal the generation sent, so it reached the service unchanged.
  EXPECT_EQ(bytes, generation);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new quorvel::LocalService);
  return RUN_ALL_TESTS();
}
