// Market requests end to end against the local service on its fixed port: signed in as the demo
// account, each request goes through the input checks, the executor, the shared client and
// BASE_URL, and board replies leave their line in a private diagnostics folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "market/diagnostics.h"
#include "market/market_request.h"
#include "network/account_request.h"
#include "network/service_client.h"
#include "support/child_process.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// devservice/start.sh --fixture on the default ports, once for the whole program.
class LocalService : public ::testing::Environment {
 public:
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

std::string sign_in() {
  const auto reply = account_request(
      "/v1/auth/login",
      json{{"username", "demo"}, {"password", "quorvel-demo"}, {"remember", false}}, std::nullopt);
  if (!reply) return {};
  return reply.value().value("accessToken", "");
}

class MarketService : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.data_dir = temp_.path();
    token_ = sign_in();
    ASSERT_EQ(token_.size(), 43u);
  }

  // What the market_request command runs for a connection with context "5".
  Result<json> request(const std::string& operation, const json& input) {
    MarketHttpEnv env;
    env.base_url = std::string(BASE_URL);
    env.context = "5";
    env.stop = std::make_shared<std::atomic<bool>>(false);
    env.access_token = [this] { return Result<std::string>(token_); };
    env.client = service_client;
    env.log = [this](std::string_view event, const json& details) {
      append_diagnostics(app_, event, details);
    };
    return run_market_request(operation, input, [&](const MarketHttpRequest& built) {
      return market_request_http(env, built);
    });
  }

  std::vector<json> log_lines() {
    std::ifstream in(app_.data_dir / "diagnostics" /
                     ("market-" + std::to_string(::getpid()) + ".jsonl"));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  testing::TempDir temp_;
  AppHandle app_;
  std::string token_;
};

TEST_F(MarketService, RequestsRoundTripAndBoardsAreLogged) {
  for (const char* operation : {"health", "directory", "selection", "board", "board_multi"}) {
    SCOPED_TRACE(operation);
    const auto reply = request(operation, nullptr);
    ASSERT_TRUE(reply.ok()) << reply.error().code << " " << reply.error().message;
    ASSERT_TRUE(reply.value().is_object());
    EXPECT_TRUE(reply.value().at("round_trip_ms").is_number_unsigned());
  }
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
  token_ = std::string(43, 'x');
  const auto refused = request("leads", nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), errors::session_expired.make());
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "http_status");
  EXPECT_EQ(lines[0].at("details").at("status"), 401);

  EXPECT_EQ(request("snapshot", {{"event_id", "x"}}).error(),
            errors::snapshot_input_invalid.make());
  EXPECT_EQ(log_lines().size(), 1u) << "input errors are answered before any request";
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new quorvel::LocalService);
  return RUN_ALL_TESTS();
}
